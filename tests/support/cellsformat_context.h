// A document and sheet context built by hand for the format-code decoders and
// the value text: both calloc'ed through the test environment, a colour map
// and a typeface table of our own, a memory stream holding whatever follows
// the cell line, and a sheet callback that records shadings.
#ifndef ZQ_TESTS_CELLSFORMAT_CONTEXT_H
#define ZQ_TESTS_CELLSFORMAT_CONTEXT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Host/environment.h"
#include "Host/memory_stream.h"
#include "Host/sheet_callback.h"
#include "Readers/zqread/cells/cell_records.h"
#include "Readers/zqread/cells/value_text.h"
#include "Readers/zqread/services/host_services.h"
#include "Readers/zqread/internal.h"
#include "support/cells_sheet.h"

namespace zqtest {

// Colour n of the test map is red n, green 2n, blue 3n (n < 40), so a packed
// colour names its number.
inline int32_t testColour(int32_t n) { return n | ((2 * n) << 8) | ((3 * n) << 16); }
constexpr int32_t kTestColours = 40;

struct FormatContext {
    zqhost::Environment env;
    zqhost::MemoryStream stream;
    zqhost::SheetCallback callback;
    DocumentContext *document = nullptr;
    SheetContext *sheet = nullptr;

    // rest: the bytes that follow the cell line (continuation lines and the
    // next lines of the sheet); the stream starts at its first byte.
    explicit FormatContext(std::string rest = "",
                           std::vector<std::string> faces = {"Arial", "Courier"})
        : stream(std::move(rest)) {
        HostEnvironment *host = env.host();
        document = static_cast<DocumentContext *>(zq::hostCalloc(host, 1, sizeof(DocumentContext)));
        sheet = static_cast<SheetContext *>(zq::hostCalloc(host, 1, sizeof(SheetContext)));
        document->environment = host;
        document->stream = stream.host();
        cellstest::setDocumentDefaults(document);

        document->colourMaps =
            static_cast<zq::ColourMap *>(zq::hostCalloc(host, 1, sizeof(zq::ColourMap)));
        document->colourMapCount = 1;
        for (int32_t n = 0; n < kTestColours; ++n) {
            document->colourMaps[0].entries[n][0] = static_cast<uint8_t>(n);
            document->colourMaps[0].entries[n][1] = static_cast<uint8_t>(2 * n);
            document->colourMaps[0].entries[n][2] = static_cast<uint8_t>(3 * n);
        }
        document->colourMaps[0].count = kTestColours;
        for (const std::string &face : faces) {
            char *name =
                static_cast<char *>(zq::hostAlloc(host, static_cast<int64_t>(face.size()) + 1));
            std::memcpy(name, face.c_str(), face.size() + 1);
            document->typefaces[document->typefaceCount++] = name;
        }

        sheet->document = document;
        sheet->stream = stream.host();
        sheet->environment = host;
        sheet->hostCallback = &zqhost::SheetCallback::callback;
        sheet->hostCookie = callback.cookie();
        sheet->sheetPlane = 1;
        sheet->formatWalkRow = 1;
        sheet->formatWalkColumn = 1;
        baseline = env.stats().liveBlocks;
    }
    ~FormatContext() {
        HostEnvironment *host = env.host();
        for (int32_t i = 0; i < document->typefaceCount; ++i)
            zq::hostFree(host, document->typefaces[i]);
        zq::hostFree(host, document->colourMaps);
        zq::hostFree(host, sheet);
        zq::hostFree(host, document);
    }
    FormatContext(const FormatContext &) = delete;
    FormatContext &operator=(const FormatContext &) = delete;

    // Blocks the code under test holds beyond the context's own.
    int64_t extraBlocks() const { return env.stats().liveBlocks - baseline; }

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
        const int32_t length = zq::formatValueText(line + 9, type, precision, dateForm, out, &complete);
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
    int64_t baseline = 0;
};

}  // namespace zqtest

#endif
