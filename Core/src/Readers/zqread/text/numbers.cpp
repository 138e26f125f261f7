// Conversions with the results of the C library's in the "C" locale. The
// general cases go through strtod and snprintf with the locale's decimal
// point put in (and taken out again), so no locale changes a result and the
// module needs nothing beyond the C library.
#include "numbers.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace zq {

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool startsWithWord(const char *text, const char *word) {
    for (; *word != '\0'; ++text, ++word) {
        if (lower(*text) != *word) return false;
    }
    return true;
}

// Digits of the given base from text; the value saturates at the int32 range.
int32_t parseDigits(const char *text, const char **end, int base, bool negative,
                    const char *noDigits) {
    int64_t value = 0;
    const char *p = text;
    while (digitValue(*p) < base) {
        if (value <= int64_t{INT32_MAX} + 1) value = value * base + digitValue(*p);
        ++p;
    }
    if (p == text) {
        if (end != nullptr) *end = noDigits;
        return 0;
    }
    if (end != nullptr) *end = p;
    if (negative) value = -value;
    return clampToInt32(value);
}

const char *skipSpaceAndSign(const char *text, bool *negative) {
    while (isCSpace(*text)) ++text;
    *negative = false;
    if (*text == '+' || *text == '-') {
        *negative = *text == '-';
        ++text;
    }
    return text;
}

// Powers of ten that a double holds exactly.
constexpr int32_t kExactPowers = 23;
const double kPowersOfTen[kExactPowers] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kExactIntegers = uint64_t{1} << 53;

// "00" to "99": the digits of a number are taken two at a time, which halves
// the chain of divisions each depending on the one before.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of n into digits, lowest first; returns their count.
int32_t lowDigitsFirst(uint64_t n, char *digits) {
    int32_t count = 0;
    while (n >= 100) {
        const uint32_t pair = static_cast<uint32_t>(n % 100) * 2;
        n /= 100;
        digits[count++] = kDigitPairs[pair + 1];
        digits[count++] = kDigitPairs[pair];
    }
    if (n >= 10) {
        const uint32_t pair = static_cast<uint32_t>(n) * 2;
        digits[count++] = kDigitPairs[pair + 1];
        digits[count++] = kDigitPairs[pair];
    } else {
        digits[count++] = static_cast<char>('0' + n);
    }
    return count;
}

// text of length characters into out, cut to capacity - 1 and terminated, as
// every formatter here hands its result over; returns the length written.
int32_t putCut(char *out, int32_t capacity, const char *text, int32_t length) {
    const int32_t written = length < capacity - 1 ? length : capacity - 1;
    memcpy(out, text, static_cast<size_t>(written));
    out[written] = '\0';
    return written;
}

// Plain decimals (digits with an optional fraction and an optional exponent,
// at most 19 digits whose value a double holds exactly, scaled by at most 22
// powers of ten either way) are one exactly rounded product or division of
// two exact doubles, the value from_chars finds too. False for every other
// text, which takes the full way.
bool plainDecimal(const char *p, double *value, const char **stop) {
    uint64_t mantissa = 0;
    int32_t digits = 0;
    const char *q = p;
    for (; *q >= '0' && *q <= '9'; ++q, ++digits) mantissa = mantissa * 10 + (*q - '0');
    int32_t fractionDigits = 0;
    if (*q == '.') {
        ++q;
        for (; *q >= '0' && *q <= '9'; ++q, ++fractionDigits) mantissa = mantissa * 10 + (*q - '0');
        if (fractionDigits == 0) return false;
    }
    digits += fractionDigits;
    if (digits == 0 || digits > 19 || mantissa > kExactIntegers) return false;
    // "0x" is hexadecimal notation.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return false;
    int32_t scale = -fractionDigits;
    if (*q == 'e' || *q == 'E') {
        // An exponent counts only with a digit; "1.5e" is 1.5 and stops at
        // the e.
        const char *e = q + 1;
        const bool negative = *e == '-';
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            int32_t exponent = 0;
            for (; *e >= '0' && *e <= '9'; ++e) {
                if (exponent < 100000) exponent = exponent * 10 + (*e - '0');
            }
            scale += negative ? -exponent : exponent;
            q = e;
        }
    }
    if (mantissa == 0) {
        *value = 0;
    } else if (scale >= 0 && scale < kExactPowers) {
        *value = static_cast<double>(mantissa) * kPowersOfTen[scale];
    } else if (scale < 0 && -scale < kExactPowers) {
        *value = static_cast<double>(mantissa) / kPowersOfTen[-scale];
    } else {
        return false;
    }
    *stop = q;
    return true;
}

