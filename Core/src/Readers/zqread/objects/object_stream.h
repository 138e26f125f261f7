// An embedded graphics block presented to the host as a stream of its own.
#ifndef ZQREAD_OBJECT_STREAM_H
#define ZQREAD_OBJECT_STREAM_H

#include "../internal.h"

namespace zq {

EmbeddedObjectStream *createObjectStream(SheetContext *sheet, int32_t objectIndex);

}  // namespace zq

#endif
