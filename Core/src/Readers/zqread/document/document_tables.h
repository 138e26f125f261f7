// Colour maps and the typeface table: the document-wide tables that the
// document scan reads (the cell decoders' lookups in them are in
// cells/table_lookups.h).
#ifndef ZQREAD_DOCUMENT_TABLES_H
#define ZQREAD_DOCUMENT_TABLES_H

#include "../internal.h"

namespace zq {

bool readColourMap(DocumentContext *document);
bool readTypefaceTable(DocumentContext *document);

// Empty tables, as a new document context has them.
void initColourMaps(ColourMaps *maps);
void initTypefaces(TypefaceTable *table);
// Free the tables and leave them empty. A scan starts without colour maps, so
// that a scan made again after one that found no sheet does not add its maps
// behind the old ones; every typeface slot that holds a name is freed, not
// only those below the count.
void clearColourMaps(ZqHostEnvironment *environment, ColourMaps *maps);
void clearTypefaces(ZqHostEnvironment *environment, TypefaceTable *table);

// Reads up to capacity numbers from text the way a run of scanf "%d"
// conversions does (with anyBase, "%i": 0x hexadecimal, leading-0 octal):
// white space before each number, one sign, and the run stops at the first
// text that is not a number. Returns how many were converted; the values
// behind them are left as they were. No locale is consulted.
int32_t scanNumberFields(const char *text, int32_t *values, int32_t capacity, bool anyBase);

}  // namespace zq

#endif
