// Reads the document one line at a time, one host byte per call, so that a
// reported line start can be sought again later.
#ifndef ZQREAD_LINE_READER_H
#define ZQREAD_LINE_READER_H

#include <stdint.h>

#include "../zqread.h"

namespace zq {

// True when a line was read into buffer (NUL-terminated, without LF and one CR
// before it), false when the stream ended or a read failed first. lineStart is the
// stream's tell before the first byte. capacity must be at least 2.
bool readLine(ZqHostStream *stream, char *buffer, int32_t *lineStart, int32_t capacity);

// The line readLine makes of the count bytes it consumed in one call that
// returned true (a count of at most capacity, ending in LF or cut at
// capacity), written NUL-terminated to out (capacity bytes; it may be bytes
// itself); returns where the terminator went (a zero byte of the line's own
// may end its text before). For a host that holds the bytes a line was read
// from.
int32_t lineOfConsumedBytes(const char *bytes, int32_t count, char *out, int32_t capacity);

}  // namespace zq

#endif