// "%.*f" of a finite value whose scaled magnitude stays below 2^52, with a
// precision of 0 to 9: the scaled value is rounded to the nearest integer as
// printf rounds the exact expansion (a tie to even), using the exact error of
// the product to decide. False when the value is outside that range.
constexpr int32_t kShortFixedPrecision = 9;
int32_t shortFixed(char *out, int32_t capacity, double value, int32_t precision) {
    const double magnitude = fabs(value);
    const double scale = kPowersOfTen[precision];
    const double scaled = magnitude * scale;
    if (!(scaled < 4503599627370496.0)) return -1;
    // Below this the product's error could fall under the smallest normal.
    if (magnitude != 0 && magnitude < 1e-250) return -1;
    const double error = fma(magnitude, scale, -scaled);
    const double whole = floor(scaled);
    const double fraction = scaled - whole;
    uint64_t n = static_cast<uint64_t>(whole);
    if (fraction > 0.5 || (fraction == 0.5 && (error > 0 || (error == 0 && (n & 1) != 0)))) ++n;

    char digits[32];
    int32_t count = lowDigitsFirst(n, digits);
    while (count < precision + 1) digits[count++] = '0';
    char text[40];
    int32_t length = 0;
    if (signbit(value)) text[length++] = '-';
    while (count > precision) text[length++] = digits[--count];
    if (precision > 0) {
        text[length++] = '.';
        while (count > 0) text[length++] = digits[--count];
    }
    return putCut(out, capacity, text, length);
}

// "%.*e" (or "%.*E") of a finite, nonzero value of moderate magnitude with a
// precision of 0 to 14: the value scaled to precision + 1 digits before the
// point by one exact power of ten, rounded as printf rounds the exact
// expansion (the exact error of the product or quotient decides a tie).
// Returns -1 when the value or the precision is outside that range.
constexpr int32_t kShortScientificPrecision = 14;
int32_t shortScientific(char *out, int32_t capacity, double value, int32_t precision, bool upper) {
    const double magnitude = fabs(value);
    if (!(magnitude >= 1e-22 && magnitude < 1e22)) return -1;
    // The decimal exponent: 10^exponent <= magnitude < 10^(exponent + 1),
    // first estimated from the table, then checked on the scaled value.
    int32_t exponent = 0;
    if (magnitude >= 1) {
        while (exponent + 1 < kExactPowers && kPowersOfTen[exponent + 1] <= magnitude) ++exponent;
    } else {
        while (-exponent < kExactPowers - 1 && magnitude * kPowersOfTen[-exponent] < 1) --exponent;
    }
    const double low = kPowersOfTen[precision];
    const double high = kPowersOfTen[precision + 1];
    double scaled = 0;
    double error = 0;  // sign of the exact scaled value minus scaled
    for (int32_t attempt = 0;; ++attempt) {
        const int32_t scale = precision - exponent;
        if (scale >= 0 && scale < kExactPowers) {
            scaled = magnitude * kPowersOfTen[scale];
            error = fma(magnitude, kPowersOfTen[scale], -scaled);
        } else if (scale < 0 && -scale < kExactPowers) {
            scaled = magnitude / kPowersOfTen[-scale];
            error = fma(-scaled, kPowersOfTen[-scale], magnitude);
        } else {
            return -1;
        }
        if (attempt == 2) return -1;
        if (scaled < low || (scaled == low && error < 0)) {
            --exponent;
        } else if (scaled > high || (scaled == high && error >= 0)) {
            ++exponent;
        } else {
            break;
        }
    }
    const double whole = floor(scaled);
    const double fraction = scaled - whole;
    uint64_t n = static_cast<uint64_t>(whole);
    if (fraction > 0.5 || (fraction == 0.5 && (error > 0 || (error == 0 && (n & 1) != 0)))) ++n;
    if (static_cast<double>(n) >= high) {
        n /= 10;
        ++exponent;
    }

    // n has exactly precision + 1 digits.
    char digits[32];
    int32_t count = lowDigitsFirst(n, digits);
    char text[48];
    int32_t length = 0;
    if (signbit(value)) text[length++] = '-';
    text[length++] = digits[--count];
    if (precision > 0) {
        text[length++] = '.';
        while (count > 0) text[length++] = digits[--count];
    }
    text[length++] = upper ? 'E' : 'e';
    text[length++] = exponent < 0 ? '-' : '+';
    const int32_t shown = exponent < 0 ? -exponent : exponent;
    text[length++] = static_cast<char>('0' + shown / 10);
    text[length++] = static_cast<char>('0' + shown % 10);
    return putCut(out, capacity, text, length);
}

