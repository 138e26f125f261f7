// Object records of a sheet.
#ifndef ZQREAD_OBJECT_CHUNKS_H
#define ZQREAD_OBJECT_CHUNKS_H

#include "../internal.h"

namespace zq {

int32_t readObjectChunk(SheetContext *sheet, ReaderChunk *chunk);

}  // namespace zq

#endif
