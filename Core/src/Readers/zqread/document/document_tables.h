// Colour maps and the typeface table: the document-wide tables that the
// document scan reads, and the lookups the cell decoders make in them.
#ifndef ZQREAD_DOCUMENT_TABLES_H
#define ZQREAD_DOCUMENT_TABLES_H

#include "../internal.h"

namespace zq {

int32_t readColourMap(DocumentContext *document);
// Frees the colour maps; a scan starts without any, so that a scan made again
// after one that found no sheet does not add its maps behind the old ones.
void clearColourMaps(DocumentContext *document);
int32_t readTypefaceTable(DocumentContext *document);

// Colour n of the first map as red + 256 green + 65536 blue. Numbers outside
// the first map (or without any map) give 0.
int32_t colourNumber(const DocumentContext *document, int32_t n);

// Typeface n, or null when the table has no such entry.
const char *typefaceName(const DocumentContext *document, int32_t n);

// Copies a face name into FontSpec::face, cut to 31 characters; the bytes
// behind the terminator are cleared.
void setFontFace(FontSpec *font, const char *name);

// Reads up to capacity numbers from text the way a run of scanf "%d"
// conversions does (with anyBase, "%i": 0x hexadecimal, leading-0 octal):
// white space before each number, one sign, and the run stops at the first
// text that is not a number. Returns how many were converted; the values
// behind them are left as they were. No locale is consulted.
int32_t scanNumberFields(const char *text, int32_t *values, int32_t capacity, bool anyBase);

}  // namespace zq

#endif
