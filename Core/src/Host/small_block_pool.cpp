// Slabs are given back only with the pool; a freed piece is reused for the
// next request of its size class.
#include "small_block_pool.h"

#include <cstdlib>
#include <new>

namespace zqhost {

SmallBlockPool::~SmallBlockPool() {
    for (void *slab : slabs_) std::free(slab);
}

void *SmallBlockPool::carve(size_t span) {
    if (bumpLeft_ < span) {
        void *slab = std::aligned_alloc(kStep, kSlabBytes);
        if (slab == nullptr) return nullptr;
        try {
            slabs_.push_back(slab);
        } catch (const std::bad_alloc &) {
            std::free(slab);
            return nullptr;
        }
        bump_ = static_cast<char *>(slab);
        bumpLeft_ = kSlabBytes;
    }
    void *piece = bump_;
    bump_ += span;
    bumpLeft_ -= span;
    return piece;
}

}  // namespace zqhost
