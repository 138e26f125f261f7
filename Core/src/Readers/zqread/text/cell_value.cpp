// Cell lines read for their stored value: the same searches and decoders the
// module's cell records use, and the kind the value's format shows it as.
#include "cell_value.h"

#include <math.h>
#include <string.h>

#include "calendar.h"
#include "date_forms.h"
#include "numbers.h"
#include "scanners.h"

namespace zq {

namespace {

// Days from 1 January 1970 of a day of the ordinary calendar (proleptic
// before 1582), counting years from March so that the leap day comes last.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The value's first token: the blank that ends it stays with it, as the
// value formatting keeps it, and the text ends behind that blank.
void endAtFirstToken(char *value, bool *lowerE) {
    char *p = value;
    for (; *p != '\0' && *p != ' '; ++p) *lowerE = *lowerE || *p == 'e';
    if (*p == ' ') p[1] = '\0';
}

void readDate(char *token, StoredValue *out) {
    const int32_t form = out->format.dateForm;
    if (dateFormPattern(form) == nullptr) return;  // shown as written: text
    const bool written = strchr(token, '/') != nullptr;
    const double number = decimalToDouble(token);
    int16_t year = 0, month = 0, day = 0;
    splitDateSerial(token, number, &year, &month, &day);
    const int32_t shown = shownYear(year);
    if (!isCalendarDay(shown, month, day)) return;
    out->kind = StoredKind::Date;
    out->year = shown;
    out->month = month;
    out->day = day;
    out->number = written ? static_cast<double>(dayCount(shown, month, day)) : number;
}

void readTime(const char *token, StoredValue *out) {
    const double number = decimalToDouble(token);
    if (!isfinite(number) || number < 0) return;
    int16_t hours = 0, minutes = 0, seconds = 0;
    splitTimeOfDay(number, &hours, &minutes, &seconds);
    // Within half a second of the day's end the display says 24:00 (or, in
    // the 12-hour forms, 12:00 PM): no time of day is that.
    if (hours >= 24) return;
    out->kind = StoredKind::Time;
    out->number = number;
    out->hours = hours;
    out->minutes = minutes;
    out->seconds = seconds;
    if (number < 1) return;
    int16_t year = 0, month = 0, day = 0;
    splitDateSerial(nullptr, trunc(number), &year, &month, &day);
    if (!isCalendarDay(year, month, day)) return;
    out->kind = StoredKind::DateTime;
    out->year = year;
    out->month = month;
    out->day = day;
}

}  // namespace

char *findCellValue(char *code) {
    char *cursor = strchr(code, ' ');
    if (cursor == nullptr) return code + strlen(code);
    ++cursor;
    while (*cursor != '\0' && *cursor != ' ') ++cursor;
    return *cursor == '\0' ? cursor : cursor + 1;
}

bool beginsQuoted(const char *value) {
    while (isBlankOrLineFeed(*value)) ++value;
    return *value == '"';
}

int64_t dayCount(int32_t year, int32_t month, int32_t day) {
    const int64_t days = daysFromCivil(year, month, day);
    // 1 March 1900 is day 61: one day behind the 29 February the format counts.
    if (days >= daysFromCivil(1900, 3, 1)) return days - daysFromCivil(1899, 12, 30);
    return days - daysFromCivil(1899, 12, 31);
}

bool readStoredValue(char *line, const NumberFormat &documentDefault, StoredValue *out) {
    *out = StoredValue{};
    char *code = cellLineCode(line);
    if (code == nullptr || strchr(code, ')') == nullptr) return false;
    char *value = findCellValue(code);

    int32_t type = FORMAT_GENERAL;
    int32_t precision = 0;
    int32_t dateForm = 0;
    decodeNumberPart(code, CodeSource::CellLine, documentDefault, &type, &precision, &dateForm);
    if (type == FORMAT_GENERAL && beginsQuoted(value)) type = FORMAT_QUOTED;
    out->format = NumberFormat{type, precision, dateForm};

    while (isBlankOrLineFeed(*value)) ++value;
    if (*value == '\0') return true;
    out->kind = StoredKind::Text;
    if (type == FORMAT_TEXT || type == FORMAT_QUOTED) return true;
    endAtFirstToken(value, &out->lowerE);

    switch (type) {
        case FORMAT_DATE:
            readDate(value, out);
            break;
        case FORMAT_TIME12_SECONDS:
        case FORMAT_TIME12:
        case FORMAT_TIME24_SECONDS:
        case FORMAT_TIME24:
            readTime(value, out);
            break;
        case FORMAT_COMMA:
        case FORMAT_CURRENCY:
        case FORMAT_FIXED:
        case FORMAT_GENERAL:
        case FORMAT_PERCENT:
        case FORMAT_SCIENTIFIC:
        case FORMAT_BAR:
        case FORMAT_BOOLEAN: {
            // The number the display text is made from; an infinity or NaN
            // is shown as such, which no number of the kind can be.
            const double number = decimalToDouble(value);
            if (type == FORMAT_BOOLEAN) {
                out->kind = StoredKind::Boolean;
            } else if (isfinite(number)) {
                out->kind = type == FORMAT_BAR ? StoredKind::Bar : StoredKind::Number;
            } else {
                break;
            }
            out->number = number;
            break;
        }
        default:
            // Any other type shows the value as written.
            break;
    }
    return true;
}

}  // namespace zq
