// One host read per byte and no read-ahead: after every call the stream stands
// right behind the bytes consumed, so a line start can be sought again.
#include "line_reader.h"

#include <string.h>

#include "../services/host_services.h"

namespace zq {

namespace {

// The terminator goes where the line ends, and over one CR in front of it.
inline char *endLine(char *buffer, char *end) {
    *end = '\0';
    if (end > buffer && end[-1] == '\r') *--end = '\0';
    return end;
}

}  // namespace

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
    endLine(buffer, p);
    return true;
}

int32_t lineOfConsumedBytes(const char *bytes, int32_t count, char *out, int32_t capacity) {
    if (capacity < 2 || count < 1) {
        if (capacity > 0) out[0] = '\0';
        return 0;
    }
    if (count > capacity) count = capacity;
    if (out != bytes) memcpy(out, bytes, static_cast<size_t>(count));
    // As readLine ends it: at the LF, or cut where the last place began.
    char *end = count == capacity ? out + capacity - 2 : out + count - 1;
    return static_cast<int32_t>(endLine(out, end) - out);
}

}  // namespace zq
