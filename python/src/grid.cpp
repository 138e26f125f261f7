// Placing a sheet's cells: a later cell line at a place replaces an earlier
// one (a title remap can move one onto another), and format-only cells add no
// text, as in the tool's grid.
#include "grid.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "values.h"

namespace py = pybind11;

namespace zqpy {

namespace {

// What a Python object costs, roughly, on a 64-bit build: a list's slot, a
// list's own header, a str's header (its text follows).
constexpr int64_t kSlotBytes = 8, kListBytes = 56, kTextBytes = 49;

// Sorted, merged copies of ranges.
std::vector<std::pair<int32_t, int32_t>> merged(std::vector<std::pair<int32_t, int32_t>> ranges) {
    // With the ranges in order of their starts, a range can only join the last one in out, so one
    // pass is enough.
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int32_t, int32_t>> out;
    // The + 1 below joins neighbours as well as overlaps: 1-3, 4-6 and 9-9 become 1-6 and 9-9.
    for (const auto &range : ranges) {
        if (!out.empty() && range.first <= out.back().second + 1)
            out.back().second = std::max(out.back().second, range.second);
        else
            out.push_back(range);
    }
    return out;
}

// Numbers first..last without those in ranges (when dropping them); slot[n]
// is n's position in the result, or -1.
std::vector<int32_t> keptNumbers(int32_t first, int32_t last, bool dropHidden,
                                 const std::vector<std::pair<int32_t, int32_t>> &ranges,
                                 std::vector<int32_t> *slot) {
    // One slot more than last, so that a sheet number, counted from 1, is its own index. Slot 0
    // stays -1.
    slot->assign(static_cast<size_t>(std::max(last, 0)) + 1, -1);
    std::vector<int32_t> kept;
    // The case of a grid without text, where last is 0. The slots are then all -1.
    if (first < 1 || last < first) return kept;
    // Three passes: mark the span with 0, put hidden numbers back to -1, then number what is left.
    // With 2 to 6 and 3-4 hidden, kept is 2, 5, 6 and slots 2, 5 and 6 hold 0, 1 and 2.
    for (int32_t n = first; n <= last; ++n) (*slot)[static_cast<size_t>(n)] = 0;
    if (dropHidden)
        for (const auto &range : ranges)
            for (int32_t n = std::max(range.first, first); n <= std::min(range.second, last); ++n)
                (*slot)[static_cast<size_t>(n)] = -1;
    for (int32_t n = first; n <= last; ++n) {
        if ((*slot)[static_cast<size_t>(n)] < 0) continue;
        (*slot)[static_cast<size_t>(n)] = static_cast<int32_t>(kept.size());
        kept.push_back(n);
    }
    return kept;
}

// Gives the error back as a value instead of throwing it: read adds it to errors, and checkRoom
// returns it.
zqhost::Error tooLarge(const std::string &what, int64_t cap) {
    return zqhost::Error{zqhost::ErrorKind::OutOfMemory,
                         "out of memory: " + what + " needs more than the limit of " +
                             std::to_string(cap) + " bytes"};
}

}  // namespace

// Only gathers: hidden ranges go to their lists and cells to entries_ in the order they arrive.
// Which cell wins a place is decided in finish, once everything is in.
void GridBuilder::add(const zqhost::RecordView &record) {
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
            const zqhost::CellView &cell = record.cell();
            // Places count from 1, and finish uses them as indexes into its tables, so zero and
            // negative ones must not get in.
            if (cell.formatOnly() || cell.row < 1 || cell.column < 1) break;
            // The offset is taken before the text is appended. An offset is kept and not a
            // pointer, because arena_ may move as it grows. The last field tells a cell with an
            // empty text from one with no text.
            Entry entry{cell.row, cell.column, static_cast<uint32_t>(arena_.size()), 0,
                        cell.text.has_value()};
            if (cell.text) {
                entry.size = static_cast<uint32_t>(cell.text->size());
                arena_ += *cell.text;
                // The smallest row with text so far, 0 meaning none yet. Rows may arrive out of
                // order, so the first one seen is not enough.
                if (firstTextRow_ == 0 || cell.row < firstTextRow_) firstTextRow_ = cell.row;
            }
            entries_.push_back(entry);
            // Grows in step with entries_, so the value of entry i is stored_[i]. In Text mode it
            // stays empty and must not be indexed.
            if (options_.values != ValueMode::Text) stored_.push_back(cell.stored);
            break;
        }
        default:
            break;
    }
}

