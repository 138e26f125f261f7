// The chunk sequencer: the order of a sheet's records.
#ifndef ZQREAD_SEQUENCER_H
#define ZQREAD_SEQUENCER_H

#include "../internal.h"

namespace zq {

// What one step of a width or height list did: filled a record, ended the
// sheet's records (its line could not be read again), or found the list over
// without a record (the state is then SEQ_DISPATCH).
enum class ListStep { Record, SheetEnded, ListOver };

int32_t nextChunk(SheetContext *sheet, ZqReaderChunk *chunk);
// The next row height (AXIS_ROWS) or column width record.
ListStep emitExtent(SheetContext *sheet, ZqReaderChunk *chunk, Axis axis);
// Fills one hidden range and adds its length to hiddenDone; when no hidden run
// is left it fills nothing, makes hiddenDone equal hiddenCount and returns to
// the dispatch.
void emitHiddenRange(SheetContext *sheet, ZqReaderChunk *chunk);

}  // namespace zq

#endif
