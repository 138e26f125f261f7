// Renumbering that puts title rows and columns first.
#ifndef ZQREAD_TITLE_REMAP_H
#define ZQREAD_TITLE_REMAP_H

#include "../internal.h"

namespace zq {

// The number a row (column) has in the records: titles first, in their order.
void remapTitle(const SheetContext *sheet, Axis axis, int32_t *number);
void remapTitleRow(const SheetContext *sheet, int32_t *row);
void remapTitleColumn(const SheetContext *sheet, int32_t *column);

// Builds the per-sheet title count tables at open (may leave them null, the
// remap then counts over the grid). False when an allocation failed.
bool buildTitleTables(SheetContext *sheet);
void freeTitleTables(SheetContext *sheet);

}  // namespace zq

#endif
