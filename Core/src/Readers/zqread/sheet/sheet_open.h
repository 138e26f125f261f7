// Sheet open: the view block, the cell flag grid, the row formats.
#ifndef ZQREAD_SHEET_OPEN_H
#define ZQREAD_SHEET_OPEN_H

#include "../internal.h"

namespace zq {

SheetContext *openSheet(DocumentContext *document, ZqHostWord hostCookie, int32_t viewOffset,
                        HostSheetCallback hostCallback, int32_t openFlags);
void closeSheet(SheetContext *sheet);

void readVisibleRows(SheetContext *sheet);
void readVisibleColumns(SheetContext *sheet);
int32_t countHidden(SheetContext *sheet);
void readRowFormats(SheetContext *sheet);

// Flag byte of grid row r, column c, or 0 outside the grid.
uint8_t gridFlags(const SheetContext *sheet, int32_t row, int32_t column);

// n x (14400 / (1200 / fontSize)) with integer divisions; a font size of 0 or
// above 1200 (a zero divisor) is treated as documented in the source.
int32_t widthFromCharacters(int32_t characters, int32_t fontSize);

}  // namespace zq

#endif
