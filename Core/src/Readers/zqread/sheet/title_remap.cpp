#include "title_remap.h"

namespace zq {

void remapTitleRow(SheetContext *, int32_t *) {}
void remapTitleColumn(SheetContext *, int32_t *) {}
int32_t buildTitleTables(SheetContext *) { return 1; }
void freeTitleTables(SheetContext *) {}

}  // namespace zq
