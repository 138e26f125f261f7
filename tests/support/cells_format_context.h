// The format-code decoders' and the value text's context, on the hand
// builders: a document with a colour map and a typeface table of our own, and
// for the continuation lines a sheet whose stream holds whatever follows the
// cell line.
#ifndef ZQ_TESTS_CELLS_FORMAT_CONTEXT_H
#define ZQ_TESTS_CELLS_FORMAT_CONTEXT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Readers/zqread/cells/cell_records.h"
#include "Readers/zqread/cells/value_text.h"
#include "support/hand_context.h"

namespace zqtest {

// The decoders' document: scan defaults, the test colour map and a typeface
// table; a sheet over it for the value text's continuation lines, whose
// stream holds what follows the cell line.
struct FormatContext {
    // rest: the bytes that follow the cell line (continuation lines and the
    // next lines of the sheet); the stream starts at its first byte.
    explicit FormatContext(std::string rest = "",
                           std::vector<std::string> faces = {"Arial", "Courier"})
        : doc(std::move(rest), setupOf(std::move(faces))),
          env(doc.env),
          stream(doc.stream),
          document(doc.document) {
        SheetSetup setup;
        setup.visibleGrid = false;
        sheet = buildHandSheet(doc, callback, setup);
        baseline = env.stats().liveBlocks;
    }
    ~FormatContext() { freeHandSheet(doc, sheet); }
    FormatContext(const FormatContext &) = delete;
    FormatContext &operator=(const FormatContext &) = delete;

    // Blocks the code under test holds beyond the context's own.
    int64_t extraBlocks() const { return env.stats().liveBlocks - baseline; }

    HandDocument doc;
    zqhost::Environment &env;
    zqhost::MemoryStream &stream;
    zqhost::SheetCallback callback;
    DocumentContext *document = nullptr;
    SheetContext *sheet = nullptr;

    // Puts a line into the sheet's line buffer (the rest of it cleared) and
    // returns the buffer.
    char *loadLine(const std::string &line) {
        EXPECT_LT(line.size(), sizeof(sheet->lineBuffer));
        std::memset(sheet->lineBuffer, 0, sizeof(sheet->lineBuffer));
        std::memcpy(sheet->lineBuffer, line.c_str(), line.size());
        return sheet->lineBuffer;
    }

    // The value's display text from the pure formatter alone: no stream, no
    // allocation. The value is placed behind a format code and an address in
    // a line buffer, as it stands in a cell line.
    static std::string text(const std::string &value, int32_t type, int32_t precision = 2,
                            int32_t dateForm = 2) {
        char line[zq::kLineCapacity] = {};
        const std::string whole = "(G||) A1 " + value;
        EXPECT_LT(whole.size(), sizeof(line));
        std::memcpy(line, whole.c_str(), std::min(whole.size(), sizeof(line) - 1));
        char out[zq::kValueTextCapacity];
        bool complete = true;
        const int32_t length =
            zq::formatValueText(line + 9, type, precision, dateForm, out, &complete);
        return std::string(out, static_cast<size_t>(length));
    }

    // formatCellValue on a value placed in the sheet's line buffer behind a
    // format code and an address, continuation lines read from the stream;
    // the text copied out and the block freed. ok is false when the call
    // returned null.
    std::string format(const std::string &value, int32_t type, int32_t precision = 2,
                       int32_t dateForm = 2, bool *ok = nullptr) {
        char *line = loadLine("(G||) A1 " + value);
        char *block = zq::formatCellValue(sheet, line + 9, type, precision, dateForm);
        if (ok != nullptr) *ok = block != nullptr;
        if (block == nullptr) return std::string();
        std::string text(block);
        zq::hostFree(env.host(), block);
        return text;
    }

  private:
    static DocumentSetup setupOf(std::vector<std::string> faces) {
        DocumentSetup setup;
        setup.testColours = true;
        setup.faces = std::move(faces);
        return setup;
    }
    int64_t baseline = 0;
};

}  // namespace zqtest

#endif
