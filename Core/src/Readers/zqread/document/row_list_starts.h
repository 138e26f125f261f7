// Where each plane's "Row List " lines begin, noted while the document is
// scanned so that a sheet open seeks straight to its own lines.
#ifndef ZQREAD_ROW_LIST_STARTS_H
#define ZQREAD_ROW_LIST_STARTS_H

#include "../internal.h"

namespace zq {

// No run noted: what a new document context has and every scan starts from.
// The offsets hold no block, so this is both their init and their clear.
void clearRowLists(RowLists *rowLists);

// Follows the run of "Row List " and "Format " lines that begins at the first
// "Row List " line, the only one a sheet open reads. Fed every line of the
// pass in order: follow() with each line, noteRowList() with each "Row List "
// line after it.
class RowListStarts {
  public:
    // Clears the document's rowListOffset and rowListStarts.
    void begin(DocumentContext *document);
    void follow(const char *line);
    void noteRowList(DocumentContext *document, char *line, int32_t lineStart);

  private:
    enum class Run { NotStarted, Open, Closed };
    Run run_ = Run::NotStarted;
    int32_t highestPlane_ = INT32_MIN;
};

}  // namespace zq

#endif
