#include "format_codes.h"

namespace zq {

void decodeNumberFormat(DocumentContext *, char *, int32_t *type, int32_t *, int32_t *dateForm) {
    *type = FORMAT_GENERAL;
    *dateForm = 2;
}
int32_t decodeAlignment(DocumentContext *, const char *, uint16_t *, int32_t) { return 0; }
void decodeFontAttributes(DocumentContext *, const char *, int32_t, FontSpec *, int32_t *,
                          int32_t *, uint16_t *) {}
int32_t registerShading(SheetContext *, const char *) { return 0; }
int32_t decodeBorders(SheetContext *, const char *) { return 0; }

}  // namespace zq
