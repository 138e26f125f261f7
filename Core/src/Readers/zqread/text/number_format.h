// The number part of a format code "(F2,1|...|...)": the number-format type,
// the precision and the date form a cell's value is shown in. A pure
// decoder: the module reads every cell line and the attribute table's first
// line by it, and a host reads a cell line it has seen go by the same way.
#ifndef ZQREAD_NUMBER_FORMAT_H
#define ZQREAD_NUMBER_FORMAT_H

#include <stdint.h>

#include "format_types.h"

namespace zq {

// Where a code stands: a cell line's code measures the precision of its
// value in some forms, an attribute table line has no value to measure.
enum class CodeSource { CellLine, AttributeTable };

// Precision 10 stands for "taken from the value".
constexpr int32_t kPrecisionFromValue = 10;

struct NumberFormat {
    int32_t type;
    int32_t precision;
    int32_t dateForm;
};

// The document's default format (that "DN" names) until an attribute
// table's first line gives one.
constexpr NumberFormat kScanDefaultFormat{FORMAT_GENERAL, kPrecisionFromValue, 0};

// The number part of code (from its "(" or from the start of an attribute
// line; a cell line's code is read on to the end of the line, where its
// value stands). documentDefault is what "DN" stands for. The caller presets
// *precision; codes without a precision character leave it as it was.
void decodeNumberPart(const char *code, CodeSource source, const NumberFormat &documentDefault,
                      int32_t *type, int32_t *precision, int32_t *dateForm);

}  // namespace zq

#endif
