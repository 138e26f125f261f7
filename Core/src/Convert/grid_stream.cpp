// Rows in order from the cell records, with a bounded look-ahead.
#include "grid_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "text_utils.h"

namespace zqconvert {

using zqhost::RecordView;
using zqhost::RecordKind;

namespace {

// A held cell's share of the memory budget: its text and its bookkeeping.
constexpr int64_t kCellOverhead = 64;

}  // namespace

void SheetLayout::begin(const zqhost::SheetInfo &info, const zqhost::SheetTitles &sheetTitles) {
    grid = zqhost::Grid{};
    grid.info = info;
    titles = sheetTitles;
    lastTitleRow = 0;
    extracted.clear();
}

void SheetLayout::add(const RecordView &record, const std::string &extractedTo, bool keepExtents) {
    switch (record.kind()) {
        case RecordKind::Header:
            grid.add(record);
            grid.finish(titles);
            for (int32_t row : titles.rows)
                if (row >= 1 && row <= record.header().lastRow) lastTitleRow = row;
            break;
        case RecordKind::Rows:
        case RecordKind::Columns:
            if (keepExtents || record.extent().hidden()) grid.add(record);
            break;
        case RecordKind::Object:
            grid.add(record);
            grid.objects.back().bytes.reset();
            extracted.push_back(extractedTo);
            break;
        case RecordKind::Option:
        case RecordKind::Cell:
            grid.add(record);
            break;
    }
}

GridStreamSink::~GridStreamSink() {
    if (spool_ != nullptr) std::fclose(spool_);
}

void GridStreamSink::document(const DocumentData &document) { document_ = &document; }

void GridStreamSink::beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) {
    sheet_.begin(info, titles);
    held_.clear();
    live_ = HeldRow{};
    if (spool_ != nullptr) std::fclose(spool_);
    spool_ = nullptr;
    spoolRow_ = HeldRow{};
    spooledUpTo_ = 0;
    spoolError_.clear();
    heldBytes_ = 0;
    ahead_.clear();
    handedUpTo_ = 0;
    titlesIn_ = true;
    laidOut_ = false;
    aheadBytes_ = 0;
    lateCells_ = 0;
    firstLate_.clear();
}

