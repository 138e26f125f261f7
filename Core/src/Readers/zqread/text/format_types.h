// The number-format types a format code names and the line capacity every
// reader of a cell line shares: facts of the format that the module and the
// host both read cell lines by.
#ifndef ZQREAD_FORMAT_TYPES_H
#define ZQREAD_FORMAT_TYPES_H

#include <stdint.h>

namespace zq {

constexpr int kLineCapacity = 200;      // every line buffer but continuations
constexpr int kLongLineCapacity = 512;  // continuation lines, value text buffers

// Number-format types of a format code.
enum : int32_t {
    FORMAT_TEXT = 0,
    FORMAT_DATE = 1,
    FORMAT_COMMA = 17,
    FORMAT_CURRENCY = 18,
    FORMAT_FIXED = 19,
    FORMAT_TIME12_SECONDS = 20,
    FORMAT_TIME12 = 21,
    FORMAT_TIME24_SECONDS = 22,
    FORMAT_TIME24 = 23,
    FORMAT_BAR = 24,
    FORMAT_GENERAL = 25,
    FORMAT_BOOLEAN = 26,
    FORMAT_PERCENT = 27,
    FORMAT_SCIENTIFIC = 28,
    FORMAT_QUOTED = 29,
};

}  // namespace zq

#endif
