/*
 * Answers the requests that arrive through one callback function, with the object itself
 * travelling as the cookie. A text request gets a zeroed block cut from pooled chunks, a shading
 * request stores a copy and returns its id, and other requests get 0. Releasing the text blocks
 * rewinds the pool for reuse, while shadings and their ids stay valid.
 */
#include "sheet_callback.h"

#include <cstring>

#include "asan_poison.h"

namespace zqhost {

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr size_t kGap = 16;  // behind every block: keeps the next one 16-aligned and poisoned apart

}  // namespace

char *SheetCallback::textBlock(size_t size) {
    // Sizes 1 and 16 both take 32 bytes, 17 takes 48. The largest text that still fits a chunk is
    // 65520 bytes.
    const size_t span = (size + kGap + 15) / 16 * 16;
    if (span > kChunkBytes) {
        ownBlocks_.push_back(std::make_unique<char[]>(size));
        return ownBlocks_.back().get();
    }
    if (chunks_.empty() || chunkUsed_ + span > kChunkBytes) {
        if (!chunks_.empty()) ++chunk_;
        // After a release, chunk_ walks through the chunks already allocated, and a new one is
        // added only when they run out.
        if (chunk_ == chunks_.size()) {
            chunks_.push_back(std::make_unique<char[]>(kChunkBytes));
            poisonBytes(chunks_.back().get(), kChunkBytes);
        }
        chunkUsed_ = 0;
    }
    char *block = chunks_[chunk_].get() + chunkUsed_;
    chunkUsed_ += span;
    unpoisonBytes(block, size);
    // A reused chunk still holds old text; clearing it must follow the unpoisoning.
    std::memset(block, 0, size);
    return block;
}

ZqHostWord SheetCallback::callback(ZqHostWord cookie, int32_t request, int64_t argument,
                                   int32_t reserved) {
    auto *self = reinterpret_cast<SheetCallback *>(cookie);
    if (self->keepRequests_) self->requests_.push_back({request, argument, reserved});
    if (request == REQUEST_ALLOCATE_TEXT) {
        ++self->textRequests_;
        // textRequests_ is already raised, so failText_ 1 refuses the first request. Exactly 1 GiB
        // is still accepted.
        if (argument <= 0 || argument > (int64_t{1} << 30) ||
            (self->failText_ > 0 && self->textRequests_ == self->failText_)) {
            ++self->refusedTexts_;
            return 0;
        }
        char *block = self->textBlock(static_cast<size_t>(argument));
        self->sizes_.push_back(static_cast<size_t>(argument));
        return reinterpret_cast<ZqHostWord>(block);
    }
    if (request == REQUEST_REGISTER_SHADING) {
        ShadingSpec spec;
        std::memcpy(&spec, reinterpret_cast<const void *>(static_cast<intptr_t>(argument)),
                    sizeof(spec));
        self->shadings_.push_back(spec);
        return static_cast<ZqHostWord>(static_cast<uint32_t>(self->nextId_++));
    }
    return 0;
}

void SheetCallback::releaseTextBlocks() {
    // Runs before chunk_ is reset, since chunk_ marks the last chunk in use; those after it are
    // still poisoned.
    for (size_t i = 0; i < chunks_.size() && i <= chunk_; ++i)
        poisonBytes(chunks_[i].get(), kChunkBytes);
    chunk_ = 0;
    chunkUsed_ = 0;
    ownBlocks_.clear();
    sizes_.clear();
}

// With a first id of 5, id 7 is index 2. The pointer goes into shadings_, so a later registration
// may invalidate it.
const ShadingSpec *SheetCallback::shading(int32_t id) const {
    const int64_t index = static_cast<int64_t>(id) - firstId_;
    if (index < 0 || index >= static_cast<int64_t>(shadings_.size())) return nullptr;
    return &shadings_[static_cast<size_t>(index)];
}

}  // namespace zqhost
