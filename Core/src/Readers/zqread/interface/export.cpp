// The library's one export and its load hook.
#include "../sheet/sequencer.h"
#include "../sheet/sheet_open.h"
#include "document_lifecycle.h"

extern "C" void *__dso_handle;  // this shared object's handle, from the C runtime

namespace zq {

const void *moduleHandle = nullptr;

namespace {

// Runs at load. A Linux shared object gets no notifications beyond load and
// unload, and no ordinals; the handle is recorded and never read.
__attribute__((constructor)) void recordModuleHandle() { moduleHandle = &__dso_handle; }

DocumentContext *createDocumentSlot(uint32_t hostHandle, uint32_t ignored, ZqHostStream *stream,
                                    ZqHostEnvironment *environment, uint32_t hostValue,
                                    uint32_t optionFlags) {
    return createDocument(hostHandle, ignored, stream, environment, hostValue, optionFlags);
}

}  // namespace

}  // namespace zq

extern "C" ZQ_EXPORT ZqSSReaderInterface *zqGetSSReaderInterface(ZqSSReaderInterface *table) {
    table->createDocument = zq::createDocumentSlot;
    table->destroyDocument = zq::destroyDocument;
    table->queryValue = zq::queryValue;
    table->openDocument = zq::openDocument;
    table->slot5 = nullptr;
    table->openSheet = zq::openSheet;
    table->nextChunk = zq::nextChunk;
    table->closeSheet = zq::closeSheet;
    return table;
}