// Counts capacity and not size, since that is the memory the vectors really take.
int64_t GridBuilder::heldBytes() const {
    return static_cast<int64_t>(arena_.capacity() + entries_.capacity() * sizeof(Entry) +
                                stored_.capacity() * sizeof(zqhost::StoredValue) +
                                placed_.capacity() * sizeof(Placed) +
                                (rows_.capacity() + columns_.capacity()) * sizeof(int32_t));
}

// Whether the rows needed are all in and settled, at the first cell of a
// later row. Title rows come first in sheet order but where the document has
// them, so nothing is settled before the stream is past the last of them.
bool GridBuilder::enough(const zqhost::Sheet &sheet, int32_t row) {
    // A negative rowsNeeded means every row is wanted. Each new highest row is looked at once, so
    // further cells of the same row cost one comparison.
    if (options_.rowsNeeded < 0 || row <= checkedRow_) return false;
    checkedRow_ = row;
    // Done on the first check only, as a negative lastTitleRow_ means the titles have not been
    // looked up. Merging keeps a row from being subtracted twice below: 2-4 and 3-5 hide four
    // rows, not six.
    if (lastTitleRow_ < 0) {
        lastTitleRow_ = 0;
        for (int32_t title : sheet.titles().rows) lastTitleRow_ = std::max(lastTitleRow_, title);
        if (!options_.hidden) hiddenRows_ = merged(std::move(hiddenRows_));
    }
    // Title rows are numbered as in the document, so row is converted before the comparison.
    if (sheet.documentRow(row) <= lastTitleRow_ + kSettleRows) return false;
    const int32_t first = options_.skipEmptyArea ? firstTextRow_ : 1;
    // The kSettleRows rows just before row may still get cells, so they do not count. If row is
    // kSettleRows + 11, the last settled row is 10.
    const int32_t last = row - kSettleRows - 1;  // the last settled row
    if (first == 0 || last < first) return false;
    int64_t kept = static_cast<int64_t>(last) - first + 1;
    if (!options_.hidden)
        for (const auto &range : hiddenRows_) {
            // Each hidden range is cut to the span from first to last. One that lies outside gives
            // from > to and takes nothing off.
            const int32_t from = std::max(range.first, first), to = std::min(range.second, last);
            if (from <= to) kept -= to - from + 1;
        }
    return kept >= options_.rowsNeeded;
}

// Pulls records until the end, the memory cap, the rows needed, or the first error when
// stopAtError is set. Errors are collected, not thrown, and the cells gathered before them stay
// for finish to place.
void GridBuilder::read(zqhost::Sheet &sheet, const zqhost::Document &document) {
    const int64_t cap = options_.maxMemory;
    for (uint32_t pulled = 1;; ++pulled) {
        const zqhost::PullView pull = sheet.nextView();
        if (pull.atEnd()) break;
        if (pull.isError()) {
            errors.push_back(pull.error());
            if (options_.stopAtError) break;
            continue;
        }
        const zqhost::RecordView &record = pull.record();
        // Asked before add, so the cell that shows the rows to be complete is not kept itself.
        if (record.kind() == zqhost::RecordKind::Cell && enough(sheet, record.cell().row)) {
            // Noted on this way out as well as at the end, because checkRoom adds the reader's
            // memory to its estimate later.
            readerBytes_ = document.reading().memoryInUse;
            stoppedEarly = true;
            return;
        }
        add(record);
        // The memory is added up only at every 4096th pull, to keep the cost per record low, so
        // the cap can be passed by what arrives in between. A cap of 0 means none.
        if (cap > 0 && (pulled & 4095) == 0 &&
            document.reading().memoryInUse + heldBytes() > cap) {
            errors.push_back(tooLarge("the sheet's grid", cap));
            break;
        }
    }
    readerBytes_ = document.reading().memoryInUse;
}

