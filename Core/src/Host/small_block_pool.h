// Memory for the allocator's smallest blocks (a grid row of a few flag bytes,
// a short text): carved from 64 KiB slabs and kept on a free list per size,
// so that a run of a million of them costs no trip through malloc each. In an
// AddressSanitizer build nothing is pooled, so that every block keeps its own
// exact-size malloc and the sanitizer's checks.
#ifndef ZQHOST_SMALL_BLOCK_POOL_H
#define ZQHOST_SMALL_BLOCK_POOL_H

#include <cstddef>

#include "asan_poison.h"

namespace zqhost {

class SmallBlockPool {
  public:
    SmallBlockPool() = default;
    ~SmallBlockPool();
    SmallBlockPool(const SmallBlockPool &) = delete;
    SmallBlockPool &operator=(const SmallBlockPool &) = delete;

    // Whether a piece of this many bytes comes from the pool; the same answer
    // for the same size, so a piece goes back where it came from.
    static bool takes(size_t bytes) {
#ifdef ZQHOST_ASAN
        (void)bytes;
        return false;
#else
        return bytes <= kLargest;
#endif
    }
    // A 16-byte aligned piece of at least bytes (takes(bytes) must hold), or
    // null when no slab can be had.
    void *take(size_t bytes) {
        const size_t index = classOf(bytes);
        if (FreePiece *piece = free_[index]) {
            free_[index] = piece->next;
            return piece;
        }
        return carve((index + 1) * kStep);
    }
    void give(void *piece, size_t bytes) {
        const size_t index = classOf(bytes);
        auto *freed = static_cast<FreePiece *>(piece);
        freed->next = free_[index];
        free_[index] = freed;
    }

  private:
    static constexpr size_t kStep = 16;
    static constexpr size_t kLargest = 16 + 512;  // a header and a cell text of up to 511 characters
    static constexpr size_t kClasses = kLargest / kStep;
    static constexpr size_t kSlabBytes = 64 * 1024;

    static size_t classOf(size_t bytes) { return (bytes + kStep - 1) / kStep - 1; }
    // A fresh piece of span bytes from the newest slab, or a new slab.
    void *carve(size_t span);

    struct FreePiece {
        FreePiece *next;
    };
    FreePiece *free_[kClasses] = {};
    char *bump_ = nullptr;  // the unused rest of the newest slab
    size_t bumpLeft_ = 0;
    // The slabs, newest first, chained through their first piece: keeping
    // them needs no memory of its own, so a slab that can be had is never
    // lost for want of a place to note it.
    struct Slab {
        Slab *older;
    };
    Slab *newest_ = nullptr;
};

}  // namespace zqhost

#endif
