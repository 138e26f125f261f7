// Every block sits right behind a 16-byte header that holds its size and a
// check word. Blocks of up to 512 bytes come from a pool of slabs; the others,
// and in a sanitizer build all, get an exact-size malloc, so that a sanitizer
// sees any overrun of a module block, and the header is poisoned, so that an
// underrun shows up as well. Which blocks are live is kept in a BlockTable.
#include "environment.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "asan_poison.h"

namespace zqhost {

namespace {

constexpr uint32_t kOverflowRequest = 0x80000000u;

struct Header {
    uint64_t size;
    uint64_t check;  // size and address mixed: an overwritten header shows
};
static_assert(sizeof(Header) == 16, "blocks keep malloc's 16-byte alignment");

uint64_t checkWord(const void *block, uint64_t size) {
    return (size ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block))) *
               0x9E3779B97F4A7C15ull ^
           0x7A71u;
}

Header *headerOf(const void *block) {
    return reinterpret_cast<Header *>(const_cast<char *>(static_cast<const char *>(block)) -
                                      sizeof(Header));
}

void writeHeader(void *block, uint64_t size) {
    Header *header = headerOf(block);
    header->size = size;
    header->check = checkWord(block, size);
    poisonBytes(header, sizeof(Header));
}

// The size recorded for a block known to be live; aborts when its header was
// overwritten.
uint64_t readHeader(const void *block) {
    Header *header = headerOf(block);
    unpoisonBytes(header, sizeof(Header));
    const uint64_t size = header->size;
    const bool intact = header->check == checkWord(block, size);
    poisonBytes(header, sizeof(Header));
    if (!intact) std::abort();  // written before its start: a module bug
    return size;
}

// Header and block together: what the pool or malloc is asked for.
size_t pieceBytes(uint64_t size) {
    return sizeof(Header) + static_cast<size_t>(size == 0 ? 1 : size);
}

}  // namespace

void Environment::release(void *block, uint64_t size) {
    Header *header = headerOf(block);
    unpoisonBytes(header, sizeof(Header));
    const size_t bytes = pieceBytes(size);
    if (SmallBlockPool::takes(bytes))
        pool_.give(header, bytes);
    else
        std::free(header);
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
    // Pooled blocks go with the pool's slabs.
    blocks_.forEach([this](void *block) {
        const uint64_t size = readHeader(block);
        if (!SmallBlockPool::takes(pieceBytes(size))) release(block, size);
    });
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
    std::lock_guard<SpinLock> lock(lock_);
    failAt_ = n;
    failFromThenOn_ = fromThenOn;
}

AllocatorStats Environment::stats() const {
    std::lock_guard<SpinLock> lock(lock_);
    return stats_;
}

bool Environment::isLive(const void *block, int64_t *size) const {
    std::lock_guard<SpinLock> lock(lock_);
    if (!blocks_.contains(block)) return false;
    if (size != nullptr) *size = static_cast<int64_t>(readHeader(block));
    return true;
}

void Environment::releaseBlock(void *block) {
    if (block == nullptr) return;
    std::lock_guard<SpinLock> lock(lock_);
    takeOut(block);
}

bool Environment::admit(uint64_t size, int64_t replacing) {
    ++stats_.calls;
    if (size > stats_.largestRequest) stats_.largestRequest = static_cast<uint32_t>(size);
    if (failAt_ == 0 && capBytes_ == 0 && size < kOverflowRequest) return true;
    bool refuse = false;
    if (failAt_ > 0 && (stats_.calls == failAt_ || (failFromThenOn_ && stats_.calls > failAt_)))
        refuse = true;
    if (size >= kOverflowRequest) refuse = true;
    if (capBytes_ > 0 && stats_.liveBytes - replacing + static_cast<int64_t>(size) > capBytes_)
        refuse = true;
    if (refuse) ++stats_.failures;
    return !refuse;
}

void *Environment::make(uint64_t size, bool clear) {
    const size_t bytes = pieceBytes(size);
    void *base = nullptr;
    if (SmallBlockPool::takes(bytes)) {
        base = pool_.take(bytes);
        if (base != nullptr && clear) std::memset(base, 0, bytes);
    } else {
        base = clear ? std::calloc(1, bytes) : std::malloc(bytes);
    }
    if (base == nullptr) return nullptr;
    void *block = static_cast<char *>(base) + sizeof(Header);
    writeHeader(block, size);
    blocks_.insert(block);
    ++stats_.liveBlocks;
    stats_.liveBytes += static_cast<int64_t>(size);
    return block;
}

int64_t Environment::sizeOf(const void *block) const {
    if (!blocks_.contains(block)) std::abort();  // double free or foreign block: a module bug
    return static_cast<int64_t>(readHeader(block));
}

void Environment::takeOut(void *block) {
    if (!blocks_.erase(block)) std::abort();  // double free or foreign block: a module bug
    const auto size = static_cast<int64_t>(readHeader(block));
    --stats_.liveBlocks;
    stats_.liveBytes -= size;
    release(block, static_cast<uint64_t>(size));
}

void *Environment::alloc(HostAllocator *allocator, uint32_t size) {
    Environment *self = fromAllocator(allocator);
    std::lock_guard<SpinLock> lock(self->lock_);
    if (!self->admit(size, 0)) return nullptr;
    void *block = self->make(size, false);
    self->notePeak();
    return block;
}

void *Environment::calloc(HostAllocator *allocator, uint32_t count, uint32_t size) {
    Environment *self = fromAllocator(allocator);
    const uint64_t total = static_cast<uint64_t>(count) * size;
    std::lock_guard<SpinLock> lock(self->lock_);
    if (!self->admit(total, 0)) return nullptr;
    void *block = self->make(total, true);
    self->notePeak();
    return block;
}

void *Environment::realloc(HostAllocator *allocator, void *block, uint32_t size) {
    Environment *self = fromAllocator(allocator);
    std::lock_guard<SpinLock> lock(self->lock_);
    const int64_t old = block == nullptr ? 0 : self->sizeOf(block);
    if (!self->admit(size, old)) return nullptr;
    // A fresh block and a copy, never an in-place grow: a stale pointer into
    // the old block then shows up under a sanitizer.
    void *grown = self->make(size, false);
    if (grown == nullptr) return nullptr;
    if (block != nullptr) {
        std::memcpy(grown, block, static_cast<size_t>(old < size ? old : size));
        self->takeOut(block);
    }
    self->notePeak();
    return grown;
}

int32_t Environment::free(HostAllocator *allocator, void *block) {
    Environment *self = fromAllocator(allocator);
    if (block == nullptr) return 1;
    std::lock_guard<SpinLock> lock(self->lock_);
    self->takeOut(block);
    ++self->stats_.frees;
    return 1;
}

HostStream *Environment::openFile(HostEnvironment *environment, const char *path,
                                  const char *mode) {
    Environment *self = from(environment);
    if (!self->openFile_) return nullptr;
    return self->openFile_(path, mode);
}

}  // namespace zqhost
