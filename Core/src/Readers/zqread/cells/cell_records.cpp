#include "cell_records.h"

namespace zq {

int32_t locateCellLine(SheetContext *, int32_t *, int32_t *, int32_t *) { return 0; }
int32_t readCellChunk(SheetContext *, ReaderChunk *) { return 0; }
int32_t readFormatOnlyCell(SheetContext *, ReaderChunk *) { return 0; }

}  // namespace zq
