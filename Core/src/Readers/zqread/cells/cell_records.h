// Cell records from the sheet's cell lines, then format-only cells.
#ifndef ZQREAD_CELL_RECORDS_H
#define ZQREAD_CELL_RECORDS_H

#include "../internal.h"

namespace zq {

// Reads on to the next cell line: its sheet, column and row, and *code at its
// format code in the sheet's line buffer. False at the end of the stream.
bool locateCellLine(SheetContext *sheet, int32_t *sheetNumber, int32_t *row, int32_t *column,
                    char **code);
// The next cell record of the sheet's cell lines, its row and column as the
// grid numbers them (the sequencer puts title rows and columns first).
bool readCellChunk(SheetContext *sheet, ZqReaderChunk *chunk);
bool readFormatOnlyCell(SheetContext *sheet, ZqReaderChunk *chunk);

// The display text of a cell's value in a block from the host allocator (the
// caller frees it), or null. For labels and quoted strings the continuation
// lines are read from the sheet's stream, which is left at the start of the
// first line not taken.
char *formatCellValue(SheetContext *sheet, char *value, int32_t type, int32_t precision,
                      int32_t dateForm);

}  // namespace zq

#endif
