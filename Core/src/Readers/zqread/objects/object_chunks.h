// Object records of a sheet: one ZQ_CHUNK_OBJECT per graphic object.
#ifndef ZQREAD_OBJECT_CHUNKS_H
#define ZQREAD_OBJECT_CHUNKS_H

#include "../internal.h"

namespace zq {

// True when chunk holds the sheet's next object record, false when this call
// made none (the object still counts as handled). Puts the sequencer back to
// SEQ_DISPATCH once every object of the sheet is handled.
bool readObjectChunk(SheetContext *sheet, ZqReaderChunk *chunk);

// The data of a linked object: the environment's openFile with mode "rb";
// null when the host has no openFile or cannot open the path.
ZqHostStream *openLinkedFile(ZqHostEnvironment *environment, const char *path);

}  // namespace zq

#endif