// The decimal point the C library's conversions use in this thread's locale
// ("." in the C locale, "," in many others), found by formatting one half.
int32_t localeDecimalPoint(char *point, int32_t capacity) {
    char probe[32];
    const int n = snprintf(probe, sizeof(probe), "%.1f", 0.5);  // "0" point "5"
    const int32_t length = n - 2;
    if (length < 1 || length >= capacity || probe[0] != '0' || probe[n - 1] != '5') {
        point[0] = '.';
        point[1] = '\0';
        return 1;
    }
    memcpy(point, probe + 1, static_cast<size_t>(length));
    point[length] = '\0';
    return length;
}

// True when text holds only what "%f" and "%e" write in the C locale: digits,
// signs, the point, the exponent's e and the letters of inf and nan.
bool inCLocaleForm(const char *text, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' ||
              c == 'i' || c == 'n' || c == 'f' || c == 'a'))
            return false;
    }
    return true;
}

// A number of the C locale at digits (decimal, or hexadecimal without its
// "0x"): digits with one optional point, then an exponent ('e', or 'p' for
// hexadecimal) when digits follow it. Converted by strtod with the locale's
// point; a result beyond the double range is 0 or infinity, as strtod gives
// it. Returns the end of the number, or digits when there is none.
const char *convertDecimal(const char *digits, bool hex, double *value) {
    const int base = hex ? 16 : 10;
    const char *p = digits;
    const char *point = nullptr;
    bool anyDigit = false;
    for (;; ++p) {
        if (digitValue(*p) < base) {
            anyDigit = true;
        } else if (*p == '.' && point == nullptr) {
            point = p;
        } else {
            break;
        }
    }
    if (!anyDigit) return digits;
    if (lower(*p) == (hex ? 'p' : 'e')) {
        const char *q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (digitValue(*q) < 10) {
            while (digitValue(*q) < 10) ++q;
            p = q;
        }
    }
    // Lines are far shorter than this; a longer number is read up to here.
    char copy[512];
    char localPoint[16];
    const int32_t pointLength = localeDecimalPoint(localPoint, sizeof(localPoint));
    int32_t n = 0;
    if (hex) {
        copy[n++] = '0';
        copy[n++] = 'x';
    }
    for (const char *q = digits; q < p && n < static_cast<int32_t>(sizeof(copy)) - pointLength - 1;
         ++q) {
        if (q == point) {
            memcpy(copy + n, localPoint, static_cast<size_t>(pointLength));
            n += pointLength;
        } else {
            copy[n++] = *q;
        }
    }
    copy[n] = '\0';
    const int savedErrno = errno;
    errno = 0;
    char *stop = nullptr;
    *value = strtod(copy, &stop);
    errno = savedErrno;
    return stop == copy + n ? p : digits + (stop - copy) - (hex ? 2 : 0);
}

}  // namespace

