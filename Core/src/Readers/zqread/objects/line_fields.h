// Reads the numbers of the object property lines the way the C scanf family
// reads a pattern, without its locale.
#ifndef ZQREAD_LINE_FIELDS_H
#define ZQREAD_LINE_FIELDS_H

#include <stdint.h>

namespace zq {

// Where the assigned conversions of a pattern go, in pattern order.
struct FieldTargets {
    int32_t *const *integers;  // one per %d
    int32_t integerCount;
    float *const *reals;  // one per %f
    int32_t realCount;
};

// Scans text with pattern as sscanf would: a white-space character of the
// pattern skips any run of white space (also none), another character must
// match itself exactly, %d and %f skip white space and take a number (%f
// accepts what decimalToDouble accepts and is kept in single precision),
// %*s skips white space and one word, %*c takes exactly one character, and
// '*' after '%' converts without assigning. The scan stops at the first
// mismatch or at the end of the text; targets it did not reach keep their
// values. Returns the number of values assigned.
int32_t scanFields(const char *text, const char *pattern, const FieldTargets &targets);

}  // namespace zq

#endif