// Turns the gathered entries into rows_, columns_ and placed_, from which the list-making methods
// work, so it must run after read and before them. Rows are settled before columns, because the
// width depends on which rows are kept.
void GridBuilder::finish() {
    // Stable counting sort by row, then a stable sort by column within each
    // row (cell lines usually come in order, so that sort has little to do).
    int32_t maxRow = 0;
    for (const Entry &e : entries_) maxRow = std::max(maxRow, e.row);
    std::vector<uint32_t> start(static_cast<size_t>(maxRow) + 2, 0);
    // Counts go one place up, so that after the running sum start[r] is where row r begins in
    // order. Rows 2, 1, 2 give start 0, 0, 1, 3: row 1 takes position 0 and row 2 takes 1 and 2.
    for (const Entry &e : entries_) ++start[static_cast<size_t>(e.row) + 1];
    for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    std::vector<uint32_t> order(entries_.size());
    {
        // A copy that moves on as entries are placed, while start keeps the row bounds for the
        // sort by column. Going through the entries in order of arrival keeps equal rows in that
        // order.
        std::vector<uint32_t> next(start.begin(), start.end() - 1);
        for (uint32_t i = 0; i < entries_.size(); ++i)
            order[next[static_cast<size_t>(entries_[i].row)]++] = i;
    }
    const auto byColumn = [&](uint32_t a, uint32_t b) {
        return entries_[a].column < entries_[b].column;
    };
    // Row r lies from start[r] up to start[r + 1]. The sort has to be stable: cells at one place
    // must stay in order of arrival, or the wrong one would win below.
    for (size_t r = 1; r + 1 < start.size(); ++r) {
        auto first = order.begin() + start[r], last = order.begin() + start[r + 1];
        if (!std::is_sorted(first, last, byColumn)) std::stable_sort(first, last, byColumn);
    }

    // The last entry of each place wins; the grid reaches the last text.
    std::vector<uint32_t> winners;
    int32_t firstRow = 0, lastRow = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const Entry &e = entries_[order[i]];
        if (i + 1 < order.size()) {
            // Cells of one place are neighbours now, so an entry followed by another at the same
            // place has been replaced. Of "a" and then "b" at row 2, column 2, only "b" gets past
            // this test.
            const Entry &after = entries_[order[i + 1]];
            if (after.row == e.row && after.column == e.column) continue;
        }
        // Comes after the test for replacement, so a last cell without text empties its place, and
        // an earlier text there does not come back.
        if (!e.hasText) continue;
        winners.push_back(order[i]);
        // The winners come in row order, so the first of them has the lowest row.
        if (firstRow == 0) firstRow = e.row;
        lastRow = std::max(lastRow, e.row);
    }
    // Swapping with an empty vector gives the memory back, which clear would not.
    std::vector<uint32_t>().swap(order);

    const bool drop = !options_.hidden;
    std::vector<int32_t> rowSlot, columnSlot;
    rows_ = keptNumbers(options_.skipEmptyArea ? firstRow : 1, lastRow, drop, hiddenRows_,
                        &rowSlot);
    // Hidden rows are already gone when they are to be dropped, so rowsNeeded then counts shown
    // rows only.
    if (options_.rowsNeeded >= 0 && static_cast<int64_t>(rows_.size()) > options_.rowsNeeded) {
        // The rows needed, less those at their end that hold no text.
        rows_.resize(static_cast<size_t>(options_.rowsNeeded));
        // With 5 rows needed of 1 to 10 and text in rows 1, 3 and 9, the cut leaves 1 to 5, the
        // last text in them is in row 3, and rows 5 and 4 are taken off again.
        int32_t lastText = 0;
        const int32_t limit = rows_.empty() ? 0 : rows_.back();
        for (uint32_t index : winners) {
            const Entry &e = entries_[index];
            if (e.row <= limit && rowSlot[static_cast<size_t>(e.row)] >= 0)
                lastText = std::max(lastText, e.row);
        }
        while (!rows_.empty() && rows_.back() > lastText) rows_.pop_back();
    }
    // The columns reach from the first to the last text of the rows kept.
    int32_t firstColumn = 0, lastColumn = 0, widest = 0;
    // Taken over all winners, even those in rows not kept, so that any winner's column can index
    // hiddenColumn.
    for (uint32_t index : winners) widest = std::max(widest, entries_[index].column);
    std::vector<bool> hiddenColumn(static_cast<size_t>(widest) + 1, false);
    if (drop)
        for (const auto &range : hiddenColumns_)
            for (int32_t n = std::max(range.first, 1); n <= std::min(range.second, widest); ++n)
                hiddenColumn[static_cast<size_t>(n)] = true;
    // rowSlot still holds positions for rows that were cut off at the end, so the comparison with
    // this row is what keeps their cells out.
    const int32_t lastKeptRow = rows_.empty() ? 0 : rows_.back();
    for (uint32_t index : winners) {
        const Entry &e = entries_[index];
        if (e.row > lastKeptRow || rowSlot[static_cast<size_t>(e.row)] < 0) continue;
        // Text in a dropped column does not widen the grid: with text in columns 1, 3 and a hidden
        // 5, the last column is 3.
        if (hiddenColumn[static_cast<size_t>(e.column)]) continue;
        if (firstColumn == 0 || e.column < firstColumn) firstColumn = e.column;
        lastColumn = std::max(lastColumn, e.column);
    }
    columns_ = keptNumbers(options_.skipEmptyArea ? firstColumn : 1, lastColumn, drop,
                           hiddenColumns_, &columnSlot);
    placed_.clear();
    for (uint32_t index : winners) {
        const Entry &e = entries_[index];
        // The column is compared first because columnSlot ends at lastColumn, and a text in a
        // hidden column may lie beyond it.
        if (e.row > lastKeptRow || e.column > lastColumn) continue;
        const int32_t r = rowSlot[static_cast<size_t>(e.row)];
        const int32_t c = columnSlot[static_cast<size_t>(e.column)];
        if (r < 0 || c < 0) continue;
        // Added in the order of the winners, by row and then by column. The binary search in
        // rows() depends on that order.
        placed_.push_back(Placed{static_cast<uint32_t>(r), static_cast<uint32_t>(c), index});
    }
    // The entries and values stay, as each Placed refers to them by index. Asking for the spare
    // room back lowers what heldBytes counts in checkRoom.
    entries_.shrink_to_fit();
    stored_.shrink_to_fit();
}

