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

// Turns a sheet's cell records into rows in ascending order for a derived writer, with bounded
// memory. record() gives what is not a cell to SheetLayout and cells with text to add(), which
// places each in the live row, the held rows, the look-ahead block or the temporary file. hand()
// passes a finished row on: into the look-ahead until endLookAhead() has called layout(), straight
// to row() after that. handedUpTo_ marks how far rows have gone and decides whether a cell is
// late. document() must come before the cells, whose memory budget is read through it, and
// endSheet() empties what is still held.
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
            // Title rows outside the sheet are passed over: titles 1, 2 and 40 on a sheet whose
            // last row is 30 leave lastTitleRow at 2.
            for (int32_t row : titles.rows)
                if (row >= 1 && row <= record.header().lastRow) lastTitleRow = row;
            break;
        case RecordKind::Rows:
        case RecordKind::Columns:
            if (keepExtents || record.extent().hidden()) grid.add(record);
            break;
        case RecordKind::Object:
            grid.add(record);
            // The grid keeps the object's description without its bytes; the path pushed next has
            // the same index in extracted as the object has in grid.objects.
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

// Only the address is kept, so the document's data must outlive its sheets.
void GridStreamSink::document(const DocumentData &document) { document_ = &document; }

void GridStreamSink::beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) {
    sheet_.begin(info, titles);
    held_.clear();
    live_.row = 0;
    live_.cells.clear();
    // A spool is still open here if the sheet before never reached endSheet(); closing it also
    // removes the temporary file.
    if (spool_ != nullptr) std::fclose(spool_);
    spool_ = nullptr;
    spoolRow_.row = 0;
    spoolRow_.cells.clear();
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

namespace {

// The bytes as UTF-8 at the end of the row's bytes; their place there.
void appendText(std::string_view bytes, ByteRun *to, HeldCell *cell) {
    // The place is an offset, not a pointer, because the run of bytes may move as it grows.
    // Lengths are taken after conversion, which can change the byte count.
    const size_t before = to->size();
    if (isUtf8(bytes))
        to->append(bytes);
    else
        to->append(toUtf8(bytes));
    cell->offset = static_cast<uint32_t>(before);
    cell->length = static_cast<uint32_t>(to->size() - before);
}

}  // namespace

void HeldCells::add(int32_t column, zqhost::HorizontalAlignment horizontal,
                    std::string_view bytes) {
    if (count_ == cells_.size()) cells_.emplace_back();
    // An equal column counts as out of order too, so that sortByColumn() runs and merges the two
    // cells.
    if (count_ > 0 && cells_[count_ - 1].column >= column) inOrder_ = false;
    HeldCell &cell = cells_[count_++];
    cell.column = column;
    cell.horizontal = horizontal;
    appendText(bytes, &bytes_, &cell);
}

// place must be the lower bound of column in a sorted row, or the order is lost. Text that is
// replaced stays in the row's bytes, unused, until the row is cleared.
void HeldCells::put(size_t place, int32_t column, zqhost::HorizontalAlignment horizontal,
                    std::string_view bytes) {
    if (place < count_ && cells_[place].column == column) {
        cells_[place].horizontal = horizontal;
        appendText(bytes, &bytes_, &cells_[place]);
        return;
    }
    add(column, horizontal, bytes);
    // The new cell was added last and is turned into its place: columns 1, 3, 7 with 2 put at
    // place 1 are 1, 3, 7, 2 first and then 1, 2, 3, 7.
    std::rotate(cells_.begin() + static_cast<std::ptrdiff_t>(place),
                cells_.begin() + static_cast<std::ptrdiff_t>(count_ - 1),
                cells_.begin() + static_cast<std::ptrdiff_t>(count_));
}

void HeldCells::sortByColumn() {
    if (inOrder_) return;
    // Rows are short and mostly in order: an insertion sort, stable, with
    // swaps that keep every text's room.
    bool ordered = true;
    for (size_t i = 1; i < count_; ++i) {
        // Strictly greater: cells of one column stay in order of arrival, which the merge below
        // needs to let the later one win.
        for (size_t k = i; k > 0 && cells_[k - 1].column > cells_[k].column; --k) {
            std::swap(cells_[k - 1], cells_[k]);
            ordered = false;
        }
        if (cells_[i - 1].column == cells_[i].column) ordered = false;
    }
    inOrder_ = true;
    if (ordered) return;
    // Columns 2, 2, 5: the second 2 is swapped over the first, 5 moves to place 1, and out ends at
    // 2. Swapped-out cells stay behind count_ as spare slots.
    size_t out = 0;
    for (size_t in = 0; in < count_; ++in) {
        if (out > 0 && cells_[out - 1].column == cells_[in].column)
            std::swap(cells_[out - 1], cells_[in]);
        else if (out++ != in)
            std::swap(cells_[out - 1], cells_[in]);
    }
    count_ = out;
}

// The reference holds only until rows are next added or removed, as either can move them.
HeldRow &HeldRows::at(int32_t row) {
    if (!empty() && back().row == row) return back();
    auto place = std::lower_bound(begin(), end(), row,
                                  [](const HeldRow &held, int32_t n) { return held.row < n; });
    if (place != end() && place->row == row) return *place;
    // Counted from the start of rows_, not from begin(), which skips the rows already handed on;
    // an index also survives the insertion that invalidates place.
    const size_t index = static_cast<size_t>(place - rows_.data());
    if (spare_.empty()) {
        rows_.emplace(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index), std::move(spare_.back()));
        spare_.pop_back();
    }
    HeldRow &made = rows_[index];
    made.row = row;
    // A spare row may still have its old cells, so it is emptied here and not where it is put
    // aside.
    made.cells.clear();
    // Room for as much as the row before it held, rows being alike.
    if (index > first_)
        made.cells.reserve(rows_[index - 1].cells.size(), rows_[index - 1].cells.textBytes());
    return made;
}

