#include "object_chunks.h"

namespace zq {

int32_t readObjectChunk(SheetContext *, ReaderChunk *) { return 0; }

}  // namespace zq
