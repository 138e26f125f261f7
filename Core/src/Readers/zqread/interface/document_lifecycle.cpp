// Document contexts: creation, the cached summary, destruction.
#include "document_lifecycle.h"

#include <string.h>

#include "../document/document_scan.h"
#include "../document/document_tables.h"
#include "../objects/object_index.h"
#include "../services/host_services.h"

namespace zq {

DocumentContext *createDocument(uint32_t hostHandle, uint32_t /*ignored*/, ZqHostStream *stream,
                                ZqHostEnvironment *environment, uint32_t hostValue,
                                uint32_t optionFlags) {
    if (environment == nullptr) return nullptr;
    auto *document =
        static_cast<DocumentContext *>(hostCalloc(environment, 1, sizeof(DocumentContext)));
    if (document == nullptr) return nullptr;
    memset(document, 0, sizeof(DocumentContext));
    document->hostHandle = hostHandle;
    document->stream = stream;
    document->environment = environment;
    document->hostValue = hostValue;
    document->optionFlags = optionFlags;
    return document;
}

void destroyDocument(DocumentContext *document) {
    if (document == nullptr || document->environment == nullptr) return;
    ZqHostEnvironment *environment = document->environment;
    hostFree(environment, document->cachedSummary.sheets);
    document->cachedSummary.sheets = nullptr;
    clearObjectIndex(document);
    // Every slot that holds a block is freed, not only those below the counts,
    // so that names and entries made before a failed allocation never leak.
    for (int32_t i = 0; i < kTypefaceSlots; ++i) {
        hostFree(environment, document->typefaces[i]);
        document->typefaces[i] = nullptr;
    }
    for (int32_t i = 0; i < kAttributeSlots; ++i) {
        AttributeEntry *entry = document->attributes[i];
        if (entry == nullptr) continue;
        hostFree(environment, entry->text);
        entry->text = nullptr;
        hostFree(environment, entry);
        document->attributes[i] = nullptr;
    }
    hostFree(environment, document->sheetStarts);
    document->sheetStarts = nullptr;
    clearColourMaps(document);
    hostFree(environment, document);
}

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
