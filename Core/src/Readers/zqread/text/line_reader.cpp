// One host read per byte and no read-ahead: after every call the stream stands
// right behind the bytes consumed, so a line start can be sought again.
#include "line_reader.h"

#include "../interface/host_services.h"

namespace zq {

int32_t readLine(HostStream *stream, char *buffer, int32_t *lineStart, int32_t capacity) {
    *lineStart = streamTell(stream);
    if (capacity < 2) return 0;
    int32_t terminator = 0;
    for (int32_t p = 0;; ++p) {
        if (streamRead(stream, buffer + p, 1) != 1) {
            // An unfinished last line is terminated where the next byte would
            // have gone, so no caller can run past what this call stored.
            buffer[p] = '\0';
            return 0;
        }
        if (p == capacity - 1) {
            // Cut line: the last byte read stays behind the terminator and the
            // next call goes on with the byte after it, LF or not.
            terminator = capacity - 2;
            break;
        }
        if (buffer[p] == '\n') {
            terminator = p;
            break;
        }
    }
    buffer[terminator] = '\0';
    if (terminator > 0 && buffer[terminator - 1] == '\r') buffer[terminator - 1] = '\0';
    return 1;
}

}  // namespace zq
