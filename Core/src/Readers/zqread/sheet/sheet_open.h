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

// The width and height list lines: the open keeps the first one's offset and
// the sequencer reads on from it.
constexpr char kColumnWidthsLine[] = "View Column Widths: ";
constexpr char kRowHeightsLine[] = "View Row Heights: ";

inline int32_t clampToInt32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// How many flag bytes the grid holds along each axis: the row flags live in
// column 0 and the column flags in row 0, so an axis is empty when the other
// dimension has no entry. Every flag beyond these reads 0.
inline int32_t rowFlagExtent(const SheetContext *sheet) {
    return sheet->grid.columnCount > 0 ? sheet->grid.rowCount : 0;
}
inline int32_t columnFlagExtent(const SheetContext *sheet) {
    return sheet->grid.rowCount > 0 ? sheet->grid.columnCount : 0;
}

// n x (14400 / (1200 / fontSize)) with integer divisions, saturated to int32.
// A font size outside 1..1200 points has no usable divisor; such a document
// is measured as one whose default font has kFallbackFontSize points.
constexpr int32_t kFallbackFontSize = 10;
int32_t widthFromCharacters(int32_t characters, int32_t fontSize);

}  // namespace zq

#endif
