// The writers target's checks of what each writer wrote. They are compiled
// apart from the writers, without the fuzzer's coverage or the sanitizers:
// they are the judge, not what is judged, and so cost little and add no
// features of their own to the fuzzer's picture of the writers.
#ifndef ZQFUZZ_WRITERS_CHECKS_H
#define ZQFUZZ_WRITERS_CHECKS_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace writercheck {

// Cell texts (UTF-8) by (row, column), as a sheet of cells in row order
// leaves them.
using Grid = std::map<std::pair<int32_t, int32_t>, std::string>;

// Prints what failed with the output, and aborts.
[[noreturn]] void fail(const std::string &what, const std::string &output);
// Reads the schema and starts libxml2.
void initialize();

// No control character but LF (C0, DEL, and the C1 controls as UTF-8).
void noControls(const std::string &out, const char *what);
// RFC 4180, strictly; with expected, the records read back to exactly its
// texts.
void csv(const std::string &out, const Grid *expected);
// Tabs and line ends only; with expected, line r after the sheet's name
// holds row r, for every text without a control character of its own.
void plain(const std::string &out, const Grid *expected);
// Every line is JSON and follows the schema; with cellTexts, the cells'
// texts are those, in order.
void jsonLines(const std::string &out, const std::vector<std::string> *cellTexts);
// The page is well formed, holds the writer's own elements and attributes
// only, and no control character; its images are data: images.
void html(const std::string &out);

}  // namespace writercheck

#endif
