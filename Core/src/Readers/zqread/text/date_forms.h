// The date forms the D codes name and the month names they show, and the
// time forms of the T codes: one table that the value formatter writes dates
// and times by and that a host reads to say the same form in another
// notation.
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

// A time form: hours of a 12-hour clock followed by kMorning or kAfternoon,
// or of a 24-hour one; minutes, and seconds or not. Every part has two digits.
struct TimeForm {
    bool twelveHour;
    bool withSeconds;
};
constexpr char kMorning[] = "AM";
constexpr char kAfternoon[] = "PM";
// The form of a time type (FORMAT_TIME12_SECONDS to FORMAT_TIME24), or null
// for a type that is no time.
const TimeForm *timeForm(int32_t type);

}  // namespace zq

#endif
