// The host environment lent to the module: a counting allocator over malloc
// that can fail on demand or cap what it hands out, openFile, errorCode.
#ifndef ZQHOST_ENVIRONMENT_H
#define ZQHOST_ENVIRONMENT_H

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Readers/zqread/zqread.h"

namespace zqhost {

struct AllocatorStats {
    int64_t calls = 0;        // alloc, calloc and realloc requests made
    int64_t failures = 0;     // requests answered with null
    int64_t liveBlocks = 0;
    int64_t liveBytes = 0;
    int64_t peakBytes = 0;
    int64_t frees = 0;
    uint32_t largestRequest = 0;
};

class Environment {
public:
    Environment();
    ~Environment();
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

    HostEnvironment *host() { return &host_; }
    static Environment *from(HostEnvironment *environment);

    // Fail the n-th allocation request (alloc, calloc or realloc, counted from 1);
    // with fromThenOn every later request fails too. 0 disables.
    void failAllocation(int64_t n, bool fromThenOn = false);
    // Refuse requests that would take the live total above this many bytes
    // (0: no cap). A request of 0x80000000 bytes is always refused.
    void capBytes(int64_t cap) { capBytes_ = cap; }

    AllocatorStats stats() const;
    // Whether block is a live block of this allocator, and its size.
    bool isLive(const void *block, int64_t *size = nullptr) const;
    // Takes a block out of the accounting (the host now owns it) without freeing
    // it; call releaseBlock to free it later.
    void adopt(void *block);
    // Frees a block that the module handed over (descriptor, object stream).
    void releaseBlock(void *block);

    int32_t errorCode() const { return host_.errorCode; }
    void resetErrorCode() { host_.errorCode = 0; }

    // openFile handler; without one openFile returns null.
    using OpenFileHandler = std::function<HostStream *(const char *path, const char *mode)>;
    void setOpenFile(OpenFileHandler handler) { openFile_ = std::move(handler); }

private:
    static void *alloc(HostAllocator *allocator, uint32_t size);
    static int32_t free(HostAllocator *allocator, void *block);
    static void *calloc(HostAllocator *allocator, uint32_t count, uint32_t size);
    static void *realloc(HostAllocator *allocator, void *block, uint32_t size);
    static HostStream *openFile(HostEnvironment *environment, const char *path, const char *mode);
    static Environment *fromAllocator(HostAllocator *allocator);

    bool admit(uint64_t size, int64_t replacing);  // counts the call; false: refuse

    HostEnvironment host_;  // first member
    mutable std::mutex mutex_;
    std::unordered_map<const void *, int64_t> blocks_;
    AllocatorStats stats_;
    int64_t failAt_ = 0;
    bool failFromThenOn_ = false;
    int64_t capBytes_ = 0;
    OpenFileHandler openFile_;
};

}  // namespace zqhost

#endif
