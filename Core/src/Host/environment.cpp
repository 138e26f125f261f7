// Every request is forwarded to an exact-size malloc, so that a sanitizer sees
// any overrun of a module block.
#include "environment.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace zqhost {

namespace {
constexpr uint32_t kOverflowRequest = 0x80000000u;
}

Environment::Environment() {
    std::memset(&host_, 0, sizeof(host_));
    host_.openFile = &Environment::openFile;
    host_.allocator.alloc = &Environment::alloc;
    host_.allocator.free = &Environment::free;
    host_.allocator.calloc = &Environment::calloc;
    host_.allocator.realloc = &Environment::realloc;
}

Environment::~Environment() {
    for (auto &entry : blocks_) std::free(const_cast<void *>(entry.first));
}

Environment *Environment::from(HostEnvironment *environment) {
    return reinterpret_cast<Environment *>(environment);
}

Environment *Environment::fromAllocator(HostAllocator *allocator) {
    auto *environment = reinterpret_cast<HostEnvironment *>(reinterpret_cast<char *>(allocator) -
                                                            offsetof(HostEnvironment, allocator));
    return from(environment);
}

void Environment::failAllocation(int64_t n, bool fromThenOn) {
    std::lock_guard<std::mutex> lock(mutex_);
    failAt_ = n;
    failFromThenOn_ = fromThenOn;
}

AllocatorStats Environment::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

bool Environment::isLive(const void *block, int64_t *size) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) return false;
    if (size != nullptr) *size = it->second;
    return true;
}

void Environment::adopt(void *block) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) return;
    stats_.liveBlocks -= 1;
    stats_.liveBytes -= it->second;
    blocks_.erase(it);
}

void Environment::releaseBlock(void *block) {
    if (block == nullptr) return;
    adopt(block);
    std::free(block);
}

bool Environment::admit(uint64_t size, int64_t replacing) {
    ++stats_.calls;
    if (size > stats_.largestRequest) stats_.largestRequest = static_cast<uint32_t>(size);
    bool refuse = false;
    if (failAt_ > 0 && (stats_.calls == failAt_ || (failFromThenOn_ && stats_.calls > failAt_)))
        refuse = true;
    if (size >= kOverflowRequest) refuse = true;
    if (capBytes_ > 0 && stats_.liveBytes - replacing + static_cast<int64_t>(size) > capBytes_)
        refuse = true;
    if (refuse) ++stats_.failures;
    return !refuse;
}

void *Environment::alloc(HostAllocator *allocator, uint32_t size) {
    Environment *self = fromAllocator(allocator);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (!self->admit(size, 0)) return nullptr;
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    self->blocks_[block] = size;
    ++self->stats_.liveBlocks;
    self->stats_.liveBytes += size;
    if (self->stats_.liveBytes > self->stats_.peakBytes) self->stats_.peakBytes = self->stats_.liveBytes;
    return block;
}

void *Environment::calloc(HostAllocator *allocator, uint32_t count, uint32_t size) {
    Environment *self = fromAllocator(allocator);
    const uint64_t total = static_cast<uint64_t>(count) * size;
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (!self->admit(total, 0)) return nullptr;
    void *block = std::calloc(1, total == 0 ? 1 : static_cast<size_t>(total));
    if (block == nullptr) return nullptr;
    self->blocks_[block] = static_cast<int64_t>(total);
    ++self->stats_.liveBlocks;
    self->stats_.liveBytes += static_cast<int64_t>(total);
    if (self->stats_.liveBytes > self->stats_.peakBytes) self->stats_.peakBytes = self->stats_.liveBytes;
    return block;
}

void *Environment::realloc(HostAllocator *allocator, void *block, uint32_t size) {
    Environment *self = fromAllocator(allocator);
    std::lock_guard<std::mutex> lock(self->mutex_);
    int64_t old = 0;
    if (block != nullptr) {
        auto it = self->blocks_.find(block);
        if (it == self->blocks_.end()) std::abort();  // not ours: a module bug
        old = it->second;
    }
    if (!self->admit(size, old)) return nullptr;
    // A fresh block and a copy, never an in-place grow: a stale pointer into
    // the old block then shows up under a sanitizer.
    void *grown = std::malloc(size == 0 ? 1 : size);
    if (grown == nullptr) return nullptr;
    if (block != nullptr) {
        std::memcpy(grown, block, static_cast<size_t>(old < size ? old : size));
        self->blocks_.erase(block);
        std::free(block);
        --self->stats_.liveBlocks;
        self->stats_.liveBytes -= old;
    }
    self->blocks_[grown] = size;
    ++self->stats_.liveBlocks;
    self->stats_.liveBytes += size;
    if (self->stats_.liveBytes > self->stats_.peakBytes) self->stats_.peakBytes = self->stats_.liveBytes;
    return grown;
}

int32_t Environment::free(HostAllocator *allocator, void *block) {
    Environment *self = fromAllocator(allocator);
    if (block == nullptr) return 1;
    std::lock_guard<std::mutex> lock(self->mutex_);
    auto it = self->blocks_.find(block);
    if (it == self->blocks_.end()) std::abort();  // double free or foreign block
    ++self->stats_.frees;
    --self->stats_.liveBlocks;
    self->stats_.liveBytes -= it->second;
    self->blocks_.erase(it);
    std::free(block);
    return 1;
}

HostStream *Environment::openFile(HostEnvironment *environment, const char *path,
                                  const char *mode) {
    Environment *self = from(environment);
    if (!self->openFile_) return nullptr;
    return self->openFile_(path, mode);
}

}  // namespace zqhost
