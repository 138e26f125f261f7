// The date forms the D codes name and the month names they show: one table
// that the value formatter writes dates by and that a host reads to say the
// same form in another notation.
#ifndef ZQREAD_DATE_FORMS_H
#define ZQREAD_DATE_FORMS_H

#include <stdint.h>

namespace zq {

// Indexed by month number; entry 0 is the empty text.
extern const char *const kMonthNames[13];
extern const char *const kMonthAbbreviations[13];

// Date forms 2 to 16 as patterns: M full month name, m abbreviated name,
// d day, D two-digit day, N two-digit month, c century prefix, y two-digit
// year within the century; every other character stands for itself.
constexpr int32_t kFirstDateForm = 2;
constexpr int32_t kLastDateForm = 16;
// The pattern of a date form, or null for a form that has none.
const char *dateFormPattern(int32_t form);

}  // namespace zq

#endif