int32_t fixedFromDecimalText(char *out, int32_t capacity, const char *text, int32_t precision) {
    if (capacity <= 0 || precision < 0 || precision > kShortFixedPrecision) return -1;
    bool negative = false;
    const char *p = skipSpaceAndSign(text, &negative);
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return -1;
    const char *whole = p;
    while (*p >= '0' && *p <= '9') ++p;
    const char *const wholeEnd = p;
    const char *fraction = p;
    const char *fractionEnd = p;
    if (*p == '.') {
        fraction = ++p;
        while (*p >= '0' && *p <= '9') ++p;
        fractionEnd = p;
        // "5." is not a plain decimal to the conversion.
        if (fractionEnd == fraction) return -1;
    }
    if (wholeEnd == whole && fractionEnd == fraction) return -1;
    // An e may begin an exponent: the double's way reads it.
    if (*p == 'e' || *p == 'E') return -1;
    while (whole < wholeEnd - 1 && *whole == '0') ++whole;
    const int32_t wholeDigits = static_cast<int32_t>(wholeEnd - whole);
    const int32_t fractionDigits = static_cast<int32_t>(fractionEnd - fraction);
    // Up to 15 digits the decimal times 10^digits stays below 2^52: the
    // double is within half a unit in its last place, less than one unit of
    // the decimal's last digit, so it rounds as the decimal does.
    constexpr int32_t kMostDigits = 15;
    const int32_t kept = fractionDigits > precision ? fractionDigits : precision;
    if (wholeDigits + kept > kMostDigits) return -1;

    // The digits kept, whole part first, and whether the dropped ones round up.
    char digits[kMostDigits + 2];
    int32_t count = 0;
    if (wholeDigits == 0) digits[count++] = '0';
    for (const char *q = whole; q < wholeEnd; ++q) digits[count++] = *q;
    const int32_t point = count;
    for (int32_t i = 0; i < precision; ++i) digits[count++] = i < fractionDigits ? fraction[i] : '0';
    if (fractionDigits > precision) {
        const char first = fraction[precision];
        bool rest = false;
        for (const char *q = fraction + precision + 1; q < fractionEnd; ++q) rest = rest || *q != '0';
        // Exactly one half: the double's side of it decides.
        if (first == '5' && !rest) return -1;
        if (first > '5' || (first == '5' && rest)) {
            int32_t i = count - 1;
            for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
            if (i < 0) return -1;  // a carry into a new first digit
            ++digits[i];
        }
    }

    char textOut[kMostDigits + 4];
    int32_t length = 0;
    if (negative) textOut[length++] = '-';
    for (int32_t i = 0; i < point; ++i) textOut[length++] = digits[i];
    if (precision > 0) {
        textOut[length++] = '.';
        for (int32_t i = point; i < count; ++i) textOut[length++] = digits[i];
    }
    return putCut(out, capacity, textOut, length);
}

int32_t decimalToInt(const char *text, const char **end) {
    bool negative = false;
    const char *p = skipSpaceAndSign(text, &negative);
    return parseDigits(p, end, 10, negative, text);
}

int32_t integerToInt(const char *text, const char **end) {
    bool negative = false;
    const char *p = skipSpaceAndSign(text, &negative);
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16)
        return parseDigits(p + 2, end, 16, negative, text);
    if (p[0] == '0') return parseDigits(p, end, 8, negative, text);
    return parseDigits(p, end, 10, negative, text);
}

double decimalToDouble(const char *text, const char **end) {
    bool negative = false;
    const char *p = skipSpaceAndSign(text, &negative);
    double value = 0;
    const char *stop = p;
    if (plainDecimal(p, &value, &stop)) {
        if (end != nullptr) *end = stop;
        return negative ? -value : value;
    }
    if (startsWithWord(p, "inf")) {
        value = HUGE_VAL;
        stop = p + (startsWithWord(p, "infinity") ? 8 : 3);
    } else if (startsWithWord(p, "nan")) {
        value = NAN;
        stop = p + 3;
        if (*stop == '(') {
            const char *q = stop + 1;
            while (digitValue(*q) < 36 || *q == '_') ++q;
            if (*q == ')') stop = q + 1;
        }
    } else {
        bool hex = false;
        const char *digits = p;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
            (digitValue(p[2]) < 16 || (p[2] == '.' && digitValue(p[3]) < 16))) {
            hex = true;
            digits = p + 2;
        }
        stop = convertDecimal(digits, hex, &value);
        if (stop == digits) {
            if (end != nullptr) *end = text;
            return 0;
        }
    }
    if (end != nullptr) *end = stop;
    return negative ? -value : value;
}

