// Cell records from the sheet's cell lines, then format-only cells.
#ifndef ZQREAD_CELL_RECORDS_H
#define ZQREAD_CELL_RECORDS_H

#include "../internal.h"

namespace zq {

int32_t locateCellLine(SheetContext *sheet, int32_t *sheetNumber, int32_t *row, int32_t *column);
// The next cell record of the sheet's cell lines, its row and column as the
// grid numbers them (the sequencer puts title rows and columns first).
int32_t readCellChunk(SheetContext *sheet, ReaderChunk *chunk);
int32_t readFormatOnlyCell(SheetContext *sheet, ReaderChunk *chunk);

}  // namespace zq

#endif
