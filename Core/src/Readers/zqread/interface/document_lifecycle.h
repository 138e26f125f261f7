// The table of operations and the document context's life: create, the
// summary with its cache, destroy.
#ifndef ZQREAD_DOCUMENT_LIFECYCLE_H
#define ZQREAD_DOCUMENT_LIFECYCLE_H

#include "../internal.h"

namespace zq {

DocumentContext *createDocument(uint32_t hostHandle, uint32_t ignored, ZqHostStream *stream,
                                ZqHostEnvironment *environment, uint32_t hostValue,
                                uint32_t optionFlags);
void destroyDocument(DocumentContext *document);
int32_t queryValue(uint32_t first, uint32_t second);
int32_t openDocument(DocumentContext *document, ZqDocumentInfo *info, int32_t flag);

}  // namespace zq

#endif
