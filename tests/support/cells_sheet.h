// Helpers for the cell record tests: a document and an open sheet built by
// hand over a few cell lines (grid, flags, format ids and attribute entries
// set directly), so that the cell emitters can be driven without the
// document scan and the sheet open; and an attribute table read from text.
#ifndef ZQ_TESTS_CELLS_SHEET_H
#define ZQ_TESTS_CELLS_SHEET_H

#include <cstring>
#include <string>

#include "Host/environment.h"
#include "Host/memory_stream.h"
#include "Host/sheet_callback.h"
#include "Readers/zqread/cells/table_lookups.h"
#include "Readers/zqread/document/document_tables.h"
#include "Readers/zqread/interface/document_lifecycle.h"
#include "Readers/zqread/services/host_services.h"
#include "Readers/zqread/internal.h"

namespace cellstest {

// The document defaults a scan starts from, with a 10-point font.
inline void setDocumentDefaults(DocumentContext *document) {
    document->defaultFormatType = zq::FORMAT_GENERAL;
    document->defaultPrecision = 10;
    document->defaultDateForm = 0;
    document->defaultTextFlags = 0x0082;
    document->defaultNumberFlags = 0x82;
    document->defaultBackColour = 0xFFFFFF;
    document->defaultTextColour = 0;
    std::memset(&document->defaultFont, 0, sizeof(FontSpec));
    zq::setFontFace(&document->defaultFont, "Times");
    document->defaultFont.size = 10;
    document->defaultFont.familyFlags = 0x1200;
}

// A document over text, for reading the attribute table straight from the
// stream (the text begins with the line after "Attr Table Start").
struct TableDoc {
    zqhost::Environment env;
    zqhost::MemoryStream stream;
    DocumentContext *document = nullptr;

    explicit TableDoc(std::string text) : stream(std::move(text)) {
        document = zq::createDocument(0, 0, stream.host(), env.host(), 0, 0);
        setDocumentDefaults(document);
    }
    ~TableDoc() { close(); }
    void close() {
        if (document != nullptr) zq::destroyDocument(document);
        document = nullptr;
    }
};

// A sheet as sheet open leaves it for the cell phases: the stream stands on
// the first of the given cell lines, every row and column 1..last is visible
// unless a test changes its flags, and no row has format ids yet.
struct HandSheet {
    zqhost::Environment env;
    zqhost::MemoryStream stream;
    zqhost::SheetCallback callback;
    DocumentContext *document = nullptr;
    SheetContext *sheet = nullptr;

    HandSheet(std::string cellLines, int32_t lastRow, int32_t lastColumn, int32_t plane = 1)
        : stream(std::move(cellLines)) {
        document = zq::createDocument(0, 0, stream.host(), env.host(), 0, 0);
        setDocumentDefaults(document);
        document->lastRow = lastRow;
        document->lastColumn = lastColumn;

        sheet = static_cast<SheetContext *>(zq::hostCalloc(env.host(), 1, sizeof(SheetContext)));
        sheet->document = document;
        sheet->stream = stream.host();
        sheet->environment = env.host();
        sheet->hostCookie = callback.cookie();
        sheet->hostCallback = &zqhost::SheetCallback::callback;
        sheet->sheetPlane = plane;
        sheet->state = zq::SEQ_CELLS;
        sheet->formatWalkRow = 1;
        sheet->formatWalkColumn = 1;

        zq::CellFlagGrid &grid = sheet->grid;
        grid.rows = static_cast<zq::CellFlagRow *>(
            zq::hostCalloc(env.host(), lastRow + 1, sizeof(zq::CellFlagRow)));
        grid.rowCount = lastRow + 1;
        grid.columnCount = lastColumn + 1;
        for (int32_t r = 0; r <= lastRow; ++r)
            grid.rows[r].flags =
                static_cast<uint8_t *>(zq::hostCalloc(env.host(), lastColumn + 1, 1));
        for (int32_t r = 1; r <= lastRow; ++r) grid.rows[r].flags[0] = zq::FLAG_VISIBLE;
        for (int32_t c = 1; c <= lastColumn; ++c) grid.rows[0].flags[c] = zq::FLAG_VISIBLE;
    }
    ~HandSheet() { close(); }
    HandSheet(const HandSheet &) = delete;
    HandSheet &operator=(const HandSheet &) = delete;

    void close() {
        if (sheet != nullptr) {
            for (int32_t r = 0; r < sheet->grid.rowCount; ++r) {
                zq::hostFree(env.host(), sheet->grid.rows[r].flags);
                zq::hostFree(env.host(), sheet->grid.rows[r].formats);
            }
            zq::hostFree(env.host(), sheet->grid.rows);
            zq::hostFree(env.host(), sheet);
            sheet = nullptr;
        }
        if (document != nullptr) zq::destroyDocument(document);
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

    // Appends an attribute entry as the table reader makes one.
    void addAttribute(int32_t id, const char *text) {
        auto *entry = static_cast<zq::AttributeEntry *>(
            zq::hostAlloc(env.host(), sizeof(zq::AttributeEntry)));
        const size_t length = std::strlen(text);
        entry->id = id;
        entry->spare = -1;
        entry->text = static_cast<char *>(zq::hostAlloc(env.host(), length + 1));
        std::memcpy(entry->text, text, length + 1);
        document->attributes[document->attributeCount++] = entry;
    }
};

}  // namespace cellstest

#endif
