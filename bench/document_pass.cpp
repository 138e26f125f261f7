// The scan and the full read, driven through the table exactly as a host
// drives it, over the host layer's memory stream, allocator and callback.
#include "document_pass.h"

#include <cstring>

#include "Host/environment.h"
#include "Host/sheet_callback.h"
#include "service_trace.h"

namespace zqbench {

namespace {

StreamCalls callsOf(zqhost::MemoryStream &stream) {
    const zqhost::StreamFaults &faults = stream.faults();
    StreamCalls calls;
    calls.reads = faults.reads;
    calls.tells = faults.tells;
    calls.seeks = faults.seeks;
    calls.begins = faults.begins;
    calls.ends = faults.ends;
    return calls;
}

// The counters belong to the stream, which the caller may use for several passes. Zeroing them
// makes the next result count one pass alone.
void resetCounters(zqhost::MemoryStream &stream) {
    zqhost::StreamFaults &faults = stream.faults();
    faults.reads = faults.tells = faults.seeks = faults.begins = faults.ends = 0;
}

// Everything the pass needs between the open and the destroy.
struct OpenDocument {
    const SSReaderInterface &table;
    // Each pass owns a fresh environment, so peak and live bytes start without the blocks of an
    // earlier pass.
    zqhost::Environment environment;
    DocumentContext *document = nullptr;
    DocumentInfo info;

    ServiceTrace *trace;

    OpenDocument(const SSReaderInterface &t, zqhost::MemoryStream &stream, ServiceTrace *tracing)
        : table(t), trace(tracing) {
        // runPass reads sheetCount even when the open fails, so info must hold zeros before
        // anything fills it.
        std::memset(&info, 0, sizeof(info));
        // The hooks have to be in place before createDocument, or the blocks it makes would be
        // missing from the recording.
        if (trace != nullptr) trace->attach(environment);
        document = table.createDocument(0, 0, stream.host(), environment.host(), 0, 0);
    }
    bool open() { return document != nullptr && table.openDocument(document, &info, 0) == 1; }
    // The statistics are taken after destroyDocument, because only then does the live byte count
    // mean blocks that were not given back. The peak covers the destruction too.
    void finish(PassResult &result) {
        if (document != nullptr) table.destroyDocument(document);
        document = nullptr;
        const zqhost::AllocatorStats stats = environment.stats();
        result.peakBytes = stats.peakBytes;
        result.leakedBytes = stats.liveBytes;
    }
};

// Pulls one sheet to its end. Returns false when the sheet does not open.
bool readSheet(OpenDocument &doc, const SheetEntry &entry, PassResult &result) {
    // A host that hands each text on as it comes: no request log, and each
    // text block freed once its record has been read.
    zqhost::SheetCallback callback;
    callback.keepRequests(false);
    // Untraced, the module calls the sheet callback directly. With a trace, cookie and function
    // are replaced as a pair, and the trace passes each request on to this same callback.
    ZqHostWord cookie = callback.cookie();
    HostSheetCallback function = &zqhost::SheetCallback::callback;
    if (doc.trace != nullptr) {
        // This comes before openSheet so that requests made during the open already have a
        // callback to be forwarded to.
        doc.trace->beginSheet(callback);
        cookie = doc.trace->callbackCookie();
        function = doc.trace->callbackFunction();
    }
    SheetContext *sheet = doc.table.openSheet(doc.document, cookie, entry.viewOffset, function, 0);
    if (sheet == nullptr) {
        // A sheet that fails to open still gets its closing entry, which keeps open and close
        // entries paired for the replay.
        if (doc.trace != nullptr) doc.trace->endSheet();
        return false;
    }
    ReaderChunk chunk;
    std::memset(&chunk, 0, sizeof(chunk));
    while (doc.table.nextChunk(sheet, &chunk) == ZQ_CHUNK_READY) {
        ++result.records;
        switch (chunk.kind) {
            case CHUNK_SHEET:
                // The shape comes from the sheet record, so shapes grows by one for each such
                // record, not for each sheet opened.
                result.shapes.push_back({chunk.body.sheet.lastRow, chunk.body.sheet.lastColumn});
                break;
            case CHUNK_CELL:
                ++result.cells;
                if (chunk.body.cell.text != nullptr) {
                    ++result.textCells;
                    callback.releaseTextBlocks();
                }
                break;
            case CHUNK_OBJECT: {
                ++result.objects;
                GraphicObjectInfo *descriptor = chunk.body.object.objectInfo;
                if (descriptor == nullptr) break;
                HostStream *data = descriptor->dataStream;
                // The stream is destroyed through its own function, and only while the environment
                // still counts it as live. The descriptor's block goes back afterwards, also when
                // it carried no stream.
                if (data != nullptr && doc.environment.isLive(data)) {
                    reinterpret_cast<EmbeddedObjectStream *>(data)->destroy(data);
                }
                doc.environment.releaseBlock(descriptor);
                break;
            }
            default:
                break;
        }
    }
    // The sheet is closed before the trace ends it, so calls made while closing are recorded
    // inside the sheet.
    doc.table.closeSheet(sheet);
    if (doc.trace != nullptr) doc.trace->endSheet();
    return true;
}

}  // namespace

namespace {

// The order of the steps decides what each figure covers: documentBytes is read after the open and
// before any sheet, the leak figure after the document is gone, and the stream calls last.
PassResult runPass(const SSReaderInterface &table, zqhost::MemoryStream &stream, bool full,
                   ServiceTrace *trace) {
    resetCounters(stream);
    PassResult result;
    OpenDocument doc(table, stream, trace);
    result.ok = doc.open();
    result.sheets = doc.info.sheetCount;
    result.documentBytes = doc.environment.stats().liveBytes;
    if (full && result.ok) {
        for (int32_t i = 0; i < doc.info.sheetCount; ++i) {
            // A sheet that does not open clears ok but does not stop the loop, so the remaining
            // sheets still add to the counts.
            if (!readSheet(doc, doc.info.sheets[i], result)) result.ok = false;
        }
    }
    doc.finish(result);
    // Copied after finish, so stream calls made by destroyDocument are included.
    result.calls = callsOf(stream);
    return result;
}

}  // namespace

PassResult scanPass(const SSReaderInterface &table, zqhost::MemoryStream &stream) {
    return runPass(table, stream, false, nullptr);
}

PassResult fullPass(const SSReaderInterface &table, zqhost::MemoryStream &stream) {
    return runPass(table, stream, true, nullptr);
}

PassResult tracedFullPass(const SSReaderInterface &table, zqhost::MemoryStream &stream,
                          ServiceTrace &trace) {
    return runPass(table, stream, true, &trace);
}

}  // namespace zqbench
