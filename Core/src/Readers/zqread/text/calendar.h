// The format's calendar: date serials and month/day/year texts to a year,
// month and day, and fractions of a day to a time of day, by the rules the
// display texts are made with.
#ifndef ZQREAD_CALENDAR_H
#define ZQREAD_CALENDAR_H

#include <stdint.h>

namespace zq {

// Hours, minutes and seconds of the value's fraction of a day, rounded to
// the second; a fraction within half a second of a whole day gives hours 24.
void splitTimeOfDay(double value, int16_t *hours, int16_t *minutes, int16_t *seconds);
// text may be null; a text with "/" is read as month/day/year (its "/" are
// overwritten), otherwise the serial counts days from 1 January 1900 = 1.
void splitDateSerial(char *text, double serial, int16_t *year, int16_t *month, int16_t *day);
// One walk of the date split: days from offset 0 = 1900 under the rule that
// tests the offset for leap years, extraLeapYear (an offset, or negative for
// none) counted as one more.
void walkSerial(int32_t days, int32_t extraLeapYear, int16_t *year, int16_t *month, int16_t *day);

// The year a date text shows: a year below 100 (a month/day/year text
// written with two digits) belongs to the 1900s.
inline int32_t shownYear(int32_t year) { return year >= 0 && year < 100 ? 1900 + year : year; }

// Whether year, month and day name a day of the ordinary calendar.
bool isCalendarDay(int32_t year, int32_t month, int32_t day);

}  // namespace zq

#endif
