// The stored value of a cell line, read by the host layer beside the
// display text the module made of it.
#ifndef ZQHOST_CELL_VALUE_H
#define ZQHOST_CELL_VALUE_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "Host/line_tap.h"
#include "zqread/host.h"

namespace zqhost {

// The stored value of a cell record the module just made from a cell line
// (the stream standing at position behind what it read for it), whose
// display text is text. A cell without a display text (a hidden one) has no
// value read; a string (whose continuation lines the module read and put the
// stream back behind) stores its display text.
StoredValue readStoredValue(const LineTap &tap, int64_t position,
                            const zq::NumberFormat &documentDefault,
                            const std::optional<std::string_view> &text);

}  // namespace zqhost

#endif
