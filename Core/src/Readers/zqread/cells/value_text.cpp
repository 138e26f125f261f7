// Turns a cell's raw value (number, date serial or month/day/year text,
// fraction of a day, label or quoted string) into the text the host shows.
#include "value_text.h"

#include <math.h>
#include <string.h>

#include "../text/calendar.h"
#include "../text/date_forms.h"
#include "../text/numbers.h"

namespace zq {

namespace {

// Every working text is a 512-byte buffer, so a shown text has at most 511
// characters (continued strings grow in their host block instead).
constexpr int32_t kTextCapacity = kValueTextCapacity;

constexpr int32_t kMostStars = kTextCapacity - 1;

// A text being built in a fixed buffer; whatever does not fit is cut.
struct TextOut {
    char *text;
    int32_t capacity;
    int32_t length;

    // The pieces are short (digits, names, a number's text): copied a byte
    // at a time.
    void put(const char *s) {
        while (*s != '\0' && length < capacity - 1) text[length++] = *s++;
        text[length] = '\0';
    }
    void putChar(char c) {
        if (c != '\0' && length < capacity - 1) text[length++] = c;
        text[length] = '\0';
    }
    void putInt(int32_t value, int32_t minimumDigits) {
        char digits[16];
        formatInt(digits, sizeof(digits), value, minimumDigits);
        put(digits);
    }
    // printf "%.*f", "%.*e" or "%.*E".
    void putNumber(double value, char conversion, int32_t precision) {
        length += formatDouble(text + length, capacity - length, value, conversion, precision);
    }
};

// A cell's number, converted from its text the first time it is asked for:
// most fixed-point texts are written from the text's own digits and never
// need it.
struct CellNumber {
    const char *text;
    double value = 0;
    bool converted = false;

