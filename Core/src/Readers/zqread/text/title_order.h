// Sheet order: the numbering every record of a sheet uses. A sheet's title
// rows (columns) come first, numbered 1, 2, ... in their order, and every
// other row moves down behind them. The module numbers its records with it
// and a host that renumbers what the module hands over in the document's
// numbering takes the same function, from the same counts.
#ifndef ZQREAD_TITLE_ORDER_H
#define ZQREAD_TITLE_ORDER_H

#include <stdint.h>

#include "numbers.h"

namespace zq {

// The number in sheet order of the document's row (column) number, from the
// view block of its sheet:
//   titleLines   its title lines of the axis, every one counted: also a line
//                repeated, one of row 0 or of a row outside the grid, and one
//                whose mark a later visible line took away;
//   marksBefore  the title marks that remain on 1 .. number - 1;
//   marked       whether number itself keeps a title mark.
// A marked number takes its place among the titles; every other moves down
// by the title lines and back by the marks in front of it, so that title
// lines without a mark leave sheet numbers behind the titles that no row
// takes. No title line leaves every number as it is. Saturates at int32.
inline int32_t sheetOrder(int64_t number, int64_t marksBefore, bool marked, int64_t titleLines) {
    if (titleLines == 0) return clampToInt32(number);
    return clampToInt32(marked ? marksBefore + 1 : number - marksBefore + titleLines);
}

}  // namespace zq

#endif
