// Sheet open: the view block, the cell flag grid, the row formats.
#ifndef ZQREAD_SHEET_OPEN_H
#define ZQREAD_SHEET_OPEN_H

#include "../internal.h"
#include "../text/numbers.h"

namespace zq {

SheetContext *openSheet(DocumentContext *document, ZqHostWord hostCookie, int32_t viewOffset,
                        ZqHostSheetCallback hostCallback, int32_t openFlags);
void closeSheet(SheetContext *sheet);

// The run of visible lines of an axis that begins with the line in the
// sheet's buffer: each marks its rows (columns) visible.
void readVisibleLines(SheetContext *sheet, Axis axis);
int32_t countHidden(SheetContext *sheet);
void readRowFormats(SheetContext *sheet);

// n x (14400 / (1200 / fontSize)) with integer divisions, saturated to int32.
// A font size outside 1..1200 points has no usable divisor; such a document
// is measured as one whose default font has kFallbackFontSize points.
constexpr int32_t kFallbackFontSize = 10;
int32_t widthFromCharacters(int32_t characters, int32_t fontSize);

}  // namespace zq

#endif
