// Document open and header scan (to be filled in).
#include "document_scan.h"

namespace zq {

int32_t readSummary(DocumentContext *, DocumentInfo *) { return 0; }
int32_t scanDocument(DocumentContext *, DocumentInfo *) { return 0; }
int32_t nextSheetStart(DocumentContext *, int32_t *) { return 0; }

}  // namespace zq
