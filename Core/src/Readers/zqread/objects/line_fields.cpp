// A small scanf-like matcher for the "Object Attrs: " and corner lines; the
// numbers go through the locale-free conversions of text/numbers.h.
#include "line_fields.h"

#include <float.h>
#include <math.h>

#include "../text/numbers.h"

namespace zq {

namespace {

const char *skipSpace(const char *text) {
    while (isCSpace(*text)) ++text;
    return text;
}

// As strtof would round a value beyond the float range: to an infinity.
float toSingle(double value) {
    if (value > FLT_MAX) return HUGE_VALF;
    if (value < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(value);
}

}  // namespace

int32_t scanFields(const char *text, const char *pattern, const FieldTargets &targets) {
    const char *in = text;
    int32_t nextInteger = 0;
    int32_t nextReal = 0;
    int32_t assigned = 0;
    for (const char *p = pattern; *p != '\0'; ++p) {
        if (isCSpace(*p)) {
            in = skipSpace(in);
            continue;
        }
        if (*p != '%') {
            if (*in != *p) return assigned;
            ++in;
            continue;
        }
        ++p;
        const bool assign = *p != '*';
        if (!assign) ++p;
        switch (*p) {
            case 'd': {
                const char *start = skipSpace(in);
                const char *end = start;
                const int32_t value = decimalToInt(start, &end);
                if (end == start) return assigned;
                in = end;
                if (assign) {
                    if (nextInteger >= targets.integerCount) return assigned;
                    *targets.integers[nextInteger++] = value;
                    ++assigned;
                }
                break;
            }
            case 'f': {
                const char *start = skipSpace(in);
                const char *end = start;
                const double value = decimalToDouble(start, &end);
                if (end == start) return assigned;
                in = end;
                if (assign) {
                    if (nextReal >= targets.realCount) return assigned;
                    *targets.reals[nextReal++] = toSingle(value);
                    ++assigned;
                }
                break;
            }
            case 's':
                if (assign) return assigned;
                in = skipSpace(in);
                if (*in == '\0') return assigned;
                while (*in != '\0' && !isCSpace(*in)) ++in;
                break;
            case 'c':
                if (assign || *in == '\0') return assigned;
                ++in;
                break;
            default:
                // Only the conversions above occur in the module's patterns; %s
                // and %c are only ever skipped.
                return assigned;
        }
    }
    return assigned;
}

}  // namespace zq