void GridStreamSink::record(const RecordView &record, const std::string &extracted) {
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

void HeldCells::add(int32_t column, zqhost::HorizontalAlignment horizontal,
                    std::string_view bytes) {
    if (count_ == cells_.size()) cells_.emplace_back();
    HeldCell &cell = cells_[count_++];
    cell.column = column;
    cell.horizontal = horizontal;
    assignUtf8(bytes, &cell.text);
}

void HeldCells::put(size_t place, int32_t column, zqhost::HorizontalAlignment horizontal,
                    std::string_view bytes) {
    if (place < count_ && cells_[place].column == column) {
        cells_[place].horizontal = horizontal;
        assignUtf8(bytes, &cells_[place].text);
        return;
    }
    add(column, horizontal, bytes);
    std::rotate(cells_.begin() + static_cast<std::ptrdiff_t>(place),
                cells_.begin() + static_cast<std::ptrdiff_t>(count_ - 1),
                cells_.begin() + static_cast<std::ptrdiff_t>(count_));
}

void HeldCells::sortByColumn() {
    // Rows are short and mostly in order: an insertion sort, stable, with
    // swaps that keep every text's room.
    bool ordered = true;
    for (size_t i = 1; i < count_; ++i) {
        for (size_t k = i; k > 0 && cells_[k - 1].column > cells_[k].column; --k) {
            std::swap(cells_[k - 1], cells_[k]);
            ordered = false;
        }
        if (cells_[i - 1].column == cells_[i].column) ordered = false;
    }
    if (ordered) return;
    size_t out = 0;
    for (size_t in = 0; in < count_; ++in) {
        if (out > 0 && cells_[out - 1].column == cells_[in].column)
            std::swap(cells_[out - 1], cells_[in]);
        else if (out++ != in)
            std::swap(cells_[out - 1], cells_[in]);
    }
    count_ = out;
}

void GridStreamSink::add(const zqhost::CellView &cell) {
    const std::string_view text = *cell.text;
    if (spool_ != nullptr) {
        if (cell.row > sheet_.lastTitleRow) {
            unspool();
        } else {
            spoolCell(cell);
            return;
        }
    }
    if (laidOut_ && titlesIn_ && held_.empty() && cell.row > handedUpTo_ && cell.row >= live_.row) {
        if (cell.row > live_.row) {
            if (!live_.cells.empty()) hand(live_);
            live_.row = cell.row;
        }
        live_.cells.add(cell.column, cell.horizontal(), text);
        return;
    }
    if (cell.row <= handedUpTo_ && !laidOut_) {
        // Out of order, but its row is still in the look-ahead.
        auto at = std::lower_bound(ahead_.begin(), ahead_.end(), cell.row,
                                   [](const HeldRow &row, int32_t n) { return row.row < n; });
        if (at == ahead_.end() || at->row != cell.row) {
            at = ahead_.insert(at, HeldRow{});
            at->row = cell.row;
        }
        aheadBytes_ += kCellOverhead + static_cast<int64_t>(text.size());
        const HeldCell *place =
            std::lower_bound(at->cells.begin(), at->cells.end(), cell.column,
                             [](const HeldCell &c, int32_t n) { return c.column < n; });
        at->cells.put(static_cast<size_t>(place - at->cells.begin()), cell.column,
                      cell.horizontal(), text);
        return;
    }
    if (cell.row <= handedUpTo_) {
        if (lateCells_++ == 0)
            firstLate_ = zqhost::cellAddress(cell.column, cell.row) + " after row " +
                         std::to_string(handedUpTo_);
        return;
    }
    holdLive();
    // Past the last title row's cells, every title row is in.
    if (!titlesIn_ && cell.row > sheet_.lastTitleRow) titlesIn_ = true;
    if (titlesIn_) release(cell.row);
    HeldRow &row = held_[cell.row];
    row.row = cell.row;
    row.cells.add(cell.column, cell.horizontal(), text);
    if (!titlesIn_) {
        heldBytes_ += kCellOverhead + static_cast<int64_t>(text.size());
        const bool over = heldBytes_ > mostHeldBytes_ ||
                          ((held_.size() & 63) == 0 && !document_->budget.allows(heldBytes_));
        if (over) startSpool();
    }
}

// The rows held above the last title row go to a temporary file, in order,
// and the later ones after them; the title rows stay in memory.
void GridStreamSink::startSpool() {
    spool_ = std::tmpfile();
    if (spool_ == nullptr) {
        spoolError_ = std::strerror(errno);
        mostHeldBytes_ = INT64_MAX;  // hold them after all
        return;
    }
    // The last row may have more cells to come: it stays the row being spooled.
    spoolRow_ = HeldRow{};
    if (!held_.empty() && held_.rbegin()->first > sheet_.grid.titleRows) {
        std::swap(spoolRow_, held_.rbegin()->second);
        held_.erase(std::prev(held_.end()));
    }
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->first <= sheet_.grid.titleRows) {
            ++it;
            continue;
        }
        it->second.cells.sortByColumn();
        writeSpooled(it->second);
        it = held_.erase(it);
    }
}

void GridStreamSink::spoolCell(const zqhost::CellView &cell) {
    if (cell.row <= sheet_.grid.titleRows) {
        HeldRow &row = held_[cell.row];
        row.row = cell.row;
        row.cells.add(cell.column, cell.horizontal(), *cell.text);
        return;
    }
    if (cell.row < spoolRow_.row || cell.row <= spooledUpTo_) {
        if (lateCells_++ == 0)
            firstLate_ = zqhost::cellAddress(cell.column, cell.row) + " after row " +
                         std::to_string(std::max(spoolRow_.row, spooledUpTo_));
        return;
    }
    if (cell.row > spoolRow_.row) {
        if (!spoolRow_.cells.empty()) {
            spoolRow_.cells.sortByColumn();
            writeSpooled(spoolRow_);
            spoolRow_.cells.clear();
        }
        spoolRow_.row = cell.row;
    }
    spoolRow_.cells.add(cell.column, cell.horizontal(), *cell.text);
}

