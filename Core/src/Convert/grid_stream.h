// The row-by-row formats' common part (CSV, the text grid): a sink that
// keeps what a sheet's records say about its grid, puts cells with text
// into rows and hands the rows on in order, the first ones as one
// look-ahead block from which a writer takes its column count and widths.
//
// Rows come out in the records' numbering. The module numbers title rows
// first, but their cells come where the document has them, so the rows
// above the document's last title row are held until that row is past;
// after it each row is held only until a cell of a later row arrives. When
// what is held that way outgrows mostHeldBytes (a title row far down a long
// sheet), the other rows go to a temporary file until the title rows are in. Cells
// that come out of row order still find their row while it is in the
// look-ahead; after that, a cell of a row already written is the one case
// this cannot follow: such cells are counted and reported.
#ifndef ZQCONVERT_GRID_STREAM_H
#define ZQCONVERT_GRID_STREAM_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reading.h"
#include "text_utils.h"

namespace zqconvert {

struct HeldCell {
    int32_t column = 0;
    zqhost::HorizontalAlignment horizontal = zqhost::HorizontalAlignment::General;
    uint32_t offset = 0;  // its UTF-8 text in the row's bytes
    uint32_t length = 0;
};

// A row's cells, by column once the row is handed on, their texts in one
// run of bytes of the row's own. Emptied, it keeps its room, so a row that
// is used again allocates nothing per cell.
class HeldCells {
  public:
    const HeldCell *begin() const { return cells_.data(); }
    const HeldCell *end() const { return cells_.data() + count_; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const HeldCell &back() const { return cells_[count_ - 1]; }
    std::string_view text(const HeldCell &cell) const {
        return std::string_view(bytes_.data() + cell.offset, cell.length);
    }
    // Room for this many cells and bytes of text.
    void reserve(size_t cells, size_t bytes) {
        if (cells > cells_.size()) cells_.resize(cells);
        bytes_.reserve(bytes);
    }
    size_t textBytes() const { return bytes_.size(); }
    void clear() {
        count_ = 0;
        inOrder_ = true;
        bytes_.clear();
    }
    void add(int32_t column, zqhost::HorizontalAlignment horizontal, std::string_view bytes);
    // At place (from 0): a new cell before it, or over the one there.
    void put(size_t place, int32_t column, zqhost::HorizontalAlignment horizontal,
             std::string_view bytes);
    // In column order, a later cell at a place taking the earlier one's.
    void sortByColumn();

  private:
    std::vector<HeldCell> cells_;  // the first count_ are the row's
    size_t count_ = 0;
    bool inOrder_ = true;  // every cell's column beyond the one before it
    ByteRun bytes_;
};

struct HeldRow {
    int32_t row = 0;
    HeldCells cells;
};

// The rows held before they are handed on, in row order, as a map of them
// would keep them; a row handed on leaves its room for the next one.
class HeldRows {
  public:
    bool empty() const { return first_ == rows_.size(); }
    size_t size() const { return rows_.size() - first_; }
    HeldRow &front() { return rows_[first_]; }
    HeldRow &back() { return rows_.back(); }
    HeldRow *begin() { return rows_.data() + first_; }
    HeldRow *end() { return rows_.data() + rows_.size(); }
    // The row of that number, new and empty when none is held.
    HeldRow &at(int32_t row);
    void popFront();
    void popBack();
    // Drops the rows for which drop(row) holds, the others kept in order.
    template <class Drop>
    void dropIf(Drop drop) {
        size_t kept = first_;
        for (size_t i = first_; i < rows_.size(); ++i) {
            if (drop(rows_[i])) {
                rows_[i].cells.clear();
                continue;
            }
            if (kept != i) std::swap(rows_[kept], rows_[i]);
            ++kept;
        }
        shrinkTo(kept);
    }
    void clear() { shrinkTo(first_); }