void HeldRows::popFront() {
    rows_[first_].cells.clear();
    // The slot stays in front of first_ until no row is held or shrinkTo() finds enough of them to
    // be worth moving the rest.
    if (++first_ == rows_.size()) shrinkTo(first_);
}

void HeldRows::popBack() { shrinkTo(rows_.size() - 1); }

void HeldRows::shrinkTo(size_t end) {
    // The rows dropped (and those handed on at the front) keep their room
    // for later ones, a bounded number of them.
    constexpr size_t kMostSpare = 256;
    for (size_t i = end; i < rows_.size(); ++i)
        if (spare_.size() < kMostSpare) spare_.push_back(std::move(rows_[i]));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(end), rows_.end());
    if (first_ == rows_.size()) {
        for (size_t i = 0; i < first_; ++i)
            if (spare_.size() < kMostSpare) spare_.push_back(std::move(rows_[i]));
        rows_.clear();
        first_ = 0;
    } else if (first_ > 64 && first_ * 2 > rows_.size()) {
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(first_));
        first_ = 0;
    }
}

void GridStreamSink::add(const zqhost::CellView &cell) {
    // The text may lie in field_, so it is good only until the next call of fieldOf; each path
    // below copies it.
    const std::string_view text = fieldOf(cell, &field_);
    if (spool_ != nullptr) {
        // The first cell past the last title row ends the spooling; the cell itself then goes on
        // below like any other.
        if (cell.row > sheet_.lastTitleRow) {
            unspool();
        } else {
            spoolCell(cell, text);
            return;
        }
    }
    // The live row is used only while nothing is held, so a row in held_ can't be overtaken by it.
    if (laidOut_ && titlesIn_ && held_.empty() && cell.row > handedUpTo_ && cell.row >= live_.row) {
        if (cell.row > live_.row) {
            if (!live_.cells.empty()) hand(live_);
            live_.row = cell.row;
        }
        live_.cells.add(cell.column, cell.horizontal(), text);
        return;
    }
    // hand() has sorted these rows, which both binary searches rely on. A row that had no text so
    // far is inserted, so the block can grow past lookAheadRows_ here.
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
    // Only rows before this cell's are handed on; its own may get more cells.
    if (titlesIn_) release(cell.row);
    held_.at(cell.row).cells.add(cell.column, cell.horizontal(), text);
    if (!titlesIn_) {
        heldBytes_ += kCellOverhead + static_cast<int64_t>(text.size());
        // The shared budget is asked only when the number of held rows is a multiple of 64, the
        // sink's own limit at each cell.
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
    spoolRow_.row = 0;
    spoolRow_.cells.clear();
    // A title row is left in held_ even when it is the last one.
    if (!held_.empty() && held_.back().row > sheet_.grid.titleRows) {
        std::swap(spoolRow_, held_.back());
        held_.popBack();
    }
    // dropIf goes through the rows in ascending order, so the file is in row order too and can be
    // read straight through.
    held_.dropIf([this](HeldRow &row) {
        if (row.row <= sheet_.grid.titleRows) return false;
        row.cells.sortByColumn();
        writeSpooled(row);
        return true;
    });
}

void GridStreamSink::spoolCell(const zqhost::CellView &cell, std::string_view text) {
    if (cell.row <= sheet_.grid.titleRows) {
        held_.at(cell.row).cells.add(cell.column, cell.horizontal(), text);
        return;
    }
    // The file is only appended to, so a cell before the row being spooled can't be placed: with
    // row 12 open, one for row 9 is counted as late. spooledUpTo_ covers the time when no row is
    // open.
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
    spoolRow_.cells.add(cell.column, cell.horizontal(), text);
}

// A spooled row: its number, its cell count and the size of what follows
// (each cell's column, alignment and text length, then the texts), written
// with one call and read back with two.
void GridStreamSink::writeSpooled(const HeldRow &row) {
    const auto put = [this](const void *bytes, size_t size) {
        spoolBuffer_.append(static_cast<const char *>(bytes), size);
    };
    spoolBuffer_.clear();
    const uint32_t count = static_cast<uint32_t>(row.cells.size());
    // Written as 0 to keep its place in the head and filled in once the size is known. Two cells
    // with texts of 3 and 5 bytes give 2 * 9 + 8 = 26 after a head of 12.
    uint32_t rest = 0;
    put(&row.row, sizeof row.row);
    put(&count, sizeof count);
    put(&rest, sizeof rest);
    for (const HeldCell &cell : row.cells) {
        const uint8_t horizontal = static_cast<uint8_t>(cell.horizontal);
        put(&cell.column, sizeof cell.column);
        put(&horizontal, 1);
        put(&cell.length, sizeof cell.length);
    }
    for (const HeldCell &cell : row.cells) {
        const std::string_view text = row.cells.text(cell);
        put(text.data(), text.size());
    }
    rest = static_cast<uint32_t>(spoolBuffer_.size() - kSpoolHead);
    std::memcpy(&spoolBuffer_[sizeof row.row + sizeof count], &rest, sizeof rest);
    if (std::fwrite(spoolBuffer_.data(), 1, spoolBuffer_.size(), spool_) != spoolBuffer_.size() &&
        spoolError_.empty())
        spoolError_ = std::strerror(errno);
    spooledUpTo_ = row.row;
}

// Every title row is in: they go first, then the spooled rows.
void GridStreamSink::unspool() {
    // The row being spooled is not in the file yet and must be written before reading starts.
    if (!spoolRow_.cells.empty()) {
        spoolRow_.cells.sortByColumn();
        writeSpooled(spoolRow_);
    }
    titlesIn_ = true;
    // held_ has only title rows now, and their numbers are below all spooled ones, so handing them
    // on first keeps the order.
    release(INT64_MAX);
    // C requires a repositioning between writing to a stream and reading from it.
    std::rewind(spool_);
    HeldRow row;
    // Must match the fields writeSpooled() puts for each cell: column, one byte of alignment,
    // length.
    constexpr size_t kCellHead = sizeof(int32_t) + 1 + sizeof(uint32_t);
    for (char head[kSpoolHead]; std::fread(head, 1, kSpoolHead, spool_) == kSpoolHead;) {
        uint32_t count = 0, rest = 0;
        std::memcpy(&row.row, head, sizeof row.row);
        std::memcpy(&count, head + sizeof row.row, sizeof count);
        std::memcpy(&rest, head + sizeof row.row + sizeof count, sizeof rest);
        spoolBuffer_.resize(rest);
        // A short read or a cell count that can't fit in the row's bytes ends the reading; the
        // product is taken in 64 bits so that it can't wrap.
        if (std::fread(spoolBuffer_.data(), 1, rest, spool_) != rest ||
            uint64_t{count} * kCellHead > rest)
            break;
        row.cells.clear();
        const char *cells = spoolBuffer_.data();
        size_t text = count * kCellHead;
        for (uint32_t i = 0; i < count; ++i) {
            int32_t column = 0;
            uint8_t horizontal = 0;
            uint32_t length = 0;
            std::memcpy(&column, cells, sizeof column);
            std::memcpy(&horizontal, cells + sizeof column, 1);
            std::memcpy(&length, cells + sizeof column + 1, sizeof length);
            cells += kCellHead;
            if (length > rest - text) break;
            row.cells.add(column, static_cast<zqhost::HorizontalAlignment>(horizontal),
                          std::string_view(spoolBuffer_.data() + text, length));
            text += length;
        }
        hand(row);
    }
    std::fclose(spool_);
    spool_ = nullptr;
    spoolRow_.row = 0;
    spoolRow_.cells.clear();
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
    // held_ has no such row yet, so at() makes an empty one and the swap leaves its room to the
    // live row.
    std::swap(held_.at(live_.row), live_);
    live_.row = 0;
    live_.cells.clear();
}

// below is 64 bits wide so that INT64_MAX lies beyond every row number and releases all rows.
void GridStreamSink::release(int64_t below) {
    while (!held_.empty() && held_.front().row < below) {
        hand(held_.front());
        held_.popFront();
    }
}

void GridStreamSink::hand(HeldRow &row) {
    // Must come before the row is passed on: writers take the last cell's column as the row's
    // greatest, and a column may appear only once.
    row.cells.sortByColumn();
    handedUpTo_ = row.row;
    if (laidOut_) {
        this->row(row);
        row.cells.clear();
        return;
    }
    for (const HeldCell &cell : row.cells) aheadBytes_ += kCellOverhead + cell.length;
    ahead_.push_back(std::move(row));
    // The caller goes on using its row, so it gets a fresh one in place of the moved one.
    row = HeldRow{};
    const bool full = static_cast<int32_t>(ahead_.size()) >= lookAheadRows_ ||
                      ((ahead_.size() & 63) == 0 && !document_->budget.allows(aheadBytes_));
    if (full) endLookAhead();
}

void GridStreamSink::endLookAhead() {
    // Set before the rows go out: from here hand() writes directly and late cells no longer look
    // into ahead_.
    laidOut_ = true;
    layout(ahead_, false);
    for (const HeldRow &held : ahead_) row(held);
    firstRowsWritten();
    ahead_.clear();
    ahead_.shrink_to_fit();
}

void GridStreamSink::error(const zqhost::Error &error) { sheet_.grid.add(error); }

void GridStreamSink::endSheet() {
    // The spool goes first, since it also hands on the title rows in held_.
    if (spool_ != nullptr) unspool();
    release(INT64_MAX);
    if (!live_.cells.empty()) hand(live_);
    // Reached when the sheet ended within the look-ahead, also with no rows at all, so layout() is
    // called once for every sheet ended here. A sheet with exactly lookAheadRows_ rows was laid
    // out before, with complete false.
    if (!laidOut_) {
        laidOut_ = true;
        layout(ahead_, true);
        for (const HeldRow &held : ahead_) row(held);
        ahead_.clear();
    }
    finishSheet();
}

}  // namespace zqconvert
