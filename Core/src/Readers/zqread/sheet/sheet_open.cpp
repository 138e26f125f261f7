#include "sheet_open.h"

namespace zq {

SheetContext *openSheet(DocumentContext *, ZqHostWord, int32_t, HostSheetCallback, int32_t) {
    return nullptr;
}
void closeSheet(SheetContext *) {}
void readVisibleRows(SheetContext *) {}
void readVisibleColumns(SheetContext *) {}
int32_t countHidden(SheetContext *) { return 0; }
void readRowFormats(SheetContext *) {}
uint8_t gridFlags(const SheetContext *, int32_t, int32_t) { return 0; }
int32_t widthFromCharacters(int32_t, int32_t) { return 0; }

}  // namespace zq
