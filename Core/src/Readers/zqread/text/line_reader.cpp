// One host read per byte and no read-ahead: after every call the stream stands
// right behind the bytes consumed, so a line start can be sought again.
#include "line_reader.h"

#include "../services/host_services.h"

namespace zq {

bool readLine(ZqHostStream *stream, char *buffer, int32_t *lineStart, int32_t capacity) {
    *lineStart = streamTell(stream);
    if (capacity < 2) return false;
    // The byte read into the last place of the buffer cuts the line: it stays
    // behind the terminator and the next call goes on with the byte after it,
    // LF or not.
    char *const last = buffer + capacity - 1;
    char *p = buffer;
    for (;; ++p) {
        if (streamRead(stream, p, 1) != 1) {
            // An unfinished last line is terminated where the next byte would
            // have gone, so no caller can run past what this call stored.
            *p = '\0';
            return false;
        }
        if (p == last) {
            p = last - 1;
            break;
        }
        if (*p == '\n') break;
    }
    *p = '\0';
    if (p > buffer && p[-1] == '\r') p[-1] = '\0';
    return true;
}

}  // namespace zq
