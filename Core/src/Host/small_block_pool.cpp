// Slabs are given back only with the pool; a freed piece is reused for the
// next request of its size class.
#include "small_block_pool.h"

#include <cstdlib>

namespace zqhost {

SmallBlockPool::~SmallBlockPool() {
    for (void *slab : slabs_) std::free(slab);
}

void *SmallBlockPool::take(size_t bytes) {
    const size_t index = classOf(bytes);
    if (FreePiece *piece = free_[index]) {
        free_[index] = piece->next;
        return piece;
    }
    const size_t span = (index + 1) * kStep;
    if (bumpLeft_ < span) {
        void *slab = std::aligned_alloc(kStep, kSlabBytes);
        if (slab == nullptr) return nullptr;
        slabs_.push_back(slab);
        bump_ = static_cast<char *>(slab);
        bumpLeft_ = kSlabBytes;
    }
    void *piece = bump_;
    bump_ += span;
    bumpLeft_ -= span;
    return piece;
}

void SmallBlockPool::give(void *piece, size_t bytes) {
    const size_t index = classOf(bytes);
    auto *freed = static_cast<FreePiece *>(piece);
    freed->next = free_[index];
    free_[index] = freed;
}

}  // namespace zqhost