int32_t formatDouble(char *out, int32_t capacity, double value, char conversion,
                     int32_t precision) {
    if (capacity <= 0) return 0;
    if (precision < 0) precision = 6;
    if (conversion == 'f' && precision <= kShortFixedPrecision && isfinite(value)) {
        const int32_t written = shortFixed(out, capacity, value, precision);
        if (written >= 0) return written;
    }
    if ((conversion == 'e' || conversion == 'E') && precision <= kShortScientificPrecision) {
        const int32_t written =
            shortScientific(out, capacity, value, precision, conversion == 'E');
        if (written >= 0) return written;
    }
    // Beyond these precisions every further digit of a double's exact
    // expansion is 0, so formatting with the cap and padding with zeros gives
    // the same characters as the full precision would.
    const bool fixed = conversion == 'f';
    const int32_t cap = fixed ? 1100 : 800;
    const int32_t used = precision > cap ? cap : precision;
    char work[1500];
    const int n = snprintf(work, sizeof(work), fixed ? "%.*f" : "%.*e", used, value);
    int32_t length = n > 0 && n < static_cast<int>(sizeof(work)) ? n : 0;
    work[length] = '\0';
    // Back to the C locale's point. A text of nothing but the C locale's
    // characters has its point already (or none to change): no locale writes
    // its point with these.
    char localPoint[16];
    const int32_t pointLength =
        inCLocaleForm(work, length) ? 0 : localeDecimalPoint(localPoint, sizeof(localPoint));
    if (char *at = length > 0 && pointLength > 0 ? strstr(work, localPoint) : nullptr) {
        *at = '.';
        memmove(at + 1, at + pointLength,
                static_cast<size_t>(work + length - (at + pointLength)) + 1);
        length -= pointLength - 1;
    }
    if (conversion == 'E') {
        for (int32_t i = 0; i < length; ++i) {
            if (work[i] >= 'a' && work[i] <= 'z') work[i] = static_cast<char>(work[i] - 32);
        }
    }
    int32_t written = 0;
    for (; written < length && written < capacity - 1; ++written) out[written] = work[written];
    if (fixed && precision > used && isfinite(value)) {
        for (int32_t i = used; i < precision && written < capacity - 1; ++i) out[written++] = '0';
    }
    out[written] = '\0';
    return written;
}

int32_t formatInt(char *out, int32_t capacity, int32_t value, int32_t minimumDigits) {
    char work[48];
    const int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    int32_t n = lowDigitsFirst(static_cast<uint64_t>(magnitude), work);
    while (n < minimumDigits && n < 40) work[n++] = '0';
    if (value < 0) work[n++] = '-';
    int32_t written = 0;
    while (n > 0 && written < capacity - 1) out[written++] = work[--n];
    if (capacity > 0) out[written] = '\0';
    return written;
}

// The decimal value of the text from p up to the first stop character (stop
// or alsoStop), the end of the text or limit (null: no limit), as the
// standard conversion reads it; *next is left on the character that stopped
// the text. Only the text's first 31 characters are converted: digits beyond
// them cannot change a value that already saturates.
int32_t decimalUpTo(const char *p, const char *limit, char stop, char alsoStop, const char **next) {
    const char *end = p;
    while ((limit == nullptr || end < limit) && *end != '\0' && *end != stop && *end != alsoStop)
        ++end;
    *next = end;
    constexpr int32_t kConverted = 31;
    const char *const last = end - p > kConverted ? p + kConverted : end;
    while (p < last && isCSpace(*p)) ++p;
    bool negative = false;
    if (p < last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    for (; p < last && *p >= '0' && *p <= '9'; ++p)
        if (value <= int64_t{INT32_MAX} + 1) value = value * 10 + (*p - '0');
    return clampToInt32(negative ? -value : value);
}


}  // namespace zq