// Estimates the memory before any list is made. The caller gives the size, so part of a grid can
// be asked about. No error means there is room, or that there is no cap.
std::optional<zqhost::Error> GridBuilder::checkRoom(size_t rows, size_t columns, bool frame) const {
    const int64_t cap = options_.maxMemory;
    if (cap <= 0) return std::nullopt;
    // A frame holds each value twice for a while: in the lists and in the
    // arrays pandas makes of them.
    const int64_t slots = static_cast<int64_t>(rows) * static_cast<int64_t>(columns);
    // For 1000 rows by 10 columns, lists by row need 80,000 bytes of slots and 56,000 of headers;
    // a frame needs 160,000 and 560. The texts are added below.
    int64_t need = readerBytes_ + heldBytes() + slots * kSlotBytes * (frame ? 2 : 1) +
                   static_cast<int64_t>(frame ? columns : rows) * kListBytes;
    for (const Placed &p : placed_)
        if (p.row < rows && p.column < columns) need += kTextBytes + entries_[p.entry].size;
    if (need <= cap) return std::nullopt;
    return tooLarge("a grid of " + std::to_string(rows) + " rows by " + std::to_string(columns) +
                        " columns (about " + std::to_string(need) + " bytes)",
                    cap);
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
    // PyGC_Disable returns whether the collector was on. A pause inside another one, or in a
    // program that keeps it off, therefore does not turn it on at the end.
    CollectorPause() : wasEnabled_(PyGC_Disable()) {}
    ~CollectorPause() {
        if (wasEnabled_) PyGC_Enable();
    }

  private:
    int wasEnabled_;
#endif
};

