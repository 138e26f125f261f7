// Raw cell values to display text.
#ifndef ZQREAD_VALUE_TEXT_H
#define ZQREAD_VALUE_TEXT_H

#include "../internal.h"

namespace zq {

// Text in a block from the host allocator (the caller frees it), or null.
// For labels and quoted strings the continuation lines are read from the
// sheet's stream, which is left at the start of the first line not taken.
char *formatCellValue(SheetContext *sheet, char *value, int32_t type, int32_t precision,
                      int32_t dateForm);
void splitTimeOfDay(double value, int16_t *hours, int16_t *minutes, int16_t *seconds);
// text may be null; a text with "/" is read as month/day/year (its "/" are
// overwritten), otherwise the serial counts days from 1 January 1900 = 1.
void splitDateSerial(char *text, double serial, int16_t *year, int16_t *month, int16_t *day);
// One walk of the date split: days from offset 0 = 1900 under the rule that
// tests the offset for leap years, extraLeapYear (an offset, or negative for
// none) counted as one more.
void walkSerial(int32_t days, int32_t extraLeapYear, int16_t *year, int16_t *month, int16_t *day);
// text stands in a buffer of kLongLineCapacity bytes; the result is cut to
// fit it.
void insertThousandsSeparators(char *text);
// The same for a buffer of capacity bytes.
void insertThousandsSeparators(char *text, int32_t capacity);
int32_t unescapeCellString(char *text, int32_t type);

}  // namespace zq

#endif
