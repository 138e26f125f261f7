// Colour maps and the typeface table.
#ifndef ZQREAD_DOCUMENT_TABLES_H
#define ZQREAD_DOCUMENT_TABLES_H

#include "../internal.h"

namespace zq {

int32_t readColourMap(DocumentContext *document);
int32_t readTypefaceTable(DocumentContext *document);

// Colour n of the first map as red + 256 green + 65536 blue. Numbers outside
// the first map (or without any map) give 0.
int32_t colourNumber(const DocumentContext *document, int32_t n);

// Typeface n, or null when the table has no such entry.
const char *typefaceName(const DocumentContext *document, int32_t n);

// Copies a face name into FontSpec::face, cut to 31 characters.
void setFontFace(FontSpec *font, const char *name);

}  // namespace zq

#endif