// count lists of length each, every item empty.
py::list emptyLists(size_t count, size_t length, PyObject *empty) {
    py::list out(count);
    for (size_t i = 0; i < count; ++i) {
        PyObject *list = PyList_New(static_cast<Py_ssize_t>(length));
        // The lists made so far belong to out, so they are released when this throws.
        if (list == nullptr) throw py::error_already_set();
        for (size_t k = 0; k < length; ++k) {
            // PyList_SET_ITEM takes over a reference without adding one, so each slot needs its
            // own count of the shared item.
            Py_INCREF(empty);
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), empty);
        }
        // Put into out only when all its slots are filled, as a new list starts with null slots.
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), list);
    }
    return out;
}

// Takes over the caller's reference to value. The new item is in its slot before the old one is
// released, so the list never holds a released object.
void put(PyObject *list, Py_ssize_t at, PyObject *value) {
    PyObject *old = PyList_GET_ITEM(list, at);
    PyList_SET_ITEM(list, at, value);
    Py_DECREF(old);
}

}  // namespace

// Gives a new reference, which put takes over. The argument indexes entries_ and stored_, not the
// grid.
PyObject *GridBuilder::valueOf(uint32_t entry) const {
    const Entry &e = entries_[entry];
    // Must come before the lookup below, because stored_ is empty in Text mode.
    if (options_.values == ValueMode::Text) return newText(arena_.data() + e.offset, e.size);
    const zqhost::StoredValue &stored = stored_[entry];
    if (options_.values == ValueMode::Excel && stored.kind == zqhost::ValueKind::Empty) {
        PyObject *empty = filler();
        // filler lends its object without a reference, so one is added here for the caller.
        Py_INCREF(empty);
        return empty;
    }
    // A whole number is an int to pandas' Excel readers, as they give it.
    if (options_.values == ValueMode::Excel && stored.kind == zqhost::ValueKind::Number &&
        std::isfinite(stored.number) && stored.number == std::trunc(stored.number)) {
        // 3.0 becomes 3, while 2.5 goes on to newValue. The test for a finite number comes first
        // because PyLong_FromDouble raises on infinity and NaN.
        PyObject *whole = PyLong_FromDouble(stored.number);
        if (whole == nullptr) throw py::error_already_set();
        return whole;
    }
    // A date's stored day count may carry a fraction of a day, which its
    // display leaves out and a workbook keeps: a workbook reader gives it as
    // the time of day, to the millisecond, and so does this.
    if (options_.values == ValueMode::Excel && stored.kind == zqhost::ValueKind::Date &&
        stored.number != std::floor(stored.number) && stored.year >= 1 && stored.year <= 9999) {
        // floor, not trunc, keeps the fraction positive for negative day counts: -1.25 gives 0.75.
        // That is 64,800,000 milliseconds, or 18:00:00.
        const double fraction = stored.number - std::floor(stored.number);
        const int64_t ms = static_cast<int64_t>(std::nearbyint(fraction * 86400000.0));
        zqhost::StoredValue timed = stored;
        timed.kind = zqhost::ValueKind::DateTime;
        timed.hours = static_cast<int8_t>(ms / 3600000);
        timed.minutes = static_cast<int8_t>(ms / 60000 % 60);
        timed.seconds = static_cast<int8_t>(ms / 1000 % 60);
        // Rounding can fill the day: 0.999999999 gives 86,400,000, which would be hour 24. The
        // copy is then dropped and the value goes on as a plain date. The last argument is the
        // rest below a second, in microseconds.
        if (ms < 86400000) return newValue(timed, {}, true, static_cast<int32_t>(ms % 1000) * 1000);
    }
    return newValue(stored, std::string_view(arena_.data() + e.offset, e.size),
                    options_.values == ValueMode::Excel);
}

