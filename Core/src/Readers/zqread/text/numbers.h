// Number conversions that behave as the standard C ones do in the "C"
// locale, whatever locale the host process has set.
#ifndef ZQREAD_NUMBERS_H
#define ZQREAD_NUMBERS_H

#include <stdint.h>

namespace zq {

// White space as the C library's conversions skip it in the "C" locale.
inline bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// value saturated at the int32 range.
inline int32_t clampToInt32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Truncation toward zero that saturates at the int32 range; NaN gives 0.
inline int32_t truncateToInt32(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// strtol-like: leading white space, one sign, decimal digits. The value
// saturates at the int32 range. *end (when given) is left behind the digits,
// or at text when there were none.
int32_t decimalToInt(const char *text, const char **end = nullptr);

// As decimalToInt, with base 0 of strtol: 0x hexadecimal, leading 0 octal.
int32_t integerToInt(const char *text, const char **end = nullptr);

// strtod-like: leading white space, sign, decimal or 0x hexadecimal
// notation, inf and nan; 0 with *end == text when no number is there;
// +-HUGE_VAL or 0 when out of range.
double decimalToDouble(const char *text, const char **end = nullptr);

// printf("%.*f"), "%.*e" or "%.*E" (conversion 'f', 'e', 'E') of value into
// out, NUL-terminated and cut to capacity - 1 characters. A negative
// precision means 6, as printf does. Returns the length written.
int32_t formatDouble(char *out, int32_t capacity, double value, char conversion, int32_t precision);

// formatDouble(out, capacity, decimalToDouble(text), 'f', precision) for the
// texts where that is their own digits rounded at the precision: a plain
// decimal (white space, a sign, digits with one optional point and at least
// one digit, no exponent, no "0x") of at most 15 digits beside a precision
// of 0 to 9, whose dropped digits are not exactly one half. Then the double
// lies so near the decimal that no rounding boundary falls between them.
// Returns the length written, or -1 (and writes nothing) for every other
// text, which takes the way through the double.
int32_t fixedFromDecimalText(char *out, int32_t capacity, const char *text, int32_t precision);

// The decimal value of the text from p up to the first stop character (stop
// or alsoStop), the end of the text or limit (null: no limit), as the
// standard conversion reads it, saturated at the int32 range; *next is left
// on the character that stopped the text.
int32_t decimalUpTo(const char *p, const char *limit, char stop, char alsoStop, const char **next);

// printf("%d") / ("%.2d") of value into out; returns the length written.
int32_t formatInt(char *out, int32_t capacity, int32_t value, int32_t minimumDigits = 1);

}  // namespace zq

#endif
