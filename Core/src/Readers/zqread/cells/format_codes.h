// Decoders of the format code in parentheses that every cell line and
// attribute entry carries.
#ifndef ZQREAD_FORMAT_CODES_H
#define ZQREAD_FORMAT_CODES_H

#include "../internal.h"

namespace zq {

void decodeNumberFormat(DocumentContext *document, char *code, int32_t *type, int32_t *precision,
                        int32_t *dateForm);
int32_t decodeAlignment(DocumentContext *document, const char *code, uint16_t *cellFlags,
                        int32_t type);
void decodeFontAttributes(DocumentContext *document, const char *code, int32_t available,
                          FontSpec *font, int32_t *backColour, int32_t *textColour,
                          uint16_t *cellFlags);
int32_t registerShading(SheetContext *sheet, const char *code);
int32_t decodeBorders(SheetContext *sheet, const char *code);

}  // namespace zq

#endif
