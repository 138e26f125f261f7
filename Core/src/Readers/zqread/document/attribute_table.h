// The attribute table: numbered format codes, and the document default format
// and font from its first line.
#ifndef ZQREAD_ATTRIBUTE_TABLE_H
#define ZQREAD_ATTRIBUTE_TABLE_H

#include "../internal.h"

namespace zq {

bool readAttributeTable(DocumentContext *document);

}  // namespace zq

#endif
