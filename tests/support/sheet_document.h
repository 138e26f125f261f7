// Documents for the sheet-view tests: a hand-built document (grid size, font
// size, sheet starts, object planes given by the test), so that view blocks
// open through the module's sheet open without the document scan.
#ifndef ZQ_TESTS_SHEET_DOCUMENT_H
#define ZQ_TESTS_SHEET_DOCUMENT_H

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Readers/zqread/sheet/sequencer.h"
#include "Readers/zqread/sheet/sheet_open.h"
#include "Readers/zqread/sheet/title_remap.h"
#include "support/hand_context.h"

namespace zqsheet {

// First line of every inline test document; the view blocks follow it.
constexpr const char *kSignatureLine = "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n";

struct Layout {
    int32_t lastRow = 12;
    int32_t lastColumn = 5;
    int32_t fontSize = 10;
    int32_t symbolsOption = 0;
    // sheetStarts by plane; empty means no table (sheetStartCount 0).
    std::vector<int32_t> sheetStarts = {0, 0, 0};
    std::vector<int32_t> objectPlanes;  // one graphic object entry per plane listed
    uint32_t optionFlags = 0;
};

class SheetDocument : public zqtest::HandDocument {
  public:
    explicit SheetDocument(std::string text, const Layout &layout = Layout())
        : HandDocument(std::move(text), setupOf(layout)) {}

    // Offset of the n-th line (from 0) that begins with prefix; -1 when none.
    int32_t lineOffset(const std::string &prefix, int n = 0) const {
        const std::string &bytes = stream.bytes();
        for (size_t start = 0; start < bytes.size();) {
            if (bytes.compare(start, prefix.size(), prefix) == 0 && n-- == 0)
                return static_cast<int32_t>(start);
            const size_t lf = bytes.find('\n', start);
            if (lf == std::string::npos) break;
            start = lf + 1;
        }
        return -1;
    }

    SheetContext *open(int32_t viewOffset, int32_t openFlags = 0) {
        return zq::openSheet(document, callback.cookie(), viewOffset,
                             &zqhost::SheetCallback::callback, openFlags);
    }
    // The sheet whose "View Start," line is the n-th of the document.
    SheetContext *openView(int n = 0) { return open(lineOffset("View Start,", n)); }

    zqhost::SheetCallback callback;

  private:
    static zqtest::DocumentSetup setupOf(const Layout &layout) {
        zqtest::DocumentSetup setup;
        setup.scanDefaults = false;
        setup.lastRow = layout.lastRow;
        setup.lastColumn = layout.lastColumn;
        setup.fontSize = layout.fontSize;
        setup.symbolsOption = layout.symbolsOption;
        setup.optionFlags = layout.optionFlags;
        setup.sheetStarts = layout.sheetStarts;
        setup.objectPlanes = layout.objectPlanes;
        setup.rowLists = true;
        return setup;
    }
};

// The parts of a record the sheet views fill: for widths, heights and hidden
// ranges first, last and extent; for the header the grid size and default
// width; for the option record its value.
struct Record {
    int32_t kind;
    int32_t first;
    int32_t last;
    int32_t extent;
    bool operator==(const Record &o) const {
        return kind == o.kind && first == o.first && last == o.last && extent == o.extent;
    }
};

inline void PrintTo(const Record &r, std::ostream *os) {
    const char *name = r.kind == CHUNK_ROWS           ? "rows"
                       : r.kind == CHUNK_COLUMNS      ? "columns"
                       : r.kind == CHUNK_SHEET        ? "sheet"
                       : r.kind == CHUNK_SHEET_OPTION ? "option"
                                                      : "kind";
    *os << name << "(" << r.first << ", " << r.last << ", " << r.extent << ")";
}

inline Record rows(int32_t first, int32_t last, int32_t extent) {
    return {CHUNK_ROWS, first, last, extent};
}
inline Record columns(int32_t first, int32_t last, int32_t extent) {
    return {CHUNK_COLUMNS, first, last, extent};
}

// The records of the fixture sheet_titles_first.zqs (font size 10): title
// rows 8 and 9 become 1 and 2, title column E becomes 1, hidden rows 4-5 and
// column C move with the rest.
inline std::vector<Record> titlesFirstRecords() {
    return {
        {CHUNK_SHEET, 10, 6, 1080},
        {CHUNK_SHEET_OPTION, 0, 0, 0},
        rows(1, 1, 330),
        rows(3, 3, 264),
        rows(10, 10, 308),
        rows(4, 4, 286),
        columns(1, 1, 2400),
        columns(2, 2, 1440),
        columns(6, 6, 840),
        rows(6, 7, 0),
        columns(4, 4, 0),
    };
}

inline Record recordOf(const ReaderChunk &chunk) {
    switch (chunk.kind) {
        case CHUNK_SHEET:
            return {chunk.kind, chunk.body.sheet.lastRow, chunk.body.sheet.lastColumn,
                    chunk.body.sheet.defaultColumnWidth};
        case CHUNK_SHEET_OPTION:
            return {chunk.kind, chunk.body.option.optionValue, 0, 0};
        case CHUNK_ROWS:
        case CHUNK_COLUMNS:
            return {chunk.kind, chunk.body.extent.first, chunk.body.extent.last,
                    chunk.body.extent.extent};
        default:
            return {chunk.kind, 0, 0, 0};
    }
}

// Pulls until the first nonzero result (at most limit records) and returns the
// records; *end gets that result (or 0 when the limit stopped the pulls).
inline std::vector<Record> pullRecords(SheetContext *sheet, int32_t *end = nullptr,
                                       int limit = 10000) {
    std::vector<Record> out;
    ReaderChunk chunk;
    std::memset(&chunk, 0, sizeof(chunk));
    int32_t result = 0;
    for (int n = 0; n < limit; ++n) {
        result = zq::nextChunk(sheet, &chunk);
        if (result != 0) break;
        out.push_back(recordOf(chunk));
    }
    if (end != nullptr) *end = result;
    return out;
}

// The records after the header and the option record.
inline std::vector<Record> bodyRecords(const std::vector<Record> &all) {
    if (all.size() < 2) return {};
    return std::vector<Record>(all.begin() + 2, all.end());
}

// Joins lines with LF after each.
inline std::string lines(std::initializer_list<const char *> parts) {
    std::string text;
    for (const char *p : parts) text.append(p).append("\n");
    return text;
}

}  // namespace zqsheet

#endif