// What a place without a cell holds: None in Typed mode, otherwise one shared empty string. The
// reference is borrowed, so callers that store it add their own.
PyObject *GridBuilder::filler() const {
    static PyObject *const empty = PyUnicode_FromStringAndSize("", 0);  // kept for good
    return options_.values == ValueMode::Typed ? Py_None : empty;
}

py::list GridBuilder::rowNumbers() const { return numbers(rows_); }
py::list GridBuilder::columnNumbers() const { return numbers(columns_); }

py::list GridBuilder::rows(size_t first, size_t count, const std::vector<size_t> &columns) const {
    // A start past the end gives an empty list. Cutting first before count keeps the subtraction
    // below from wrapping round.
    first = std::min(first, rows_.size());
    count = std::min(count, rows_.size() - first);
    // The columns are positions in the grid, not sheet numbers. An empty list means all of them,
    // and positions past the end are ignored.
    std::vector<bool> wanted(columns_.size(), columns.empty());
    for (size_t c : columns)
        if (c < wanted.size()) wanted[c] = true;
    CollectorPause pause;
    // Each row has the full width even when few columns are wanted: the others keep the filler, so
    // positions do not shift.
    py::list out = emptyLists(count, columns_.size(), filler());
    const auto below = [](const Placed &p, size_t row) { return p.row < row; };
    // placed_ is in row order, so the first cell wanted is found by halving and the loop stops at
    // the first row past the end.
    auto at = std::lower_bound(placed_.begin(), placed_.end(), first, below);
    for (; at != placed_.end() && at->row < first + count; ++at)
        if (wanted[at->column])
            put(PyList_GET_ITEM(out.ptr(), static_cast<Py_ssize_t>(at->row - first)),
                static_cast<Py_ssize_t>(at->column), valueOf(at->entry));
    return out;
}

// The same placement with row and column changed over: one list for each column, as long as the
// grid has rows.
py::list GridBuilder::columns() const {
    CollectorPause pause;
    py::list out = emptyLists(columns_.size(), rows_.size(), filler());
    for (const Placed &p : placed_)
        put(PyList_GET_ITEM(out.ptr(), p.column), static_cast<Py_ssize_t>(p.row),
            valueOf(p.entry));
    return out;
}

namespace {

// Nanoseconds from 1970 of a date and time, when datetime64[ns] holds it
// (1677-09-22 to 2262-04-11).
bool nanoseconds(const zqhost::StoredValue &v, int64_t *out) {
    // Goes by whole years, so the product in nanoseconds fits in 64 bits. The few days of 1677 and
    // 2262 that would fit are turned away too.
    if (v.year < 1678 || v.year > 2261) return false;
    // The year is taken to begin in March, which puts the leap day at its end. January and
    // February belong to the year before.
    const int64_t y = v.month <= 2 ? v.year - 1 : v.year;
    const int64_t era = y / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (v.month + (v.month > 2 ? -3 : 9)) + 2) / 5 + v.day - 1;
    // For 1 January 1970 the year is 1969, so era 4, year 369 in it and day 306: 584388 + 134685 +
    // 92 - 3 + 306 - 719468 = 0.
    const int64_t days = era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 +
                         dayOfYear - 719468;
    const int64_t seconds = days * 86400 + v.hours * 3600 + v.minutes * 60 + v.seconds;
    *out = seconds * 1000000000;
    return true;
}

// Separate bits, joined with "or" for each column, so a column of one kind equals that kind and a
// mixed one equals none: numbers with booleans give 3.
enum ColumnKind { kNoValue = 0, kNumbers = 1, kBooleans = 2, kDates = 4, kOthers = 8 };

}  // namespace

