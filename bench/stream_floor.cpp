// Stream calls go through the HostStream slots, as the module makes them.
#include "stream_floor.h"

namespace zqbench {

uint64_t replayStreamCalls(zqhost::MemoryStream &stream, const StreamCalls &calls) {
    HostStream *host = stream.host();
    uint64_t sum = 0;
    for (int64_t i = 0; i < calls.begins; ++i) sum += static_cast<uint64_t>(host->begin(host));
    int32_t mark = 0;
    int64_t tellsDue = 0, seeksDue = 0, tellsMade = 0, seeksMade = 0;
    const int64_t reads = calls.reads > 0 ? calls.reads : 1;
    for (int64_t i = 0; i < calls.reads; ++i) {
        unsigned char byte = 0;
        if (host->read(host, &byte, 1) == 1) {
            sum = sum * 31 + byte;
        } else {
            host->seek(host, 0, 0);
        }
        tellsDue += calls.tells;
        if (tellsDue >= reads) {
            tellsDue -= reads;
            mark = host->tell(host);
            ++tellsMade;
        }
        seeksDue += calls.seeks;
        if (seeksDue >= reads) {
            seeksDue -= reads;
            sum += static_cast<uint64_t>(host->seek(host, mark, 0));
            ++seeksMade;
        }
    }
    for (; tellsMade < calls.tells; ++tellsMade) mark = host->tell(host);
    for (; seeksMade < calls.seeks; ++seeksMade) host->seek(host, mark, 0);
    for (int64_t i = 0; i < calls.ends; ++i) sum += static_cast<uint64_t>(host->end(host));
    return sum;
}

}  // namespace zqbench
