// The lines of a sheet's view block that say which rows and columns are
// visible and which are titles: how their numbers are read (their keywords
// are in keywords.h).
// The sheet open reads them into its flag grid; a host that marks titles reads
// them with the same code.
#ifndef ZQREAD_VIEW_LINES_H
#define ZQREAD_VIEW_LINES_H

#include <stdint.h>

#include "keywords.h"

namespace zq {

// What a visible line names: ":first" or ":first:last" behind its keyword.
enum class VisibleLine {
    NoColon,  // no ":" behind the keyword: the run of visible lines ends
    NoRange,  // a ":" but no number (letters) where the range should be
    Range,
};

// line begins with kRowsVisible (kColumnsVisible); the range is written to
// first and last only for VisibleLine::Range.
VisibleLine scanVisibleRows(char *line, int32_t *first, int32_t *last);
VisibleLine scanVisibleColumns(char *line, int32_t *first, int32_t *last);

// The row of a title row line and the column of a title column line.
int32_t scanTitleRow(const char *line);
int32_t scanTitleColumn(char *line);

}  // namespace zq

#endif
