// Document open: the signature check and the one pass over the document that
// collects the sheet list and the offsets the sheet views seek to later.
#ifndef ZQREAD_DOCUMENT_SCAN_H
#define ZQREAD_DOCUMENT_SCAN_H

#include "../internal.h"

namespace zq {

int32_t readSummary(DocumentContext *document, DocumentInfo *info);
int32_t scanDocument(DocumentContext *document, DocumentInfo *info);
// Reads one line for the sheet start table; 0 at the end of the stream, else
// the line's offset (or 1 for a line that is not a cell line).
int32_t nextSheetStart(DocumentContext *document, int32_t *sheetNumber);

}  // namespace zq

#endif
