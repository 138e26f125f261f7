// A sheet's display texts as a grid, for to_python and to_pandas. The records
// are gathered without the GIL (texts in one arena, cells as small entries);
// the Python lists are built afterwards in one pass, by rows or by columns.
#ifndef ZQPY_GRID_H
#define ZQPY_GRID_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zqread/host.h"

namespace zqpy {

class GridBuilder {
  public:
    std::vector<zqhost::Error> errors;

    void add(const zqhost::Record &record);
    // Places the cells. The grid runs from A1 to the last row and column
    // that hold a text; without hidden, hidden rows and columns are left out.
    void finish(bool hidden);

    // After finish, with the GIL: the row and column numbers kept, and the
    // texts as one list per row or one list per column ("" where no text).
    pybind11::list rowNumbers() const;
    pybind11::list columnNumbers() const;
    pybind11::list texts(bool byColumns) const;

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

    std::string arena_;
    std::vector<Entry> entries_;
    std::vector<std::pair<int32_t, int32_t>> hiddenRows_, hiddenColumns_;
    std::vector<int32_t> rows_, columns_;
    std::vector<Placed> placed_;  // by row, then column
};

}  // namespace zqpy

#endif