void GridStreamSink::writeSpooled(const HeldRow &row) {
    const uint32_t count = static_cast<uint32_t>(row.cells.size());
    bool ok = std::fwrite(&row.row, sizeof row.row, 1, spool_) == 1 &&
              std::fwrite(&count, sizeof count, 1, spool_) == 1;
    for (const HeldCell &cell : row.cells) {
        const uint8_t horizontal = static_cast<uint8_t>(cell.horizontal);
        const uint32_t length = static_cast<uint32_t>(cell.text.size());
        ok = ok && std::fwrite(&cell.column, sizeof cell.column, 1, spool_) == 1 &&
             std::fwrite(&horizontal, 1, 1, spool_) == 1 &&
             std::fwrite(&length, sizeof length, 1, spool_) == 1 &&
             std::fwrite(cell.text.data(), 1, length, spool_) == length;
    }
    if (!ok && spoolError_.empty()) spoolError_ = std::strerror(errno);
    spooledUpTo_ = row.row;
}

// Every title row is in: they go first, then the spooled rows.
void GridStreamSink::unspool() {
    if (!spoolRow_.cells.empty()) {
        spoolRow_.cells.sortByColumn();
        writeSpooled(spoolRow_);
    }
    titlesIn_ = true;
    release(INT64_MAX);
    std::rewind(spool_);
    HeldRow row;
    std::string text;
    for (int32_t number; std::fread(&number, sizeof number, 1, spool_) == 1;) {
        uint32_t count = 0;
        if (std::fread(&count, sizeof count, 1, spool_) != 1) break;
        row.row = number;
        row.cells.clear();
        for (uint32_t i = 0; i < count; ++i) {
            int32_t column = 0;
            uint8_t horizontal = 0;
            uint32_t length = 0;
            if (std::fread(&column, sizeof column, 1, spool_) != 1 ||
                std::fread(&horizontal, 1, 1, spool_) != 1 ||
                std::fread(&length, sizeof length, 1, spool_) != 1)
                break;
            text.resize(length);
            if (std::fread(text.data(), 1, length, spool_) != length) break;
            row.cells.add(column, static_cast<zqhost::HorizontalAlignment>(horizontal), text);
        }
        hand(row);
    }
    std::fclose(spool_);
    spool_ = nullptr;
    spoolRow_ = HeldRow{};
    if (!spoolError_.empty())
        errors.push_back("sheet \"" + sheet_.grid.info.name +
                         "\": the rows held for its title rows could not be kept in a temporary "
                         "file (" +
                         spoolError_ + "); some are missing");
}

// A cell for an earlier row than the live one: the live row waits among the
// held ones.
void GridStreamSink::holdLive() {
    if (live_.cells.empty()) return;
    std::swap(held_[live_.row], live_);
    live_ = HeldRow{};
}

void GridStreamSink::release(int64_t below) {
    while (!held_.empty() && held_.begin()->first < below) {
        auto first = held_.begin();
        hand(first->second);
        held_.erase(first);
    }
}

void GridStreamSink::hand(HeldRow &row) {
    row.cells.sortByColumn();
    handedUpTo_ = row.row;
    if (laidOut_) {
        this->row(row);
        row.cells.clear();
        return;
    }
    for (const HeldCell &cell : row.cells)
        aheadBytes_ += kCellOverhead + static_cast<int64_t>(cell.text.size());
    ahead_.push_back(std::move(row));
    row = HeldRow{};
    const bool full = static_cast<int32_t>(ahead_.size()) >= lookAheadRows_ ||
                      ((ahead_.size() & 63) == 0 && !document_->budget.allows(aheadBytes_));
    if (full) endLookAhead();
}

void GridStreamSink::endLookAhead() {
    laidOut_ = true;
    layout(ahead_, false);
    for (const HeldRow &held : ahead_) row(held);
    firstRowsWritten();
    ahead_.clear();
    ahead_.shrink_to_fit();
}

void GridStreamSink::error(const zqhost::Error &error) { sheet_.grid.add(error); }

void GridStreamSink::endSheet() {
    if (spool_ != nullptr) unspool();
    release(INT64_MAX);
    if (!live_.cells.empty()) hand(live_);
    if (!laidOut_) {
        laidOut_ = true;
        layout(ahead_, true);
        for (const HeldRow &held : ahead_) row(held);
        ahead_.clear();
    }
    finishSheet();
}

}  // namespace zqconvert
