// Rows in order from the cell records, with a bounded look-ahead.
#include "grid_stream.h"

#include <algorithm>
#include <cstdint>

#include "text_utils.h"

namespace zqdump {

using zqhost::Record;
using zqhost::RecordKind;

namespace {

bool inRanges(const std::vector<std::pair<int32_t, int32_t>> &ranges, int32_t n) {
    for (const auto &range : ranges)
        if (n >= range.first && n <= range.second) return true;
    return false;
}

// A held cell's share of the memory budget: its text and its bookkeeping.
constexpr int64_t kCellOverhead = 64;

}  // namespace

bool SheetLayout::rowHidden(int32_t row) const { return inRanges(hiddenRows, row); }
bool SheetLayout::columnHidden(int32_t column) const { return inRanges(hiddenColumns, column); }

void GridStreamSink::document(const DocumentData &document) { document_ = &document; }

void GridStreamSink::beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) {
    sheet_ = SheetLayout{};
    sheet_.info = info;
    sheet_.titles = titles;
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
    switch (record.kind()) {
        case RecordKind::Header: {
            const zqhost::SheetHeader &header = record.header();
            sheet_.header = header;
            sheet_.titleRows = sheet_.titles.rowCount(header.lastRow);
            sheet_.titleColumns = sheet_.titles.columnCount(header.lastColumn);
            for (int32_t row : sheet_.titles.rows)
                if (row >= 1 && row <= header.lastRow) sheet_.lastTitleRow = row;
            // Titles that are the sheet's first rows keep their numbers and
            // come first anyway.
            titlesIn_ = sheet_.lastTitleRow <= sheet_.titleRows;
            break;
        }
        case RecordKind::Option:
            break;
        case RecordKind::Rows:
        case RecordKind::Columns: {
            const zqhost::Extent &extent = record.extent();
            if (extent.hidden())
                (record.kind() == RecordKind::Rows ? sheet_.hiddenRows : sheet_.hiddenColumns)
                    .emplace_back(extent.first, extent.last);
            break;
        }
        case RecordKind::Object: {
            zqhost::GraphicObject object = record.object();
            object.bytes.reset();
            sheet_.objects.push_back(std::move(object));
            sheet_.extracted.push_back(extracted);
            break;
        }
        case RecordKind::Cell:
            if (record.cell().text) add(record.cell());
            break;
    }
}

void GridStreamSink::add(const zqhost::Cell &cell) {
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
    if (cell.row <= handedUpTo_) {
        if (lateCells_++ == 0)
            firstLate_ = zqhost::cellAddress(cell.column, cell.row) + " after row " +
                         std::to_string(handedUpTo_);
        return;
    }
    // Past the last title row's cells, every title row is in.
    if (!titlesIn_ && cell.row > sheet_.lastTitleRow) titlesIn_ = true;
    if (titlesIn_) release(cell.row);
    held_[cell.row].push_back(HeldCell{cell.column, cell.horizontal(), toUtf8(*cell.text)});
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
    std::stable_sort(row.cells.begin(), row.cells.end(),
                     [](const HeldCell &a, const HeldCell &b) { return a.column < b.column; });
    // A later cell at the same place (a remapped number landing on another
    // cell's) takes its place, as a grid shows it.
    auto out = row.cells.begin();
    for (auto in = row.cells.begin(); in != row.cells.end(); ++in) {
        if (out != row.cells.begin() && (out - 1)->column == in->column)
            *(out - 1) = std::move(*in);
        else if (out++ != in)
            *(out - 1) = std::move(*in);
    }
    row.cells.erase(out, row.cells.end());
    handedUpTo_ = row.row;
    if (laidOut_) {
        this->row(row);
        return;
    }
    for (const HeldCell &cell : row.cells)
        aheadBytes_ += kCellOverhead + static_cast<int64_t>(cell.text.size());
    ahead_.push_back(std::move(row));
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

void GridStreamSink::error(const zqhost::Error &error) { sheet_.errors.push_back(error); }

void GridStreamSink::endSheet() {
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
