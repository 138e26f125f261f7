#include "value_text.h"

namespace zq {

char *formatCellValue(SheetContext *, char *, int32_t, int32_t, int32_t) { return nullptr; }
void splitTimeOfDay(double, int16_t *, int16_t *, int16_t *) {}
void splitDateSerial(char *, double, int16_t *, int16_t *, int16_t *) {}
void insertThousandsSeparators(char *) {}
int32_t unescapeCellString(char *, int32_t) { return 1; }

}  // namespace zq
