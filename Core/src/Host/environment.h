// The host environment lent to the module: a counting allocator over malloc
// that can fail on demand or cap what it hands out, openFile, errorCode.
#ifndef ZQHOST_ENVIRONMENT_H
#define ZQHOST_ENVIRONMENT_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Readers/zqread/zqread.h"
#include "block_table.h"
#include "small_block_pool.h"

namespace zqhost {

struct AllocatorStats {
    int64_t calls = 0;     // alloc, calloc and realloc requests made
    int64_t failures = 0;  // requests answered with null
    int64_t liveBlocks = 0;
    int64_t liveBytes = 0;  // the bytes asked for
    // What the live blocks cost: each block's bytes with its header, rounded
    // up as the pool and malloc round (the room a growing block keeps behind
    // its size is not counted). The cap bounds this.
    int64_t heldBytes = 0;
    int64_t peakBytes = 0;
    int64_t frees = 0;
    uint32_t largestRequest = 0;
};

// The allocator's lock: held for a few dozen instructions per request and
// almost never contended (a document is read by one thread at a time), so a
// flag costs less than a mutex; a waiter yields rather than spins hard.
class SpinLock {
  public:
    void lock() {
        while (held_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { held_.clear(std::memory_order_release); }

  private:
    std::atomic_flag held_ = ATOMIC_FLAG_INIT;
};

// A cap that the environments of several contexts of one document share
// (Document::readSheets): what their live blocks cost together stays under
// it. Each environment takes its room from it in pieces (a piece of the cap
// at a time, or exactly what a request lacks when no piece is left), so
// that the environments' threads seldom touch the one count.
class SharedCap {
  public:
    explicit SharedCap(int64_t cap) : cap_(cap), piece_(std::max<int64_t>(cap / 64, 1)) {}
    int64_t cap() const { return cap_; }
    int64_t piece() const { return piece_; }
    // What the environments hold together, with the room they took ahead.
    int64_t held() const { return taken_.load(std::memory_order_relaxed); }
    // At least need bytes more, a piece when there is room: what was taken, or 0.
    int64_t take(int64_t need) {
        int64_t was = taken_.load(std::memory_order_relaxed);
        for (;;) {
            int64_t want = std::max(need, piece_);
            if (was + want > cap_) want = need;
            if (was + want > cap_) return 0;
            if (taken_.compare_exchange_weak(was, was + want, std::memory_order_relaxed))
                return want;
        }
    }
    void give(int64_t bytes) { taken_.fetch_sub(bytes, std::memory_order_relaxed); }
    // Counts bytes held already, whether the cap has room for them or not.
    void hold(int64_t bytes) { taken_.fetch_add(bytes, std::memory_order_relaxed); }

  private:
    const int64_t cap_;
    const int64_t piece_;
    std::atomic<int64_t> taken_{0};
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
    // Refuse requests that would take what the live blocks cost (heldBytes:
    // their bytes with a header and rounding each, 16 to 31 bytes a block)
    // above this many bytes (0: no cap). A request of 0x80000000 bytes is
    // always refused.
    void capBytes(int64_t cap) { capBytes_ = cap; }
    // The same cap, shared with other environments: this one's blocks count
    // from now on together with theirs. An environment that goes first
    // keeps to the cap by its own blocks, as it would alone, and counts
    // them for the others, whose requests are refused once all together
    // would pass it.
    void shareCap(std::shared_ptr<SharedCap> shared, bool first = false);
    // What the live blocks cost (stats().heldBytes), of all the environments
    // that share the cap when it is shared.
    int64_t heldBytes() const;

    AllocatorStats stats() const;
    // stats().failures, without the lock: what a pull compares before and after.
    int64_t failures() const { return failureCount_.load(std::memory_order_relaxed); }
    // Whether block is a live block of this allocator, and its size.
    bool isLive(const void *block, int64_t *size = nullptr) const;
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

    // Counts the call; false: refuse. replaced: the size of the block a
    // realloc replaces, -1 for none.
    bool admit(uint64_t size, int64_t replaced);
    static int64_t chargeOf(uint64_t size);
    // A fresh block of size bytes with room for capacity (its size bytes
    // zeroed with clear), recorded and counted (the peak is left to notePeak,
    // so that a realloc's old block is gone first); null, counted as a
    // failure, when the system has no memory for it.
    void *make(uint32_t size, uint32_t capacity, bool clear);
    // Changes what the live blocks cost; with a shared cap, room beyond two
    // pieces more than they cost goes back to it.
    void charge(int64_t bytes) {
        stats_.heldBytes += bytes;
        if (shared_ && room_ - stats_.heldBytes > 2 * shared_->piece()) {
            const int64_t back = room_ - stats_.heldBytes - shared_->piece();
            shared_->give(back);
            room_ -= back;
        }
    }
    // With a shared cap: whether the live blocks may cost bytes more, room
    // taken from it when they may.
    bool roomFor(int64_t bytes);
    void noteFailure() {
        ++stats_.failures;
        failureCount_.fetch_add(1, std::memory_order_relaxed);
    }
    void notePeak() {
        if (stats_.liveBytes > stats_.peakBytes) stats_.peakBytes = stats_.liveBytes;
    }
    // Takes a live block out of the record and the counts, and frees it;
    // aborts for any other address.
    void takeOut(void *block);
    // Gives a block's memory back, to the pool or to free.
    void release(void *block, uint32_t capacity);

    HostEnvironment host_;  // first member
    mutable SpinLock lock_;
    BlockTable blocks_;
    SmallBlockPool pool_;
    AllocatorStats stats_;
    int64_t failAt_ = 0;
    bool failFromThenOn_ = false;
    int64_t capBytes_ = 0;
    std::shared_ptr<SharedCap> shared_;
    bool first_ = false;
    int64_t room_ = 0;  // taken from the shared cap, heldBytes or more
    std::atomic<int64_t> failureCount_{0};
    OpenFileHandler openFile_;
};

}  // namespace zqhost

#endif
