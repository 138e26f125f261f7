// Document open: the signature check and the one pass over the document that
// collects the sheet list and the offsets the sheet views seek to later.
#ifndef ZQREAD_DOCUMENT_SCAN_H
#define ZQREAD_DOCUMENT_SCAN_H

#include "../internal.h"

namespace zq {

// The document defaults every scan starts from, before its first line: the
// default format, flags and colours, and the default font (Times, no size
// until the page symbols give one).
void applyScanDefaults(DocumentContext *document);

// The sheet start table: empty, as a new document context has it; clear frees
// it and leaves it empty.
void initSheetStarts(SheetStarts *starts);
void clearSheetStarts(ZqHostEnvironment *environment, SheetStarts *starts);

int32_t readSummary(DocumentContext *document, ZqDocumentInfo *info);
int32_t scanDocument(DocumentContext *document, ZqDocumentInfo *info);

}  // namespace zq

#endif
