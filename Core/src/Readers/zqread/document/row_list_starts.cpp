// The "Row List " run as a sheet open reads it: from the run's first line on,
// each line of the sheet's plane is taken until a line of a higher plane.
#include "row_list_starts.h"

#include <string.h>

#include "../text/keywords.h"
#include "../text/scanners.h"

namespace zq {

void clearRowLists(RowLists *rowLists) { memset(rowLists, 0, sizeof(RowLists)); }

void RowListStarts::begin(DocumentContext *document) {
    run_ = Run::NotStarted;
    highestPlane_ = INT32_MIN;
    clearRowLists(&document->rowLists);
}

// Any line but a "Row List " or "Format " line ends the run.
void RowListStarts::follow(const char *line) {
    if (run_ != Run::Open) return;
    if (startsWithKeyword(line, kRowListLine) || startsWithKeyword(line, kFormatLine)) return;
    run_ = Run::Closed;
}

// The lines of plane p that a sheet takes begin at the run's first line of
// plane p, provided no line of a higher plane stands before it; otherwise the
// sheet stops before reaching any and p keeps 0.
void RowListStarts::noteRowList(DocumentContext *document, char *line, int32_t lineStart) {
    if (run_ == Run::Closed) return;
    if (run_ == Run::NotStarted) {
        run_ = Run::Open;
        document->rowLists.firstOffset = lineStart;
    }
    char *cursor = line + keywordLength(kRowListLine);
    const int32_t plane = scanColumnLetters(&cursor);
    if (plane >= 0 && plane < kPlaneSlots && document->rowLists.planeStarts[plane] == 0 &&
        highestPlane_ <= plane)
        document->rowLists.planeStarts[plane] = lineStart;
    if (plane > highestPlane_) highestPlane_ = plane;
}

}  // namespace zq
