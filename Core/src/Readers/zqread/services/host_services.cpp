// The module's only calls into the host's allocator, stream and callback.
#include "host_services.h"

#include <string.h>

#include "../internal.h"

namespace zq {

uint32_t requestSize(int64_t count, int64_t size) {
    if (count < 0 || size < 0) return kOverflowRequest;
    // Dividing instead of multiplying keeps the test itself from overflowing: for count 3 and size
    // 1000000000 the limit is 715827882, so the request becomes kOverflowRequest. The zero test
    // guards the division, and a count of 0 yields 0.
    if (count != 0 && size > INT32_MAX / count) return kOverflowRequest;
    return static_cast<uint32_t>(count * size);
}

void *hostAlloc(ZqHostEnvironment *environment, int64_t size) {
    ZqHostAllocator *allocator = &environment->allocator;
    // With a count of 1, requestSize is a plain range check on size.
    return allocator->alloc(allocator, requestSize(1, size));
}

void *hostCalloc(ZqHostEnvironment *environment, int64_t count, int64_t size) {
    ZqHostAllocator *allocator = &environment->allocator;
    const uint32_t total = requestSize(count, size);
    // The overflow must be passed on before the casts below, which would cut a count of
    // 0x100000001 down to 1 and ask for a far too small block.
    if (total == kOverflowRequest) return allocator->calloc(allocator, 1, kOverflowRequest);
    return allocator->calloc(allocator, static_cast<uint32_t>(count), static_cast<uint32_t>(size));
}

void *hostRealloc(ZqHostEnvironment *environment, void *block, int64_t size) {
    ZqHostAllocator *allocator = &environment->allocator;
    return allocator->realloc(allocator, block, requestSize(1, size));
}

int32_t hostFree(ZqHostEnvironment *environment, void *block) {
    if (block == nullptr) return 1;
    ZqHostAllocator *allocator = &environment->allocator;
    return allocator->free(allocator, block);
}

bool resizeBlock(ZqHostEnvironment *environment, void **block, int64_t bytes) {
    void *grown =
        *block == nullptr ? hostAlloc(environment, bytes) : hostRealloc(environment, *block, bytes);
    // Returning before *block is written keeps the caller's pointer to the old block, which a
    // refused realloc leaves valid.
    if (grown == nullptr) return false;
    *block = grown;
    return bytes <= INT32_MAX;
}

bool growArray(ZqHostEnvironment *environment, void **block, int64_t count, int64_t size) {
    if (!resizeBlock(environment, block, (count + 1) * size)) return false;
    // Clears just the new entry: with count 3 and size 16 the block has 64 bytes and bytes 48 to
    // 63 are zeroed. The caller raises its own count.
    memset(static_cast<char *>(*block) + count * size, 0, static_cast<size_t>(size));
    return true;
}

void *allocateArray(ZqHostEnvironment *environment, int64_t count, int64_t size) {
    const bool overflows = requestSize(count, size) == kOverflowRequest;
    // The host is asked even when the total overflows; the product is computed only when it is
    // known to fit.
    void *block = hostAlloc(environment, overflows ? int64_t{kOverflowRequest} : count * size);
    if (block != nullptr && overflows) {
        hostFree(environment, block);
        return nullptr;
    }
    return block;
}

int32_t streamBegin(ZqHostStream *stream) { return stream->begin(stream); }

int32_t streamSeek(ZqHostStream *stream, int32_t offset) { return stream->seek(stream, offset, 0); }

int32_t streamSeekWhence(ZqHostStream *stream, int32_t offset, int32_t whence) {
    return stream->seek(stream, offset, whence);
}

int32_t streamEnd(ZqHostStream *stream) {
    if (stream->end == nullptr) return 1;
    return stream->end(stream);
}

char *requestTextBlock(SheetContext *sheet, int32_t size) {
    const ZqHostWord block = sheet->hostCallback(sheet->hostCookie, ZQ_REQUEST_ALLOCATE_TEXT,
                                                 static_cast<int64_t>(size), 0);
    return reinterpret_cast<char *>(block);
}

int32_t requestShading(SheetContext *sheet, const ZqShadingSpec *shading) {
    // The argument is the address, sign-extended to 64 bits as the host expects.
    const int64_t address = static_cast<int64_t>(reinterpret_cast<intptr_t>(shading));
    const ZqHostWord id =
        sheet->hostCallback(sheet->hostCookie, ZQ_REQUEST_REGISTER_SHADING, address, 0);
    // Keeps the low 32 bits of the host's word, so 0xFFFFFFFF there comes back as -1.
    return static_cast<int32_t>(static_cast<uint32_t>(id));
}

}  // namespace zq
