// The library's one export. A Linux shared object has no ordinals and no
// load notifications to answer, so it keeps no handle of its own either: the
// module has no global state at all.
#include "../sheet/sequencer.h"
#include "../sheet/sheet_open.h"
#include "document_lifecycle.h"

extern "C" ZQ_EXPORT ZqSSReaderInterface *zqGetSSReaderInterface(ZqSSReaderInterface *table) {
    table->createDocument = zq::createDocument;
    table->destroyDocument = zq::destroyDocument;
    table->queryValue = zq::queryValue;
    table->openDocument = zq::openDocument;
    table->slot5 = nullptr;
    table->openSheet = zq::openSheet;
    table->nextChunk = zq::nextChunk;
    table->closeSheet = zq::closeSheet;
    return table;
}
