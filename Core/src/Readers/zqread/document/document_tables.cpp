#include "document_tables.h"

namespace zq {

int32_t readColourMap(DocumentContext *) { return 1; }
int32_t readTypefaceTable(DocumentContext *) { return 1; }
int32_t colourNumber(const DocumentContext *, int32_t) { return 0; }
const char *typefaceName(const DocumentContext *, int32_t) { return nullptr; }
void setFontFace(FontSpec *, const char *) {}

}  // namespace zq
