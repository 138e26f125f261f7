// Which rows and columns of a sheet are title rows and columns. The records
// show titles only through their numbering (title rows come first), so a host
// that marks them reads the sheet's view block itself, with the same rules as
// the module: a title line marks, a later visible line over it unmarks.
#ifndef ZQHOST_VIEW_TITLES_H
#define ZQHOST_VIEW_TITLES_H

#include <cstdint>
#include <set>

#include "Readers/zqread/zqread.h"

namespace zqhost {

struct SheetTitles {
    std::set<int32_t> rows;     // as the document numbers them
    std::set<int32_t> columns;  // A = 1
    // Title rows (columns) that lie in the grid; in the records they are
    // numbered 1 to this count.
    int32_t rowCount(int32_t lastRow) const { return countUpTo(rows, lastRow); }
    int32_t columnCount(int32_t lastColumn) const { return countUpTo(columns, lastColumn); }

  private:
    static int32_t countUpTo(const std::set<int32_t> &numbers, int32_t last);
};

// Reads the view block that starts at viewOffset through the stream (which
// then stands anywhere; the module seeks before it reads). Empty when the
// block cannot be read.
SheetTitles readSheetTitles(HostStream *stream, int32_t viewOffset);

}  // namespace zqhost

#endif
