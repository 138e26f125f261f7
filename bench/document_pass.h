// One pass of a host over a document in memory: the document scan alone, or
// the full read of every sheet and every record, with what it cost the
// stream and the allocator.
#ifndef ZQBENCH_DOCUMENT_PASS_H
#define ZQBENCH_DOCUMENT_PASS_H

#include <cstdint>
#include <string>
#include <vector>

#include "Host/memory_stream.h"
#include "Readers/zqread/zqread.h"

namespace zqbench {

// Host stream calls, as the memory stream counted them.
struct StreamCalls {
    int64_t reads = 0, tells = 0, seeks = 0, begins = 0, ends = 0;
};

struct SheetShape {
    int32_t lastRow = 0;
    int32_t lastColumn = 0;
};

struct PassResult {
    bool ok = false;    // the document opened and every sheet opened
    StreamCalls calls;  // stream calls of the whole pass
    int64_t sheets = 0;
    int64_t records = 0;    // every chunk pulled
    int64_t cells = 0;      // CHUNK_CELL records, format-only cells included
    int64_t textCells = 0;  // cells that carried a text block
    int64_t objects = 0;
    int64_t peakBytes = 0;           // host allocator, whole pass
    int64_t documentBytes = 0;       // live in the host allocator after the document scan
    int64_t leakedBytes = 0;         // still live after destroyDocument (module blocks only)
    std::vector<SheetShape> shapes;  // from each sheet's header record
};

// createDocument, openDocument, destroyDocument.
PassResult scanPass(const SSReaderInterface &table, zqhost::MemoryStream &stream);

// The scan, then every sheet opened and pulled to its end and closed, then
// destroyDocument. Object descriptors and embedded streams are handed back
// as a host does; cell text blocks are the sheet callback's.
PassResult fullPass(const SSReaderInterface &table, zqhost::MemoryStream &stream);

class ServiceTrace;

// fullPass, recording every allocator call and sheet-callback request.
PassResult tracedFullPass(const SSReaderInterface &table, zqhost::MemoryStream &stream,
                          ServiceTrace &trace);

}  // namespace zqbench

#endif
