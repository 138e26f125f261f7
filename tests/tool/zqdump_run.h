// zqdump run from the tests: the program with the library built beside it,
// in the fixtures folder unless a test says otherwise.
#ifndef ZQ_TESTS_ZQDUMP_RUN_H
#define ZQ_TESTS_ZQDUMP_RUN_H

#include <string>
#include <vector>

#include "support/tool_run.h"

namespace zqtest {

inline RunResult zqdump(std::vector<std::string> arguments, RunOptions options = {}) {
    std::vector<std::string> argv = {ZQDUMP_PROGRAM, "--library", ZQ_LIBRARY_FILE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (options.cwd.empty()) options.cwd = ZQ_FIXTURES;
    return runProgram(argv, options);
}

inline bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

}  // namespace zqtest

#endif
