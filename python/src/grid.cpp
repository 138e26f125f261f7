// Placing a sheet's cells: a later cell line at a place replaces an earlier
// one (a title remap can move one onto another), and format-only cells add no
// text, as in the tool's grid.
#include "grid.h"

#include <algorithm>

#include "values.h"

namespace py = pybind11;

namespace zqpy {

void GridBuilder::add(const zqhost::Record &record) {
    switch (record.kind()) {
        case zqhost::RecordKind::Rows:
        case zqhost::RecordKind::Columns: {
            const zqhost::Extent &extent = record.extent();
            if (extent.hidden())
                (record.kind() == zqhost::RecordKind::Rows ? hiddenRows_ : hiddenColumns_)
                    .emplace_back(extent.first, extent.last);
            break;
        }
        case zqhost::RecordKind::Cell: {
            const zqhost::Cell &cell = record.cell();
            if (cell.formatOnly() || cell.row < 1 || cell.column < 1) break;
            Entry entry{cell.row, cell.column, static_cast<uint32_t>(arena_.size()), 0,
                        cell.text.has_value()};
            if (cell.text) {
                entry.size = static_cast<uint32_t>(cell.text->size());
                arena_ += *cell.text;
            }
            entries_.push_back(entry);
            break;
        }
        default:
            break;
    }
}

namespace {

// Numbers 1..count without those in ranges (when dropping them); slot[n] is
// n's position in the result, or -1.
std::vector<int32_t> keptNumbers(int32_t count, bool dropHidden,
                                 const std::vector<std::pair<int32_t, int32_t>> &ranges,
                                 std::vector<int32_t> *slot) {
    slot->assign(static_cast<size_t>(count) + 1, 0);
    if (dropHidden)
        for (const auto &range : ranges)
            for (int32_t n = std::max(range.first, 1); n <= std::min(range.second, count); ++n)
                (*slot)[static_cast<size_t>(n)] = -1;
    std::vector<int32_t> kept;
    for (int32_t n = 1; n <= count; ++n) {
        if ((*slot)[static_cast<size_t>(n)] < 0) continue;
        (*slot)[static_cast<size_t>(n)] = static_cast<int32_t>(kept.size());
        kept.push_back(n);
    }
    return kept;
}

}  // namespace

void GridBuilder::finish(bool hidden) {
    // Stable counting sort by row, then a stable sort by column within each
    // row (cell lines usually come in order, so that sort has little to do).
    int32_t maxRow = 0;
    for (const Entry &e : entries_) maxRow = std::max(maxRow, e.row);
    std::vector<uint32_t> start(static_cast<size_t>(maxRow) + 2, 0);
    for (const Entry &e : entries_) ++start[static_cast<size_t>(e.row) + 1];
    for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    std::vector<uint32_t> order(entries_.size());
    {
        std::vector<uint32_t> next(start.begin(), start.end() - 1);
        for (uint32_t i = 0; i < entries_.size(); ++i)
            order[next[static_cast<size_t>(entries_[i].row)]++] = i;
    }
    const auto byColumn = [&](uint32_t a, uint32_t b) {
        return entries_[a].column < entries_[b].column;
    };
    for (size_t r = 1; r + 1 < start.size(); ++r) {
        auto first = order.begin() + start[r], last = order.begin() + start[r + 1];
        if (!std::is_sorted(first, last, byColumn)) std::stable_sort(first, last, byColumn);
    }

    // The last entry of each place wins; the grid reaches the last text.
    std::vector<uint32_t> winners;
    int32_t textRows = 0, textColumns = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const Entry &e = entries_[order[i]];
        if (i + 1 < order.size()) {
            const Entry &after = entries_[order[i + 1]];
            if (after.row == e.row && after.column == e.column) continue;
        }
        if (!e.hasText) continue;
        winners.push_back(order[i]);
        textRows = std::max(textRows, e.row);
        textColumns = std::max(textColumns, e.column);
    }

    std::vector<int32_t> rowSlot, columnSlot;
    rows_ = keptNumbers(textRows, !hidden, hiddenRows_, &rowSlot);
    columns_ = keptNumbers(textColumns, !hidden, hiddenColumns_, &columnSlot);
    placed_.clear();
    placed_.reserve(winners.size());
    for (uint32_t index : winners) {
        const Entry &e = entries_[index];
        const int32_t r = rowSlot[static_cast<size_t>(e.row)];
        const int32_t c = columnSlot[static_cast<size_t>(e.column)];
        if (r < 0 || c < 0) continue;
        placed_.push_back(Placed{static_cast<uint32_t>(r), static_cast<uint32_t>(c), index});
    }
    entries_.shrink_to_fit();
}

namespace {

py::list numbers(const std::vector<int32_t> &values) {
    py::list out(values.size());
    for (size_t i = 0; i < values.size(); ++i) out[i] = py::int_(values[i]);
    return out;
}

// The cyclic collector paused while the lists are built: they hold only
// strings, and a collection every few hundred new lists would walk all the
// lists made so far, again and again.
class CollectorPause {
  public:
#if PY_VERSION_HEX >= 0x030A0000
    CollectorPause() : wasEnabled_(PyGC_Disable()) {}
    ~CollectorPause() {
        if (wasEnabled_) PyGC_Enable();
    }

  private:
    int wasEnabled_;
#endif
};

// count lists of length each, every item "".
py::list emptyLists(size_t count, size_t length) {
    py::str empty("");
    py::list out(count);
    for (size_t i = 0; i < count; ++i) {
        PyObject *list = PyList_New(static_cast<Py_ssize_t>(length));
        if (list == nullptr) throw py::error_already_set();
        for (size_t k = 0; k < length; ++k) {
            Py_INCREF(empty.ptr());
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), empty.ptr());
        }
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), list);
    }
    return out;
}

}  // namespace

py::list GridBuilder::rowNumbers() const { return numbers(rows_); }
py::list GridBuilder::columnNumbers() const { return numbers(columns_); }

py::list GridBuilder::texts(bool byColumns) const {
    CollectorPause pause;
    py::list out = byColumns ? emptyLists(columns_.size(), rows_.size())
                             : emptyLists(rows_.size(), columns_.size());
    for (const Placed &p : placed_) {
        const Entry &e = entries_[p.entry];
        PyObject *list = PyList_GET_ITEM(out.ptr(), byColumns ? p.column : p.row);
        const Py_ssize_t at = byColumns ? p.row : p.column;
        PyObject *old = PyList_GET_ITEM(list, at);
        PyList_SET_ITEM(list, at, newText(arena_.data() + e.offset, e.size));
        Py_DECREF(old);
    }
    return out;
}

}  // namespace zqpy
