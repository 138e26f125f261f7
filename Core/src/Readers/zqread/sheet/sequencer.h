// The chunk sequencer: the order of a sheet's records.
#ifndef ZQREAD_SEQUENCER_H
#define ZQREAD_SEQUENCER_H

#include "../internal.h"

namespace zq {

int32_t nextChunk(SheetContext *sheet, ReaderChunk *chunk);
int32_t emitRowHeight(SheetContext *sheet, ReaderChunk *chunk);
int32_t emitColumnWidth(SheetContext *sheet, ReaderChunk *chunk);
void emitHiddenRange(SheetContext *sheet, ReaderChunk *chunk);

}  // namespace zq

#endif
