// Renumbering that puts title rows (columns) first (text/title_order.h), from
// the sheet's title counts: the title lines of its view block, and the marks
// they left in the flag grid, counted into a table at open.
#include "title_remap.h"

#include "../services/host_services.h"
#include "../text/numbers.h"
#include "../text/title_order.h"

namespace zq {

namespace {

// One axis of the grid: its flag bytes, the title lines counted at open and
// the table built from them.
struct TitleAxis {
    const SheetContext *sheet;
    Axis axis;
    int32_t titleCount;
    int32_t extent;         // flag bytes on the axis; beyond them every flag is 0
    const int32_t *before;  // extent + 1 entries, or null

    TitleAxis(const SheetContext *s, Axis a)
        : sheet(s),
          axis(a),
          titleCount(s->axes[a].titleCount),
          extent(axisFlagExtent(s, a)),
          before(s->axes[a].titlesBefore) {}

    bool isTitle(int64_t i) const {
        if (i < 0 || i >= extent) return false;
        const int32_t n = static_cast<int32_t>(i);
        // The table steps at each title, which spares a look into the row's block.
        if (before != nullptr && n >= 1) return before[n + 1] != before[n];
        return (axisFlags(sheet, axis, n) & FLAG_TITLE) != 0;
    }

    // Title marks on 1 <= i < number.
    int64_t titlesBefore(int64_t number) const {
        if (number <= 1) return 0;
        const int64_t end = number < extent ? number : extent;
        if (before != nullptr) return before[end];
        int64_t k = 0;
        for (int64_t i = 1; i < end; ++i) k += isTitle(i) ? 1 : 0;
        return k;
    }
};

// Numbers outside the grid have no flag byte and count as non-title; so a
// number below 1 moves by titleCount and one beyond the grid by titleCount
// less the marks of the whole axis.
void remap(const TitleAxis &axis, int32_t *number) {
    if (axis.titleCount == 0) return;
    *number =
        sheetOrder(*number, axis.titlesBefore(*number), axis.isTitle(*number), axis.titleCount);
}

// before[n] = title marks on 1 <= i < n, for n = 0 .. extent.
int32_t *buildTable(SheetContext *sheet, const TitleAxis &axis) {
    auto *table = static_cast<int32_t *>(
        allocateArray(sheet->environment, int64_t{axis.extent} + 1, sizeof(int32_t)));
    if (table == nullptr) return nullptr;
    table[0] = 0;
    int32_t k = 0;
    for (int32_t n = 1; n <= axis.extent; ++n) {
        table[n] = k;
        if (axis.isTitle(n)) ++k;
    }
    return table;
}

}  // namespace

void remapTitle(const SheetContext *sheet, Axis axis, int32_t *number) {
    // Every cell comes here twice: a number inside the grid with its table
    // built is looked up straight.
    const AxisState &state = sheet->axes[axis];
    if (state.titleCount == 0) return;
    const int32_t n = *number;
    if (state.titlesBefore != nullptr && n >= 1 && n < axisFlagExtent(sheet, axis)) {
        const int32_t k = state.titlesBefore[n];
        *number = sheetOrder(n, k, state.titlesBefore[n + 1] != k, state.titleCount);
        return;
    }
    remap(TitleAxis(sheet, axis), number);
}

void remapTitleRow(const SheetContext *sheet, int32_t *row) { remapTitle(sheet, AXIS_ROWS, row); }

void remapTitleColumn(const SheetContext *sheet, int32_t *column) {
    remapTitle(sheet, AXIS_COLUMNS, column);
}

bool buildTitleTables(SheetContext *sheet) {
    freeTitleTables(sheet);
    bool built = true;
    for (const Axis axis : kBothAxes) {
        AxisState &state = sheet->axes[axis];
        if (state.titleCount == 0) continue;
        state.titlesBefore = buildTable(sheet, TitleAxis(sheet, axis));
        if (state.titlesBefore == nullptr) built = false;
    }
    return built;
}

void freeTitleTables(SheetContext *sheet) {
    for (AxisState &state : sheet->axes) {
        hostFree(sheet->environment, state.titlesBefore);
        state.titlesBefore = nullptr;
    }
}

}  // namespace zq
