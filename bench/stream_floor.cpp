// Stream calls go through the HostStream slots, as the module makes them.
// The loop around them is kept to a counter and a sum, so that the floor is
// the cost of the calls and not of the replay.
#include "stream_floor.h"

namespace zqbench {

uint64_t replayStreamCalls(zqhost::MemoryStream &stream, const StreamCalls &calls) {
    HostStream *host = stream.host();
    uint64_t sum = 0;
    for (int64_t i = 0; i < calls.begins; ++i) sum += static_cast<uint64_t>(host->begin(host));
    // The reads fall into one run per tell, as the module's reads fall into
    // lines; the seeks are spread over the runs.
    const int64_t runs = calls.tells > 0 ? calls.tells : 1;
    const int64_t perRun = calls.reads / runs;
    int64_t longerRuns = calls.reads % runs;
    int64_t seeksDue = 0, seeksMade = 0;
    int32_t mark = 0;
    for (int64_t run = 0; run < runs; ++run) {
        if (calls.tells > 0) mark = host->tell(host);
        int64_t n = perRun;
        if (longerRuns > 0) {
            ++n;
            --longerRuns;
        }
        for (; n > 0; --n) {
            unsigned char byte = 0;
            if (host->read(host, &byte, 1) != 1) host->seek(host, 0, 0);
            sum += byte;
        }
        seeksDue += calls.seeks;
        while (seeksDue >= runs) {
            seeksDue -= runs;
            sum += static_cast<uint64_t>(host->seek(host, mark, 0));
            ++seeksMade;
        }
    }
    for (; seeksMade < calls.seeks; ++seeksMade) host->seek(host, mark, 0);
    for (int64_t i = 0; i < calls.ends; ++i) sum += static_cast<uint64_t>(host->end(host));
    return sum;
}

}  // namespace zqbench
