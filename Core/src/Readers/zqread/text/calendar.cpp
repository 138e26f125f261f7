// Date serials and month/day/year texts to dates, fractions of a day to
// times of day.
#include "calendar.h"

#include <math.h>
#include <string.h>

#include "numbers.h"

namespace zq {

namespace {

const int32_t kDaysInMonth[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                     {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days of 400 year offsets under the walk's leap rule (97 leap years).
constexpr int32_t kCycleDays = 146097;
constexpr int32_t kNoExtraLeapYear = -1;

// The year walk tests the offset from 1900, not the calendar year: offset 0
// (1900) is a leap year, offset 100 (2000) is not. That is what makes serial
// 60 the 29 February 1900 that the format counts.
bool isRuleLeap(int32_t offset) {
    return (offset % 4 == 0 && offset % 100 != 0) || offset % 400 == 0;
}

int16_t toInt16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// The days of the year offsets 0 to offset - 1 that the year walk subtracts
// before it reaches offset, the extra leap year among them when it lies in
// front (it adds a day only when the rule does not already make it a leap
// year).
int64_t daysBefore(int64_t offset, int32_t extraLeapYear) {
    int64_t days = 365 * offset + (offset + 3) / 4 - (offset + 99) / 100 + (offset + 399) / 400;
    if (extraLeapYear >= 0 && extraLeapYear < offset && !isRuleLeap(extraLeapYear)) ++days;
    return days;
}

}  // namespace

// The year walk stops in the offset whose year holds the serial:
// daysBefore(offset) < days <= daysBefore(offset + 1). That offset is found
// from the mean year length and corrected by a step or two, instead of
// walking there a year at a time. A serial up to 366 (or below 1) stays in
// offset 0, which is a leap year.
void walkSerial(int32_t days, int32_t extraLeapYear, int16_t *year, int16_t *month, int16_t *day) {
    int64_t offset = 0;
    *month = 0;
    *day = 0;
    if (days != 0) {
        int32_t rest = days;
        if (days > 366) {
            offset = (int64_t{days} - 1) * 400 / kCycleDays;
            while (daysBefore(offset, extraLeapYear) >= days) --offset;
            while (daysBefore(offset + 1, extraLeapYear) < days) ++offset;
            rest = static_cast<int32_t>(days - daysBefore(offset, extraLeapYear));
        }
        const int32_t yearOffset = static_cast<int32_t>(offset);
        const bool leap = isRuleLeap(yearOffset) || yearOffset == extraLeapYear;
        const int32_t *monthDays = kDaysInMonth[leap ? 1 : 0];
        int32_t m = 1;
        while (m < 12 && rest > monthDays[m]) rest -= monthDays[m++];
        *month = static_cast<int16_t>(m);
        *day = toInt16(rest);
    }
    // Years beyond 32767 (serials from about 11.27 million on) wrap in 16 bits.
    *year = toInt16(offset + 1900);
}

void splitTimeOfDay(double value, int16_t *hours, int16_t *minutes, int16_t *seconds) {
    double fraction = value - trunc(value);
    if (!isfinite(fraction)) fraction = 0;
    const int32_t s = static_cast<int32_t>(fraction * 86400.0 + 0.5);
    *seconds = static_cast<int16_t>(s % 60);
    *minutes = static_cast<int16_t>((s / 60) % 60);
    *hours = static_cast<int16_t>(s / 3600);
}

void splitDateSerial(char *text, double serial, int16_t *year, int16_t *month, int16_t *day) {
    char *firstSlash = text != nullptr ? strchr(text, '/') : nullptr;
    if (firstSlash != nullptr) {
        // month/day/year as written: no century is added to the year. A text
        // with one "/" has no year, which then is 0.
        *firstSlash = '\0';
        char *dayText = firstSlash + 1;
        char *secondSlash = strchr(dayText, '/');
        if (secondSlash != nullptr) *secondSlash = '\0';
        *month = toInt16(decimalToInt(text));
        *day = toInt16(decimalToInt(dayText));
        *year = secondSlash != nullptr ? toInt16(decimalToInt(secondSlash + 1)) : 0;
        return;
    }

    const int32_t days = truncateToInt32(serial);
    walkSerial(days, kNoExtraLeapYear, year, month, day);
    if (*year < 2000) return;
    // The walk counts 1900 as a leap year and 2000 as none; a second walk
    // puts the later serials back on the calendar.
    if (*year % 2000 != 0) {
        walkSerial(days - 1, kNoExtraLeapYear, year, month, day);
    } else if (*year == 2000) {
        walkSerial(days, 100, year, month, day);
    } else {
        const int32_t exponent = *year / 2000 - 1;
        const int64_t extra = (int64_t{1} << exponent) * 1000 + 100;
        walkSerial(days, toInt16(extra), year, month, day);
    }
}

bool isCalendarDay(int32_t year, int32_t month, int32_t day) {
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDaysInMonth[leap ? 1 : 0][month];
}

}  // namespace zq
