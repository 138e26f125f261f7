// The number part of a format code: which of the format's number types a
// cell shows its value in, with which precision and date form.
#include "number_format.h"

#include <string.h>

#include "numbers.h"

namespace zq {

namespace {

constexpr int32_t kMaximumValuePrecision = 9;

// The precision a cell takes from the way its value is written, searched
// from `from` to the end of the line.
int32_t precisionFromValue(const char *from, int32_t type, int32_t explicitPrecision) {
    const char *text = strpbrk(from, ":;.");
    text = text != nullptr ? text + 1 : from + strlen(from);
    while (*text == ' ') ++text;

    // Scientific cells show every character of the value but the first
    // behind the point; the formatting bounds the result.
    if (type == FORMAT_SCIENTIFIC) return static_cast<int32_t>(strlen(text)) - 1;
    if (type == FORMAT_TEXT) return 0;

    int32_t precision = 0;
    const char *p = text;
    while (*p != '\0' && *p != ' ' && *p != '.') ++p;
    if (*p == '.') {
        ++p;
        while (p[precision] != '\0' && p[precision] != ' ') ++precision;
    }
    if (type == FORMAT_PERCENT) precision = precision > 2 ? precision - 2 : 0;
    if (type == FORMAT_GENERAL && explicitPrecision != 0 && explicitPrecision < precision)
        precision = explicitPrecision;
    return precision > kMaximumValuePrecision ? kMaximumValuePrecision : precision;
}

}  // namespace

void decodeNumberPart(const char *code, CodeSource source, const NumberFormat &documentDefault,
                      int32_t *type, int32_t *precision, int32_t *dateForm) {
    *dateForm = 2;
    const char *p = code;
    if (*p == '<') ++p;
    if (*p == '(') ++p;
    while (*p == ' ') ++p;
    if (*p == '\'') {
        *type = FORMAT_TEXT;
        return;
    }

    // Where the precision character stands, for the codes that have one.
    const char *precisionCharacter = nullptr;
    switch (*p) {
        case 'D':
            if (p[1] == 'N') {
                *type = documentDefault.type;
                *precision = documentDefault.precision;
                *dateForm = documentDefault.dateForm;
                break;
            } else {
                const char *next = nullptr;
                const int32_t number = decimalUpTo(p + 1, nullptr, ' ', ' ', &next);
                *type = FORMAT_DATE;
                *dateForm = number == INT32_MAX ? INT32_MAX : number + 1;
                return;
            }
        case 'B':
            *type = FORMAT_BOOLEAN;
            return;
        case 'T':
            *type = static_cast<unsigned char>(p[1]) - 28;
            return;
        case 'G':
            if (p[1] == 'R') {
                *type = FORMAT_BAR;
                return;
            }
            *type = FORMAT_GENERAL;
            precisionCharacter = p + 1;
            break;
        case 'C':
            *type = p[1] == 'O' ? FORMAT_COMMA : FORMAT_CURRENCY;
            precisionCharacter = p[1] == 'O' ? p + 2 : p + 1;
            break;
        case 'F':
            *type = FORMAT_FIXED;
            precisionCharacter = p + 1;
            break;
        case 'P':
            *type = FORMAT_PERCENT;
            precisionCharacter = p + 1;
            break;
        case 'S':
            *type = FORMAT_SCIENTIFIC;
            precisionCharacter = p + 1;
            break;
        default:
            *type = FORMAT_GENERAL;
            *precision = kPrecisionFromValue;
            break;
    }

    int32_t explicitPrecision = 0;
    const char *searchFrom = p;
    if (precisionCharacter != nullptr) {
        const char c = *precisionCharacter;
        if (c == 'f' || c == 'F') {
            *precision = kPrecisionFromValue;
        } else {
            // Any byte counts: its code minus that of '0', so from -48 up to
            // 207; the value formatting keeps such precisions in bounds.
            *precision = static_cast<unsigned char>(c) - '0';
            explicitPrecision = *precision;
        }
        searchFrom = c != '\0' ? precisionCharacter + 1 : precisionCharacter;
    }

    if (*precision != kPrecisionFromValue && *type != FORMAT_GENERAL) return;
    // The attribute table's lines carry no value to measure.
    if (source == CodeSource::AttributeTable) return;
    *precision = precisionFromValue(searchFrom, *type, explicitPrecision);
}

}  // namespace zq
