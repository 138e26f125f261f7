// Colour maps and the typeface table: the document-wide tables that the
// document scan reads (the cell decoders' lookups in them are in
// cells/table_lookups.h).
#ifndef ZQREAD_DOCUMENT_TABLES_H
#define ZQREAD_DOCUMENT_TABLES_H

#include "../internal.h"

namespace zq {

bool readColourMap(DocumentContext *document);
// Frees the colour maps; a scan starts without any, so that a scan made again
// after one that found no sheet does not add its maps behind the old ones.
void clearColourMaps(DocumentContext *document);
bool readTypefaceTable(DocumentContext *document);

// Reads up to capacity numbers from text the way a run of scanf "%d"
// conversions does (with anyBase, "%i": 0x hexadecimal, leading-0 octal):
// white space before each number, one sign, and the run stops at the first
// text that is not a number. Returns how many were converted; the values
// behind them are left as they were. No locale is consulted.
int32_t scanNumberFields(const char *text, int32_t *values, int32_t capacity, bool anyBase);

}  // namespace zq

#endif
