// Document contexts: creation, the cached summary, destruction.
#include "document_lifecycle.h"

#include <string.h>

#include "../document/attribute_table.h"
#include "../document/document_scan.h"
#include "../document/document_tables.h"
#include "../document/row_list_starts.h"
#include "../objects/object_index.h"
#include "../services/host_services.h"

namespace zq {

// The host's handle and value are its own business: the module takes them
// and keeps nothing of them.
DocumentContext *createDocument(uint32_t /*hostHandle*/, uint32_t /*ignored*/, ZqHostStream *stream,
                                ZqHostEnvironment *environment, uint32_t /*hostValue*/,
                                uint32_t optionFlags) {
    if (environment == nullptr) return nullptr;
    auto *document =
        static_cast<DocumentContext *>(hostCalloc(environment, 1, sizeof(DocumentContext)));
    if (document == nullptr) return nullptr;
    memset(document, 0, sizeof(DocumentContext));
    document->stream = stream;
    document->environment = environment;
    document->optionFlags = optionFlags;
    initColourMaps(&document->colourMaps);
    initTypefaces(&document->typefaces);
    initAttributeTable(&document->attributes);
    initSheetStarts(&document->sheetStarts);
    clearRowLists(&document->rowLists);
    initObjectIndex(&document->objects);
    return document;
}

void destroyDocument(DocumentContext *document) {
    if (document == nullptr || document->environment == nullptr) return;
    ZqHostEnvironment *environment = document->environment;
    hostFree(environment, document->cachedSummary.sheets);
    document->cachedSummary.sheets = nullptr;
    // Each table frees every slot that holds a block, not only those below its
    // count, so that names and entries made before a failed allocation never
    // leak.
    clearObjectIndex(environment, &document->objects);
    clearTypefaces(environment, &document->typefaces);
    clearAttributeTable(environment, &document->attributes);
    clearSheetStarts(environment, &document->sheetStarts);
    clearColourMaps(environment, &document->colourMaps);
    hostFree(environment, document);
}

// Hosts ask every reader module this and expect 7 of one of this kind; the
// answer means nothing inside the module.
int32_t queryValue(uint32_t /*first*/, uint32_t /*second*/) { return 7; }

int32_t openDocument(DocumentContext *document, ZqDocumentInfo *info, int32_t flag) {
    if (flag != 0) return 1;
    // A cached summary is copied into info, so a call without one must stop
    // here, not only when the scan would refuse it.
    if (document == nullptr || info == nullptr) return 0;
    if (document->cachedSummary.sheets != nullptr) {
        memcpy(info, &document->cachedSummary, sizeof(ZqDocumentInfo));
        return 1;
    }
    return readSummary(document, info);
}

}  // namespace zq