  private:
    void shrinkTo(size_t end);
    std::vector<HeldRow> rows_;  // rows_[first_] on are held
    size_t first_ = 0;
    std::vector<HeldRow> spare_;  // emptied rows whose room is reused
};

// A sheet as the writers keep it: the API's grid of the records (the cells
// only as far as a writer keeps them), the view block's title marks, the
// document's number of the last title row, and the files objects went to.
struct SheetLayout {
    zqhost::Grid grid;
    zqhost::SheetTitles titles;
    int32_t lastTitleRow = 0;
    std::vector<std::string> extracted;  // by object

    void begin(const zqhost::SheetInfo &info, const zqhost::SheetTitles &sheetTitles);
    // Takes a record other than a cell; row heights and column widths only
    // when keepExtents (the hidden ranges always).
    void add(const zqhost::RecordView &record, const std::string &extractedTo, bool keepExtents);
};

class GridStreamSink : public DocumentSink {
  public:
    // lookAheadRows: rows handed to layout() together (fewer when the
    // memory budget is reached first).
    GridStreamSink(int32_t lookAheadRows, int64_t mostHeldBytes)
        : lookAheadRows_(lookAheadRows), mostHeldBytes_(mostHeldBytes) {}

    void document(const DocumentData &document) override;
    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) override;
    void record(const zqhost::RecordView &record, const std::string &extracted) override;
    void error(const zqhost::Error &error) override;
    void endSheet() override;
    ~GridStreamSink() override;

  protected:
    // The first rows of the sheet with text (fewer than lookAheadRows when
    // the sheet has no more); complete tells whether they are all of them.
    virtual void layout(const std::vector<HeldRow> &rows, bool complete) = 0;
    // Every row with text, in order, after layout.
    virtual void row(const HeldRow &row) = 0;
    // After the last row.
    virtual void finishSheet() = 0;
    // After the look-ahead's rows: a writer hands them on at once, so the
    // first lines do not wait for a full buffer.
    virtual void firstRowsWritten() {}
    // What a cell with text holds in its row: the display text, unless the
    // writer says otherwise (scratch may hold what it returns).
    virtual std::string_view fieldOf(const zqhost::CellView &cell, std::string *) {
        return *cell.text;
    }

    const DocumentData &documentData() const { return *document_; }
    const SheetLayout &sheet() const { return sheet_; }
    int32_t lookAheadRows() const { return lookAheadRows_; }
    // Cells left out because they came after a later row had been handed on.
    int64_t lateCells() const { return lateCells_; }
    const std::string &firstLateCell() const { return firstLate_; }

  private:
    void add(const zqhost::CellView &cell);
    void release(int64_t below);
    void hand(HeldRow &row);
    void holdLive();
    void startSpool();
    void spoolCell(const zqhost::CellView &cell, std::string_view text);
    void writeSpooled(const HeldRow &row);
    void unspool();
    void endLookAhead();

    int32_t lookAheadRows_;
    int64_t mostHeldBytes_;
    const DocumentData *document_ = nullptr;
    SheetLayout sheet_;
    HeldRows held_;
    // Past the look-ahead and the titles, cells in row order go to this one
    // row, handed on when a later row begins; held_ is then empty.
    HeldRow live_;
    int32_t handedUpTo_ = 0;  // rows up to this one are handed on
    bool titlesIn_ = false;
    int64_t heldBytes_ = 0;  // held above the last title row
    std::FILE *spool_ = nullptr;
    static constexpr size_t kSpoolHead = 3 * sizeof(uint32_t);
    std::string spoolBuffer_;  // a spooled row's bytes
    HeldRow spoolRow_;         // the row being spooled
    int32_t spooledUpTo_ = 0;
    std::string spoolError_;
    std::vector<HeldRow> ahead_;
    bool laidOut_ = false;
    int64_t aheadBytes_ = 0;
    int64_t lateCells_ = 0;
    std::string firstLate_;
    std::string field_;  // fieldOf's scratch
};

}  // namespace zqconvert

#endif
