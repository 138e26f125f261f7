// The one door to the host's services: allocation through the environment's
// allocator (with the host's rule for sizes that overflow) and the stream
// operations. Nothing else in the module calls a host pointer directly.
#ifndef ZQREAD_HOST_SERVICES_H
#define ZQREAD_HOST_SERVICES_H

#include <stdint.h>

#include "../zqread.h"

namespace zq {

// Size the host is asked for when a computed size does not fit int32.
constexpr uint32_t kOverflowRequest = 0x80000000u;

// count x size as the host wants it requested: the product when it fits a
// signed 32-bit integer, else kOverflowRequest. Negative inputs overflow too.
uint32_t requestSize(int64_t count, int64_t size);

void *hostAlloc(ZqHostEnvironment *environment, int64_t size);
void *hostCalloc(ZqHostEnvironment *environment, int64_t count, int64_t size);
// Grows or shrinks a block; on failure the old block stays valid and owned by
// the caller (never write p = hostRealloc(p, ...)).
void *hostRealloc(ZqHostEnvironment *environment, void *block, int64_t size);
// Null-safe; returns the host free's result (1 for a null block).
int32_t hostFree(ZqHostEnvironment *environment, void *block);

// Gives *block (null for a new one) bytes bytes. False when the host refuses,
// *block staying as it was. A host may grant the overflow size (0x80000000
// bytes) for a size beyond int32: that block is stored in *block, since it
// holds what the old one held, but the result is false, the size asked for not
// fitting it.
bool resizeBlock(ZqHostEnvironment *environment, void **block, int64_t bytes);

// Grows the array *block of count entries of size bytes by one cleared entry
// at its end: allocated when *block is null, else reallocated to count + 1
// entries, as resizeBlock does; false leaves the array as it is, the entries
// so far in it.
bool growArray(ZqHostEnvironment *environment, void **block, int64_t count, int64_t size);

template <typename T>
T *growArray(ZqHostEnvironment *environment, T **block, int32_t count) {
    void *grown = *block;
    const bool ok = growArray(environment, &grown, count, static_cast<int64_t>(sizeof(T)));
    *block = static_cast<T *>(grown);
    return ok ? *block + count : nullptr;
}

// count x size bytes, for a table that must hold them all: a block the host
// grants for a total that overflows int32 is too small, so it is freed and
// the result is null.
void *allocateArray(ZqHostEnvironment *environment, int64_t count, int64_t size);

int32_t streamBegin(ZqHostStream *stream);
// Read and tell are made for every byte and every line: inline, so that each
// costs the host's call and no more.
inline int32_t streamRead(ZqHostStream *stream, void *buffer, uint32_t count) {
    return stream->read(stream, buffer, count);
}
int32_t streamSeek(ZqHostStream *stream, int32_t offset);  // whence 0
int32_t streamSeekWhence(ZqHostStream *stream, int32_t offset, int32_t whence);
inline int32_t streamTell(ZqHostStream *stream) { return stream->tell(stream); }
// Calls end when the slot is present; the result is the host's (1 without it).
int32_t streamEnd(ZqHostStream *stream);

// The sheet callback's two requests.
using SheetContext = ::ZqSheetContext;
char *requestTextBlock(SheetContext *sheet, int32_t size);
int32_t requestShading(SheetContext *sheet, const ZqShadingSpec *shading);

}  // namespace zq

#endif
