#include "object_index.h"

namespace zq {

int32_t indexGraphicObject(DocumentContext *, int32_t) { return 1; }

}  // namespace zq
