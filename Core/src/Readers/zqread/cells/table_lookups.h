// Lookups of the cell decoders in the document's tables: colours of the first
// colour map, typefaces and attribute entries by number, and the face of a
// font. The document scan fills the tables; these only read them.
#ifndef ZQREAD_TABLE_LOOKUPS_H
#define ZQREAD_TABLE_LOOKUPS_H

#include "../internal.h"

namespace zq {

// Colour n of the first map as red + 256 green + 65536 blue. Numbers outside
// the first map (or without any map) give 0.
int32_t colourNumber(const DocumentContext *document, int32_t n);

// Typeface n, or null when the table has no such entry.
const char *typefaceName(const DocumentContext *document, int32_t n);

// Copies a face name into ZqFontSpec::face, cut to 31 characters; the bytes
// behind the terminator are cleared.
void setFontFace(ZqFontSpec *font, const char *name);

// The first attribute entry whose id is formatId, or null.
const AttributeEntry *findAttribute(const DocumentContext *document, int32_t formatId);

}  // namespace zq

#endif
