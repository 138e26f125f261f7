#include "attribute_table.h"

namespace zq {

int32_t readAttributeTable(DocumentContext *) { return 1; }
const AttributeEntry *findAttribute(const DocumentContext *, int32_t) { return nullptr; }

}  // namespace zq
