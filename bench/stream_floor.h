// The floor under a pass: the host stream calls the module made, made again
// through the same stream without the module.
#ifndef ZQBENCH_STREAM_FLOOR_H
#define ZQBENCH_STREAM_FLOOR_H

#include <cstdint>

#include "Host/memory_stream.h"
#include "document_pass.h"

namespace zqbench {

// Makes exactly calls.reads one-byte reads, calls.tells tells and calls.seeks
// seeks (plus the begins and ends), spread evenly: tells and seeks fall
// between reads in the proportion the module made them, a seek goes back to
// the position the last tell reported, as the module's seeks to a line start
// do. A read at the end of the bytes rewinds with one more seek. Returns a
// value made of the bytes read, so that nothing can be left out.
uint64_t replayStreamCalls(zqhost::MemoryStream &stream, const StreamCalls &calls);

}  // namespace zqbench

#endif
