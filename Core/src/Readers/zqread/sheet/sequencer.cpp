#include "sequencer.h"

namespace zq {

int32_t nextChunk(SheetContext *sheet, ReaderChunk *) { return sheet == nullptr ? -1 : 1; }
int32_t emitRowHeight(SheetContext *, ReaderChunk *) { return 1; }
int32_t emitColumnWidth(SheetContext *, ReaderChunk *) { return 1; }
void emitHiddenRange(SheetContext *, ReaderChunk *) {}

}  // namespace zq