// One pass finds what each column holds, then an array or list is made for each, and a second pass
// fills them. It reads stored_, so the mode must not be Text.
py::list GridBuilder::typedColumns() const {
    // What each column holds, and how many of its rows hold a value.
    std::vector<int> kinds(columns_.size(), kNoValue);
    std::vector<size_t> filled(columns_.size(), 0);
    for (const Placed &p : placed_) {
        const zqhost::StoredValue &v = stored_[p.entry];
        int64_t unused = 0;
        int kind = kOthers;
        switch (v.kind) {
            case zqhost::ValueKind::Empty:
                // Goes on to the next cell, so an empty value neither changes the column's kind
                // nor counts as filled.
                continue;
            case zqhost::ValueKind::Number:
                kind = kNumbers;
                break;
            case zqhost::ValueKind::Boolean:
                kind = kBooleans;
                break;
            case zqhost::ValueKind::Date:
            case zqhost::ValueKind::DateTime:
                // A single date outside the range of nanoseconds makes the whole column a list of
                // Python objects.
                kind = nanoseconds(v, &unused) ? kDates : kOthers;
                break;
            default:
                break;
        }
        kinds[p.column] |= kind;
        ++filled[p.column];
    }
    const size_t rows = rows_.size();
    py::list out(columns_.size());
    std::vector<py::object> made(columns_.size());
    // Pointers into the arrays kept in made, null where the column has another form. They stay
    // good when an array is moved, as only the handle moves.
    std::vector<double *> numbers(columns_.size(), nullptr);
    std::vector<bool *> booleans(columns_.size(), nullptr);
    std::vector<int64_t *> dates(columns_.size(), nullptr);
    const py::dtype datetimes("datetime64[ns]");
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (kinds[c] == kNumbers) {
            py::array_t<double> array(static_cast<py::ssize_t>(rows));
            numbers[c] = array.mutable_data();
            // NaN marks the rows that get no number, so a column of numbers may have gaps.
            std::fill(numbers[c], numbers[c] + rows, std::nan(""));
            made[c] = std::move(array);
        } else if (kinds[c] == kBooleans && filled[c] == rows) {
            // A bool array has no mark for a missing value, so it is used only when every row
            // holds one. It needs no filling first for the same reason.
            py::array_t<bool> array(static_cast<py::ssize_t>(rows));
            booleans[c] = array.mutable_data();
            made[c] = std::move(array);
        } else if (kinds[c] == kDates) {
            py::array array(datetimes, std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows)});
            dates[c] = static_cast<int64_t *>(array.mutable_data());
            std::fill(dates[c], dates[c] + rows, INT64_MIN);  // NaT
            made[c] = std::move(array);
        }
    }
    {
        CollectorPause pause;
        for (size_t c = 0; c < columns_.size(); ++c) {
            // The rest become lists filled with None: mixed columns, booleans with gaps, dates out
            // of range, and columns without any value.
            if (made[c]) continue;
            PyObject *list = PyList_New(static_cast<Py_ssize_t>(rows));
            if (list == nullptr) throw py::error_already_set();
            for (size_t r = 0; r < rows; ++r) {
                Py_INCREF(Py_None);
                PyList_SET_ITEM(list, static_cast<Py_ssize_t>(r), Py_None);
            }
            made[c] = py::reinterpret_steal<py::object>(list);
        }
        for (const Placed &p : placed_) {
            const zqhost::StoredValue &v = stored_[p.entry];
            if (numbers[p.column] != nullptr) {
                // A cell with an empty value can stand in a column of numbers; it is passed over
                // and its row stays NaN.
                if (v.kind == zqhost::ValueKind::Number) numbers[p.column][p.row] = v.number;
            } else if (booleans[p.column] != nullptr) {
                // Needs no test of the kind, as each cell of such a column was counted as a
                // boolean. The truth value is kept in number.
                booleans[p.column][p.row] = v.number != 0;
            } else if (dates[p.column] != nullptr) {
                // The first pass has shown that each date here fits, so the result of the call
                // need not be looked at. An empty value leaves NaT.
                if (v.kind != zqhost::ValueKind::Empty) nanoseconds(v, &dates[p.column][p.row]);
            } else {
                put(made[p.column].ptr(), static_cast<Py_ssize_t>(p.row), valueOf(p.entry));
            }
        }
    }
    for (size_t c = 0; c < columns_.size(); ++c) out[c] = std::move(made[c]);
    return out;
}

}  // namespace zqpy
