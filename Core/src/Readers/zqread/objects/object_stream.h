// An embedded graphics block presented to the host as a stream of its own.
#ifndef ZQREAD_OBJECT_STREAM_H
#define ZQREAD_OBJECT_STREAM_H

#include "../internal.h"

namespace zq {

// A stream over the graphics block of index entry objectIndex, inactive (the
// host calls begin first), with dataSize set and the sheet's stream rewound;
// null when the entry has no graphics block or the record cannot be made. The
// host frees it through its destroy operation.
ZqEmbeddedObjectStream *createObjectStream(SheetContext *sheet, int32_t objectIndex);

}  // namespace zq

#endif
