// A sheet's cells as a grid, for to_python, to_pandas and read_zqs. The
// records are gathered without the GIL (texts in one arena, cells as small
// entries: the grid stays sparse); Python objects are made afterwards, for
// the rows and columns asked for only, by rows or by columns. What the grid
// holds, and what its Python lists would hold, counts against the document's
// memory cap: a grid that would pass it is refused before it is built.
#ifndef ZQPY_GRID_H
#define ZQPY_GRID_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zqread/host.h"

namespace zqpy {

// What a cell becomes in Python. Text: its display text ("" for none).
// Typed: its stored value (newValue; None for none). Excel: the stored
// value as pandas' Excel readers give cells to its parsing (whole numbers as
// int, dates as datetime.datetime, "" for none).
enum class ValueMode { Text, Typed, Excel };

struct GridOptions {
    bool hidden = false;         // keep hidden rows and columns, as empty cells
    bool skipEmptyArea = false;  // start at the first row and column that hold text
    int64_t rowsNeeded = -1;     // rows wanted from the grid's first one; -1: all
    ValueMode values = ValueMode::Text;
    bool stopAtError = true;
    int64_t maxMemory = 0;  // the document's cap in bytes; 0: none
};

// Rows of a streamed sheet are settled (no later cell line should fall in
// them) once the stream is this many document rows past them: cell lines
// come in row order, and a few out of it still find their row.
constexpr int32_t kSettleRows = 256;

class GridBuilder {
  public:
    explicit GridBuilder(GridOptions options) : options_(options) {}

    std::vector<zqhost::Error> errors;

    // Reads the open sheet, stopping once the rows needed are settled.
    // Without the GIL. Sets stoppedEarly when it stopped before the end.
    void read(zqhost::Sheet &sheet, const zqhost::Document &document);
    // Places the cells (without the GIL).
    void finish();

    // With the GIL. The document's row and column numbers kept.
    pybind11::list rowNumbers() const;
    pybind11::list columnNumbers() const;
    size_t rowCount() const { return rows_.size(); }
    size_t columnCount() const { return columns_.size(); }
    // The values of rows [first, first + count), one list per row; only the
    // columns (positions in columnNumbers) given are made, the others hold
    // "" (all when columns is empty).
    pybind11::list rows(size_t first, size_t count, const std::vector<size_t> &columns) const;
    // One list per column, for every row.
    pybind11::list columns() const;
    // One column per column for a frame of stored values: a float64 array
    // (NaN for no value) where every value is a number, a bool array where
    // every row holds a boolean, a datetime64[ns] array (NaT for none) where
    // every value is a date or a date and time that the type holds, else a
    // list of the values (None for none).
    pybind11::list typedColumns() const;
    // The memory the Python lists of rows x columns cells would take, with
    // the grid's own, against the cap: an OutOfMemory error when they would
    // pass it.
    std::optional<zqhost::Error> checkRoom(size_t rows, size_t columns, bool frame) const;
    bool stoppedEarly = false;

  private:
    struct Entry {
        int32_t row, column;
        uint32_t offset, size;
        bool hasText;
    };
    struct Placed {
        uint32_t row, column;  // positions in rows_ and columns_
        uint32_t entry;
    };

    void add(const zqhost::RecordView &record);
    bool enough(const zqhost::Sheet &sheet, int32_t row);
    int64_t heldBytes() const;
    PyObject *valueOf(uint32_t entry) const;  // a new reference
    PyObject *filler() const;                 // what an empty cell holds (borrowed)

    GridOptions options_;
    std::string arena_;
    std::vector<Entry> entries_;
    std::vector<zqhost::StoredValue> stored_;  // by entry, when the values are typed
    std::vector<std::pair<int32_t, int32_t>> hiddenRows_, hiddenColumns_;
    std::vector<int32_t> rows_, columns_;
    std::vector<Placed> placed_;  // by row, then column
    int64_t readerBytes_ = 0;     // the reader's memory when the sheet was read
    // For the early stop: the first row holding text so far, the last row
    // checked, and the document row of the last title row.
    int32_t firstTextRow_ = 0, checkedRow_ = 0, lastTitleRow_ = -1;
};

}  // namespace zqpy

#endif
