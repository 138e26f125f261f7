// Slabs are given back only with the pool; a freed piece is reused for the
// next request of its size class.
#include "small_block_pool.h"

#include <cstdlib>
#include <new>

namespace zqhost {

SmallBlockPool::~SmallBlockPool() {
    while (newest_ != nullptr) {
        Slab *older = newest_->older;
        std::free(newest_);
        newest_ = older;
    }
}

void *SmallBlockPool::carve(size_t span) {
    if (bumpLeft_ < span) {
        void *slab = std::aligned_alloc(kStep, kSlabBytes);
        if (slab == nullptr) return nullptr;
        static_assert(sizeof(Slab) <= kStep, "the chain takes the slab's first piece");
        newest_ = new (slab) Slab{newest_};
        bump_ = static_cast<char *>(slab) + kStep;
        bumpLeft_ = kSlabBytes - kStep;
    }
    void *piece = bump_;
    bump_ += span;
    bumpLeft_ -= span;
    return piece;
}

}  // namespace zqhost