    explicit CellNumber(const char *t) : text(t) {}
    double get() {
        if (!converted) value = decimalToDouble(text);
        converted = true;
        return value;
    }
    // "%.*f" of the number into out, as formatDouble writes it.
    int32_t putFixed(char *out, int32_t capacity, int32_t precision) {
        const int32_t written = fixedFromDecimalText(out, capacity, text, precision);
        return written >= 0 ? written : formatDouble(out, capacity, get(), 'f', precision);
    }
    void putFixed(TextOut *out, int32_t precision) {
        out->length += putFixed(out->text + out->length, out->capacity - out->length, precision);
    }
};

void putDate(TextOut *out, int32_t form, int16_t year, int16_t month, int16_t day) {
    // Month numbers from a month/day/year text are taken as written; only
    // 0 to 12 have names.
    const bool named = month >= 0 && month <= 12;
    for (const char *p = dateFormPattern(form); *p != '\0'; ++p) {
        switch (*p) {
            case 'M':
                out->put(named ? kMonthNames[month] : "");
                break;
            case 'm':
                out->put(named ? kMonthAbbreviations[month] : "");
                break;
            case 'd':
                out->putInt(day, 1);
                break;
            case 'D':
                out->putInt(day, 2);
                break;
            case 'N':
                out->putInt(month, 2);
                break;
            case 'c':
                // A year written with two digits (12/31/99) belongs to the
                // 1900s; any other year shows its own century, so that
                // 1 January 2100 does not read as 2000.
                if (year < 100) {
                    out->put("19");
                } else {
                    out->putInt(year / 100, 1);
                }
                break;
            case 'y':
                out->putInt(year % 100, 2);
                break;
            default:
                out->putChar(*p);
                break;
        }
    }
}

void putTime(TextOut *out, double value, const TimeForm &form) {
    int16_t hours = 0, minutes = 0, seconds = 0;
    splitTimeOfDay(value, &hours, &minutes, &seconds);
    const char *half = nullptr;
    if (form.twelveHour) {
        half = hours < 12 ? kMorning : kAfternoon;
        if (hours == 0) hours = 12;
        if (hours > 12) hours = static_cast<int16_t>(hours - 12);
    }
    out->putInt(hours, 2);
    out->putChar(':');
    out->putInt(minutes, 2);
    if (form.withSeconds) {
        out->putChar(':');
        out->putInt(seconds, 2);
    }
    if (half != nullptr) {
        out->putChar(' ');
        out->put(half);
    }
}

// One piece of a string: the value itself or one continuation line, read
// from `read` and written to `write`, which may be the same text (the result
// is never longer). For a quoted string *openingQuote tells whether a double
// quote at the very start was passed over.
int32_t unescapePiece(const char *read, char *write, int32_t type, bool *openingQuote) {
    const bool quoted = type == FORMAT_QUOTED;
    int32_t complete = quoted ? 0 : 1;
    *openingQuote = false;
    if (quoted && *read == '"') {
        *openingQuote = true;
        ++read;
    }
    // The characters that are not copied as they stand.
    const char *const special = quoted ? "^\"" : "^";
    for (;;) {
        const size_t run = strcspn(read, special);
        if (write != read) memmove(write, read, run);
        read += run;
        write += run;
        if (*read == '\0') break;
        if (*read == '"') {
            complete = 1;
            break;
        }
        if (read[1] == '^') {
            *write++ = '^';
            read += 2;
            continue;
        }
        // ^XY is one byte, A to P standing for the nibbles 0 to 15. An escape
        // cut short by the end of the text is kept as written.
        if (read[1] != '\0' && read[2] != '\0') {
            const unsigned high = (static_cast<unsigned char>(read[1]) - 1u) & 15u;
            const unsigned low = (static_cast<unsigned char>(read[2]) - 1u) & 15u;
            *write++ = static_cast<char>(high * 16u + low);
            read += 3;
            continue;
        }
        *write++ = *read++;
    }
    *write = '\0';
    return complete;
}

}  // namespace

void insertThousandsSeparators(char *text, int32_t capacity) {
    if (capacity <= 0) return;
    int32_t integerEnd = 0;
    while (integerEnd < capacity && text[integerEnd] != '\0' && text[integerEnd] != '.')
        ++integerEnd;
    if (integerEnd < 3) return;
    int32_t fractionLength = 0;
    while (integerEnd + fractionLength < capacity && text[integerEnd + fractionLength] != '\0')
        ++fractionLength;

    // Rebuilt in place from the right: every character moves right by the
    // commas in front of it, so none is overwritten before it is read. What
    // would pass the work buffer's last character is cut.
    const int32_t room = capacity < kTextCapacity ? capacity : kTextCapacity;
    const int32_t firstDigit = text[0] == '-' ? 1 : 0;
    const int32_t digits = integerEnd - firstDigit;
    const int32_t commas = (digits - 1) / 3;
    const int64_t fullLength = int64_t{integerEnd} + commas + fractionLength;
    const int32_t kept = fullLength < room - 1 ? static_cast<int32_t>(fullLength) : room - 1;
    const int32_t fractionAt = integerEnd + commas;
    if (fractionAt < kept) {
        const int32_t moved =
            fractionLength < kept - fractionAt ? fractionLength : kept - fractionAt;
        memmove(text + fractionAt, text + integerEnd, static_cast<size_t>(moved));
    }
    int32_t at = fractionAt;
    for (int32_t fromRight = 0; fromRight < digits; ++fromRight) {
        const char digit = text[integerEnd - 1 - fromRight];
        if (fromRight > 0 && fromRight % 3 == 0 && --at < kept) text[at] = ',';
        if (--at < kept) text[at] = digit;
    }
    text[kept] = '\0';
}

void insertThousandsSeparators(char *text) { insertThousandsSeparators(text, kTextCapacity); }

int32_t unescapeCellString(char *text, int32_t type) {
    bool openingQuote = false;
    return unescapePiece(text, text, type, &openingQuote);
}

bool unescapeContinuation(char *line, int32_t type, const char **piece) {
    bool openingQuote = false;
    const int32_t complete = unescapePiece(line, line, type, &openingQuote);
    // The first character of every continuation line is its mark and is not
    // shown, also when a quote that opened the line was passed over before it.
    *piece = line[0] != '\0' ? line + 1 : line;
    return complete != 0;
}

int32_t formatValueText(char *value, int32_t type, int32_t precision, int32_t dateForm, char *text,
                        bool *complete) {
    while (*value == ' ' || *value == '\n') ++value;
    const bool isString = type == FORMAT_TEXT || type == FORMAT_QUOTED;
    CellNumber number(value);
    bool lowerE = false;  // a general number is shown in "%e" when written with one
    if (!isString) {
        // The value is its first token; the blank that ends it stays with it.
        char *p = value;
        for (; *p != '\0' && *p != ' '; ++p) lowerE = lowerE || *p == 'e';
        if (*p == ' ') p[1] = '\0';
    }

    text[0] = '\0';
    TextOut out{text, kTextCapacity, 0};
    *complete = true;
    if (*value != '\0') {
        switch (type) {
            case FORMAT_TEXT:
            case FORMAT_QUOTED: {
                // The value stands in the 200-byte line, so it always fits
                // the text whole and is unescaped straight into it.
                bool openingQuote = false;
                if (strnlen(value, kTextCapacity) < static_cast<size_t>(kTextCapacity)) {
                    *complete = unescapePiece(value, text, type, &openingQuote) != 0;
                } else {
                    out.put(value);
                    *complete = unescapePiece(text, text, type, &openingQuote) != 0;
                }
                break;
            }
            case FORMAT_DATE:
                if (dateForm >= kFirstDateForm && dateForm <= kLastDateForm) {
                    int16_t year = 0, month = 0, day = 0;
                    splitDateSerial(value, number.get(), &year, &month, &day);
                    putDate(&out, dateForm, year, month, day);
                } else {
                    // No date text is defined for other forms: the value as
                    // the document writes it.
                    out.put(value);
                }
                break;
            case FORMAT_COMMA:
                number.putFixed(&out, precision);
                insertThousandsSeparators(text, kTextCapacity);
                break;
            case FORMAT_CURRENCY: {
                char scratch[kTextCapacity];
                number.putFixed(scratch, kTextCapacity, precision);
                insertThousandsSeparators(scratch, kTextCapacity);
                out.putChar('$');
                out.put(scratch);
                break;
            }
            case FORMAT_FIXED:
                number.putFixed(&out, precision);
                break;
            case FORMAT_TIME12_SECONDS:
            case FORMAT_TIME12:
            case FORMAT_TIME24_SECONDS:
            case FORMAT_TIME24:
                putTime(&out, number.get(), *timeForm(type));
                break;
            case FORMAT_BAR: {
                // A bar below zero shows no stars.
                int32_t stars = truncateToInt32(number.get());
                if (stars < 0) stars = 0;
                if (stars > kMostStars) stars = kMostStars;
                memset(text, '*', static_cast<size_t>(stars));
                text[stars] = '\0';
                out.length = stars;
                break;
            }
            case FORMAT_GENERAL:
                if (lowerE) {
                    out.putNumber(number.get(), 'e', precision);
                } else {
                    number.putFixed(&out, precision);
                }
                break;
            case FORMAT_BOOLEAN:
                out.put(number.get() == 0 ? "FALSE" : "TRUE");
                break;
            case FORMAT_PERCENT:
                out.putNumber(number.get() * 100.0, 'f', precision);
                out.putChar('%');
                break;
            case FORMAT_SCIENTIFIC:
                out.putNumber(number.get(), 'E', precision);
                break;
            default:
                out.put(value);
                break;
        }
    }

    // An escape may have shortened the text, or ended it with a zero byte;
    // the separators lengthen it. Every other text is as long as written.
    if (isString || type == FORMAT_COMMA) return static_cast<int32_t>(strlen(text));
    return out.length;
}

}  // namespace zq
