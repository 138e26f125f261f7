// The attribute table: numbered format codes, and the document default format
// and font from its first line.
#ifndef ZQREAD_ATTRIBUTE_TABLE_H
#define ZQREAD_ATTRIBUTE_TABLE_H

#include "../internal.h"

namespace zq {

bool readAttributeTable(DocumentContext *document);

// An empty table, as a new document context has it.
void initAttributeTable(AttributeTable *table);
// Frees every entry (its text, then the entry) and leaves the table empty.
void clearAttributeTable(ZqHostEnvironment *environment, AttributeTable *table);

}  // namespace zq

#endif
