// Rows in order from the cell records, with a bounded look-ahead.
#include "grid_stream.h"

#include <algorithm>
#include <cstdint>

#include "text_utils.h"

namespace zqdump {

using zqhost::Record;
using zqhost::RecordKind;

namespace {

// A held cell's share of the memory budget: its text and its bookkeeping.
constexpr int64_t kCellOverhead = 64;

}  // namespace

// Clears what the last sheet left behind. The titles are kept because grid.finish() needs them
// later, when the Header record arrives.
void SheetLayout::begin(const zqhost::SheetInfo &info, const zqhost::SheetTitles &sheetTitles) {
    grid = zqhost::Grid{};
    grid.info = info;
    titles = sheetTitles;
    lastTitleRow = 0;
    extracted.clear();
}

void SheetLayout::add(const Record &record, const std::string &extractedTo, bool keepExtents) {
    switch (record.kind()) {
        case RecordKind::Header:
            grid.add(record);
            grid.finish(titles);
            // The last number within the sheet wins, so lastTitleRow is the lowest title row on
            // the sheet only while titles.rows ascends. Rows 1, 2 and 900 with a lastRow of 500
            // give 2.
            for (int32_t row : titles.rows)
                if (row >= 1 && row <= record.header().lastRow) lastTitleRow = row;
            break;
        case RecordKind::Rows:
        case RecordKind::Columns:
            // GridStreamSink passes keepExtents as false, so of the row and column extents only
            // the hidden ones are held.
            if (keepExtents || record.extent().hidden()) grid.add(record);
            break;
        case RecordKind::Object:
            grid.add(record);
            // The object's bytes are let go once it is in the grid; its entry in extracted goes in
            // at the same step, so both lists share one index.
            grid.objects.back().bytes.reset();
            extracted.push_back(extractedTo);
            break;
        case RecordKind::Option:
        case RecordKind::Cell:
            grid.add(record);
            break;
    }
}

// Only the address is kept: the document must outlive the sheets, as hand() asks its budget.
void GridStreamSink::document(const DocumentData &document) { document_ = &document; }

// titlesIn_ starts true, so rows are held back only after a Header record shows a title row
// further down.
void GridStreamSink::beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) {
    sheet_.begin(info, titles);
    held_.clear();
    ahead_.clear();
    handedUpTo_ = 0;
    titlesIn_ = true;
    laidOut_ = false;
    aheadBytes_ = 0;
    lateCells_ = 0;
    firstLate_.clear();
}

void GridStreamSink::record(const Record &record, const std::string &extracted) {
    if (record.kind() != RecordKind::Cell) {
        sheet_.add(record, extracted, false);
        // Titles that are the sheet's first rows keep their numbers and come
        // first anyway.
        if (record.kind() == RecordKind::Header)
            titlesIn_ = sheet_.lastTitleRow <= sheet_.grid.titleRows;
    } else if (record.cell().text) {
        add(record.cell());
    }
}

