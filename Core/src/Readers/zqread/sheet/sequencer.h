// The chunk sequencer: the order of a sheet's records.
#ifndef ZQREAD_SEQUENCER_H
#define ZQREAD_SEQUENCER_H

#include "../internal.h"

namespace zq {

// State after a failure that ended the sheet's records: every later call
// returns 1, even when the stream would work again.
constexpr int32_t SEQ_ENDED = -1;

// Result of emitRowHeight / emitColumnWidth when the list ended without a
// record (its line holds no item); the state is then SEQ_DISPATCH.
constexpr int32_t kListEnded = 2;

int32_t nextChunk(SheetContext *sheet, ReaderChunk *chunk);
// 0: a record was filled; 1: the list line could not be read again (the
// sheet's records end); kListEnded.
int32_t emitRowHeight(SheetContext *sheet, ReaderChunk *chunk);
int32_t emitColumnWidth(SheetContext *sheet, ReaderChunk *chunk);
// Fills one hidden range and adds its length to hiddenDone; when no hidden run
// is left it fills nothing, makes hiddenDone equal hiddenCount and returns to
// the dispatch.
void emitHiddenRange(SheetContext *sheet, ReaderChunk *chunk);

}  // namespace zq

#endif
