// The graphic object index built during the document scan.
#ifndef ZQREAD_OBJECT_INDEX_H
#define ZQREAD_OBJECT_INDEX_H

#include "../internal.h"

namespace zq {

int32_t indexGraphicObject(DocumentContext *document, int32_t startOffset);

}  // namespace zq

#endif
