// The floor under a pass: the host stream calls the module made, made again
// through the same stream without the module.
#ifndef ZQBENCH_STREAM_FLOOR_H
#define ZQBENCH_STREAM_FLOOR_H

#include <cstdint>

#include "Host/memory_stream.h"
#include "document_pass.h"

namespace zqbench {

// Makes exactly calls.reads one-byte reads, calls.tells tells and calls.seeks
// seeks (plus the begins and ends): the reads in one run behind each tell, as
// the module reads a line behind each tell, and the seeks spread over the
// runs, each back to the position of the run's tell, as the module's seeks
// go back to a line start. A read at the end of the bytes rewinds with one
// more seek. Returns a value made of the bytes read, so that nothing can be
// left out.
uint64_t replayStreamCalls(zqhost::MemoryStream &stream, const StreamCalls &calls);

}  // namespace zqbench

#endif
