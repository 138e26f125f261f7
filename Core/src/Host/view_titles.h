// Which rows and columns of a sheet are title rows and columns. The records
// show titles only through their numbering (title rows come first), so a host
// that marks them reads the sheet's view block itself, with the same rules as
// the module: a title line marks, a later visible line over it unmarks; and
// the module numbers by the title lines it read as well as by the marks.
#ifndef ZQHOST_VIEW_TITLES_H
#define ZQHOST_VIEW_TITLES_H

#include <cstdint>

#include "zqread/host.h"

namespace zqhost {

// The title lines of each axis that the view block holds, counted as the
// module counts them: every one, also a repeated line, one of row 0 or
// outside the grid, and one whose mark a later visible line takes away.
struct TitleLines {
    int32_t rows = 0;
    int32_t columns = 0;
};

// Reads the view block that starts at viewOffset through the stream (which
// then stands anywhere; the module seeks before it reads), to its "View End,"
// line or the end of the stream as the module does. Empty when the block
// cannot be read. lines, when given, gets the title lines.
SheetTitles readSheetTitles(HostStream *stream, int32_t viewOffset, TitleLines *lines = nullptr);

}  // namespace zqhost

#endif
