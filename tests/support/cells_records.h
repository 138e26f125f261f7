// Helpers for the end-to-end cell tests: the cell records of a sheet as
// plain values, and a pull loop that can fail the host allocator's n-th call
// once the sheet is open.
#ifndef ZQ_TESTS_CELLS_RECORDS_H
#define ZQ_TESTS_CELLS_RECORDS_H

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/harness.h"

namespace cellstest {

// What a host reads from one cell record.
struct Cell {
    int32_t column = 0;
    int32_t row = 0;
    bool hasText = false;
    std::string text;
    int32_t textLength = 0;
    int32_t shadingId = 0;
    int32_t hasBorders = 0;
    uint8_t leftBorderStyle = 0;
    int32_t leftBorderColour = 0;
    uint16_t cellFlags = 0;
    int32_t textColour = 0;
    int32_t backColour = 0;
    int32_t fontChanged = 0;
    std::string face;
    int32_t fontSize = 0;
    uint8_t bold = 0;
};

inline Cell cellOf(const zqtest::Pulled &pulled) {
    const CellChunkBody &body = pulled.chunk.body.cell;
    Cell cell;
    cell.column = body.column;
    cell.row = body.row;
    cell.hasText = pulled.hasText;
    cell.text = pulled.text;
    cell.textLength = body.textLength;
    cell.shadingId = body.shadingId;
    cell.hasBorders = body.hasBorders;
    if (body.hasBorders != 0) {
        cell.leftBorderStyle = body.leftBorderStyle;
        cell.leftBorderColour = body.leftBorderColour;
    }
    cell.cellFlags = body.cellFlags;
    cell.textColour = body.textColour;
    cell.backColour = body.backColour;
    cell.fontChanged = body.fontChanged;
    if (body.fontChanged != 0) {
        cell.face = body.font.face;
        cell.fontSize = body.font.size;
        cell.bold = body.font.bold;
    }
    return cell;
}

inline std::vector<Cell> cellsOf(const std::vector<zqtest::Pulled> &records) {
    std::vector<Cell> cells;
    for (const zqtest::Pulled &pulled : records)
        if (pulled.chunk.kind == CHUNK_CELL) cells.push_back(cellOf(pulled));
    return cells;
}

inline std::ostream &operator<<(std::ostream &out, const Cell &cell) {
    return out << "(" << cell.column << "," << cell.row << ")"
               << (cell.hasText ? " \"" + cell.text + "\"" : std::string(" no text"));
}

// Opens sheet i, makes the allocator fail its n-th call from now on (0: no
// failure), pulls every record and closes the sheet. Text is copied out of
// each host block as it comes.
inline std::vector<zqtest::Pulled> pullSheet(zqtest::Doc &doc, int i,
                                             zqhost::SheetCallback &callback, int64_t failAt = 0) {
    std::vector<zqtest::Pulled> out;
    SheetContext *sheet =
        doc.table.openSheet(doc.document, callback.cookie(), doc.info.sheets[i].viewOffset,
                            &zqhost::SheetCallback::callback, 0);
    if (sheet == nullptr) return out;
    if (failAt > 0) doc.env.failAllocation(doc.env.stats().calls + failAt);
    ReaderChunk chunk;
    std::memset(&chunk, 0, sizeof(chunk));
    for (int n = 0; n < 10000 && doc.table.nextChunk(sheet, &chunk) == 0; ++n) {
        zqtest::Pulled pulled;
        pulled.chunk = chunk;
        if (chunk.kind == CHUNK_CELL && chunk.body.cell.text != nullptr) {
            pulled.hasText = true;
            pulled.text = chunk.body.cell.text;
        }
        out.push_back(pulled);
    }
    doc.env.failAllocation(0);
    doc.table.closeSheet(sheet);
    return out;
}

}  // namespace cellstest

#endif