void GridStreamSink::add(const zqhost::Cell &cell) {
    // handedUpTo_ moves on before the layout is fixed, so such a cell can still be put in. With
    // rows 1, 2 and 5 in ahead_, a cell of row 3 gets a new row between 2 and 5, which keeps the
    // order the binary search needs.
    if (cell.row <= handedUpTo_ && !laidOut_) {
        // Out of order, but its row is still in the look-ahead.
        auto at = std::lower_bound(ahead_.begin(), ahead_.end(), cell.row,
                                   [](const HeldRow &row, int32_t n) { return row.row < n; });
        if (at == ahead_.end() || at->row != cell.row) at = ahead_.insert(at, HeldRow{cell.row, {}});
        HeldCell held{cell.column, cell.horizontal(), toUtf8(*cell.text)};
        aheadBytes_ += kCellOverhead + static_cast<int64_t>(held.text.size());
        auto place = std::lower_bound(at->cells.begin(), at->cells.end(), cell.column,
                                      [](const HeldCell &c, int32_t n) { return c.column < n; });
        if (place != at->cells.end() && place->column == cell.column)
            *place = std::move(held);
        else
            at->cells.insert(place, std::move(held));
        return;
    }
    // The rows up to here have already gone to row(), so the cell is dropped and counted; only the
    // first is described.
    if (cell.row <= handedUpTo_) {
        if (lateCells_++ == 0)
            firstLate_ = zqhost::cellAddress(cell.column, cell.row) + " after row " +
                         std::to_string(handedUpTo_);
        return;
    }
    // Past the last title row's cells, every title row is in.
    if (!titlesIn_ && cell.row > sheet_.lastTitleRow) titlesIn_ = true;
    // The cell's own row stays held, since more of its cells may follow. With a title row 40 below
    // the leading ones, rows 1 to 40 wait until a cell of row 41 or later comes.
    if (titlesIn_) release(cell.row);
    auto placed = held_.try_emplace(cell.row);
    if (placed.second) std::swap(placed.first->second, spare_);
    placed.first->second.push_back(HeldCell{cell.column, cell.horizontal(), toUtf8(*cell.text)});
}

void GridStreamSink::release(int64_t below) {
    while (!held_.empty() && held_.begin()->first < below) {
        auto first = held_.begin();
        HeldRow row{first->first, std::move(first->second)};
        held_.erase(first);
        hand(std::move(row));
    }
}

void GridStreamSink::hand(HeldRow &&row) {
    const auto before = [](const HeldCell &a, const HeldCell &b) { return a.column < b.column; };
    const auto notAfter = [](const HeldCell &a, const HeldCell &b) { return a.column >= b.column; };
    // Cells mostly come in column order, each place once.
    if (std::adjacent_find(row.cells.begin(), row.cells.end(), notAfter) != row.cells.end()) {
        // The sort must be stable: among equal columns the last to arrive has to stay last.
        // Columns 3, 1, 3 become 1, 3, 3, and the second 3 then overwrites the first.
        std::stable_sort(row.cells.begin(), row.cells.end(), before);
        // A later cell at the same place (a remapped number landing on
        // another cell's) takes its place, as a grid shows it.
        auto out = row.cells.begin();
        for (auto in = row.cells.begin(); in != row.cells.end(); ++in) {
            if (out != row.cells.begin() && (out - 1)->column == in->column)
                *(out - 1) = std::move(*in);
            else if (out++ != in)
                *(out - 1) = std::move(*in);
        }
        row.cells.erase(out, row.cells.end());
    }
    handedUpTo_ = row.row;
    if (laidOut_) {
        this->row(row);
        row.cells.clear();
        spare_ = std::move(row.cells);  // its room serves the next row
        return;
    }
    for (const HeldCell &cell : row.cells)
        aheadBytes_ += kCellOverhead + static_cast<int64_t>(cell.text.size());
    ahead_.push_back(std::move(row));
    // The budget is asked only when the row count is a multiple of 64, the row limit after each
    // row.
    const bool full = static_cast<int32_t>(ahead_.size()) >= lookAheadRows_ ||
                      ((ahead_.size() & 63) == 0 && !document_->budget.allows(aheadBytes_));
    if (full) endLookAhead();
}

void GridStreamSink::endLookAhead() {
    laidOut_ = true;
    layout(ahead_, false);
    for (const HeldRow &held : ahead_) row(held);
    ahead_.clear();
    ahead_.shrink_to_fit();
}

void GridStreamSink::error(const zqhost::Error &error) { sheet_.grid.add(error); }

void GridStreamSink::endSheet() {
    // Hands over every row still held, even those waiting for titles. This may itself end the
    // look-ahead, so laidOut_ is tested only afterwards; a sheet without text still gets its
    // layout() call.
    release(INT64_MAX);
    if (!laidOut_) {
        laidOut_ = true;
        layout(ahead_, true);
        for (const HeldRow &held : ahead_) row(held);
        ahead_.clear();
    }
    finishSheet();
}

}  // namespace zqdump
