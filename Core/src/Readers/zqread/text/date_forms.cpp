// The date forms and month names.
#include "date_forms.h"

#include "format_types.h"

namespace zq {

// Turns the date form and time type numbers that decodeNumberPart yields into constant table
// entries; both lookups check the range first and return null outside it.
const char *const kMonthNames[13] = {"",        "January",  "February", "March",  "April",
                                     "May",     "June",     "July",     "August", "September",
                                     "October", "November", "December"};
const char *const kMonthAbbreviations[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// Entry i is form i + 2, so order matters: code D4 decodes to form 5 and picks entry 3, "N/D/y".
const char *const kDateForms[kLastDateForm - kFirstDateForm + 1] = {
    "M d, cy", "m D, cy", "D m y", "N/D/y", "D.N.y",  "cy-N-D",  "y-N-D", "cy N D",
    "y N D",   "cyND",    "yND",   "D/N/y", "D.N.cy", "m D, cy", "M cy"};

// By type, from FORMAT_TIME12_SECONDS on.
constexpr TimeForm kTimeForms[] = {{true, true}, {true, false}, {false, true}, {false, false}};
static_assert(FORMAT_TIME24 - FORMAT_TIME12_SECONDS + 1 ==
                  sizeof(kTimeForms) / sizeof(kTimeForms[0]),
              "a form per time type");

}  // namespace

const char *dateFormPattern(int32_t form) {
    // Decoded forms are unbounded: a huge D number saturates at INT32_MAX.
    if (form < kFirstDateForm || form > kLastDateForm) return nullptr;
    return kDateForms[form - kFirstDateForm];
}

const TimeForm *timeForm(int32_t type) {
    if (type < FORMAT_TIME12_SECONDS || type > FORMAT_TIME24) return nullptr;
    // For T2, '2' (50) minus 28 gives type 22, so entry 2: 24-hour with seconds.
    return &kTimeForms[type - FORMAT_TIME12_SECONDS];
}

}  // namespace zq
