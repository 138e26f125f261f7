// Helpers for the cell record tests, on the hand builders: a document and an
// open sheet over a few cell lines (grid, flags, format ids and attribute
// entries set directly), so that the cell emitters can be driven without the
// document scan and the sheet open; and an attribute table read from text.
#ifndef ZQ_TESTS_CELLS_SHEET_H
#define ZQ_TESTS_CELLS_SHEET_H

#include <cstring>
#include <string>

#include "support/hand_context.h"

namespace cellstest {

// A document over text, for reading the attribute table straight from the
// stream (the text begins with the line after "Attr Table Start").
using TableDoc = zqtest::HandDocument;

// A sheet as sheet open leaves it for the cell phases: the stream stands on
// the first of the given cell lines, every row and column 1..last is visible
// unless a test changes its flags, and no row has format ids yet.
struct HandSheet {
    HandSheet(std::string cellLines, int32_t lastRow, int32_t lastColumn, int32_t plane = 1)
        : doc(std::move(cellLines), gridOf(lastRow, lastColumn)),
          env(doc.env),
          stream(doc.stream),
          document(doc.document) {
        zqtest::SheetSetup setup;
        setup.plane = plane;
        sheet = zqtest::buildHandSheet(doc, callback, setup);
    }
    ~HandSheet() { close(); }
    HandSheet(const HandSheet &) = delete;
    HandSheet &operator=(const HandSheet &) = delete;

    void close() {
        zqtest::freeHandSheet(doc, sheet);
        sheet = nullptr;
        doc.destroy();
        document = nullptr;
    }

    uint8_t &rowFlags(int32_t row) { return sheet->grid.rows[row].flags[0]; }
    uint8_t &columnFlags(int32_t column) { return sheet->grid.rows[0].flags[column]; }
    uint8_t &cellFlags(int32_t row, int32_t column) { return sheet->grid.rows[row].flags[column]; }

    void setFormat(int32_t row, int32_t column, int32_t formatId) {
        zq::CellFlagRow &gridRow = sheet->grid.rows[row];
        if (gridRow.formats == nullptr)
            gridRow.formats = static_cast<int32_t *>(
                zq::hostCalloc(env.host(), sheet->grid.columnCount, sizeof(int32_t)));
        gridRow.formats[column] = formatId;
    }

    void addAttribute(int32_t id, const char *text) { doc.addAttribute(id, text); }

    zqtest::HandDocument doc;
    zqhost::Environment &env;
    zqhost::MemoryStream &stream;
    zqhost::SheetCallback callback;
    DocumentContext *document = nullptr;
    SheetContext *sheet = nullptr;

  private:
    static zqtest::DocumentSetup gridOf(int32_t lastRow, int32_t lastColumn) {
        zqtest::DocumentSetup setup;
        setup.lastRow = lastRow;
        setup.lastColumn = lastColumn;
        return setup;
    }
};

}  // namespace cellstest

#endif
