// A cell line "(F2,1|B|) B!C7 1234.5" read for the value it stores: where
// its code and value stand, which of the format's kinds the code shows the
// value as, and the value itself at the document's full precision. Pure
// functions of the line's text, shared by the module's cell records and by a
// host that reads the stored value beside the display text.
#ifndef ZQREAD_CELL_VALUE_H
#define ZQREAD_CELL_VALUE_H

#include <stdint.h>

#include "number_format.h"

namespace zq {

// The "(" of the format code of a cell line: a line that begins with "(",
// or with "P " (in either case) and holds a "(" behind it. Null for every
// other line.
inline char *cellLineCode(char *line) {
    if (line[0] == '(') return line;
    if ((line[0] != 'p' && line[0] != 'P') || line[1] != ' ') return nullptr;
    for (char *p = line + 2; *p != '\0'; ++p)
        if (*p == '(') return p;
    return nullptr;
}

// The value of a cell line, found from the code's "(": the first blank ends
// the code, the address token runs to the next blank, and the value starts
// one character behind it. Blanks are not collapsed, so a second blank in a
// row is the first character of the value. The end of the text when the line
// stops at the address.
char *findCellValue(char *code);

// Whether a value (behind leading blanks and LFs) begins with a double
// quote: a general cell's value is then a quoted string.
bool beginsQuoted(const char *value);

// What a cell line stores, as its code shows it.
enum class StoredKind : uint8_t {
    Empty,     // the line stops at its address
    Number,    // fixed, comma, currency, percent, scientific, general
    Date,      // a date form; the date is the one shown
    Time,      // a time form, for a value below one day
    DateTime,  // a time form, for a value of a day or more
    Boolean,
    Bar,       // stars as many as the number
    Text,      // labels, quoted strings, and every value no other kind can hold
};

struct StoredValue {
    StoredKind kind = StoredKind::Empty;
    // The type, precision and date form the display text is made with;
    // lowerE tells a general number shown with "%e".
    NumberFormat format{FORMAT_GENERAL, 0, 0};
    bool lowerE = false;
    // Number, Bar, Boolean, Time, DateTime, and a Date from a serial: the
    // number the value's text holds. A Date from a month/day/year text: its
    // day count (see dayCount).
    double number = 0;
    // Date and DateTime: the date shown. Time and DateTime: the time shown.
    int32_t year = 0, month = 0, day = 0;
    int32_t hours = 0, minutes = 0, seconds = 0;
};

// The day count of a date in the format's numbering: 1 for 1 January 1900,
// 60 for the 29 February 1900 the format counts, 61 for 1 March 1900 and
// one more for every later day of the ordinary calendar; days before 1900
// count down from 0 (31 December 1899).
int64_t dayCount(int32_t year, int32_t month, int32_t day);

// Reads the cell line (NUL-terminated, as the line reader left it; it is
// written to, as the value formatting writes to it) for its stored value.
// documentDefault is the format "DN" stands for. False when the line is no
// cell line (the module passes such a line over).
bool readStoredValue(char *line, const NumberFormat &documentDefault, StoredValue *out);

}  // namespace zq

#endif
