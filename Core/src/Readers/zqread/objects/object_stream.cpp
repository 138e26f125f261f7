#include "object_stream.h"

namespace zq {

EmbeddedObjectStream *createObjectStream(SheetContext *, int32_t) { return nullptr; }

}  // namespace zq
