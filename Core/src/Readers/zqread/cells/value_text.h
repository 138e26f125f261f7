// Raw cell values to display text.
#ifndef ZQREAD_VALUE_TEXT_H
#define ZQREAD_VALUE_TEXT_H

#include "../internal.h"

namespace zq {

// Text in a block from the host allocator (the caller frees it), or null.
char *formatCellValue(SheetContext *sheet, char *value, int32_t type, int32_t precision,
                      int32_t dateForm);
void splitTimeOfDay(double value, int16_t *hours, int16_t *minutes, int16_t *seconds);
void splitDateSerial(char *text, double serial, int16_t *year, int16_t *month, int16_t *day);
void insertThousandsSeparators(char *text);
int32_t unescapeCellString(char *text, int32_t type);

}  // namespace zq

#endif
