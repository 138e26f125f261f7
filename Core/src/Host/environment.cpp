// Every block sits right behind a 16-byte header that holds its size, its
// capacity and a check word. Blocks of up to 512 bytes come from a pool of
// slabs; the others, and in a sanitizer build all, get their own malloc. A
// block is made exactly as large as asked; one that grows through realloc gets
// room to grow into (half again its capacity), so that a table grown by one
// entry per request costs amortised constant time per entry, not a copy of the
// whole table each time. The bytes past a block's size are poisoned in a
// sanitizer build, as is the header, so that an overrun or an underrun of a
// module block still shows. Which blocks are live is kept in a BlockTable.
#include "environment.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "asan_poison.h"

namespace zqhost {

namespace {

constexpr uint32_t kOverflowRequest = 0x80000000u;

// Sizes and capacities fit 32 bits: a request of 0x80000000 bytes or more is
// refused, and a capacity is at most half again a size below that.
struct Header {
    uint32_t size;      // the bytes asked for: what the counts and the cap see
    uint32_t capacity;  // the bytes the block has room for, size or more
    uint64_t check;     // size, capacity and address mixed: an overwritten header shows
};
static_assert(sizeof(Header) == 16, "blocks keep malloc's 16-byte alignment");

uint64_t checkWord(const void *block, uint32_t size, uint32_t capacity) {
    const uint64_t both = (static_cast<uint64_t>(capacity) << 32) | size;
    return (both ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block))) *
               0x9E3779B97F4A7C15ull ^
           0x7A71u;
}

Header *headerOf(const void *block) {
    return reinterpret_cast<Header *>(const_cast<char *>(static_cast<const char *>(block)) -
                                      sizeof(Header));
}

struct Extent {
    uint32_t size;
    uint32_t capacity;
};

void writeHeader(void *block, Extent extent) {
    Header *header = headerOf(block);
    unpoisonBytes(header, sizeof(Header));
    header->size = extent.size;
    header->capacity = extent.capacity;
    header->check = checkWord(block, extent.size, extent.capacity);
    poisonBytes(header, sizeof(Header));
}

// The size and capacity recorded for a block known to be live; aborts when
// its header was overwritten.
Extent readHeader(const void *block) {
    Header *header = headerOf(block);
    unpoisonBytes(header, sizeof(Header));
    const Extent extent{header->size, header->capacity};
    const bool intact = header->check == checkWord(block, extent.size, extent.capacity);
    poisonBytes(header, sizeof(Header));
    if (!intact) std::abort();  // written before its start: a module bug
    return extent;
}

}  // namespace

// A block's header and its size rounded up to the 16 bytes the pool and
// malloc hand out: what a block of size bytes costs, without the room a
// growing block keeps.
int64_t Environment::chargeOf(uint64_t size) {
    return static_cast<int64_t>((sizeof(Header) + (size == 0 ? 1 : size) + 15) / 16 * 16);
}

namespace {

// Header and block together: what the pool or malloc is asked for.
size_t pieceBytes(uint32_t capacity) {
    return sizeof(Header) + static_cast<size_t>(capacity == 0 ? 1 : capacity);
}

// The room a block that grows to size gets: half again what it had, so that
// growth by small steps moves the block O(log n) times, and exactly size for
// a jump past that. Rounded to 16 bytes, which the pool and malloc give anyway.
uint32_t grownCapacity(uint32_t capacity, uint32_t size) {
    uint64_t room = static_cast<uint64_t>(capacity) + capacity / 2;
    if (room < size) room = size;
    room = (room + 15) / 16 * 16;
    return static_cast<uint32_t>(room < UINT32_MAX ? room : size);
}

}  // namespace

void Environment::release(void *block, uint32_t capacity) {
    Header *header = headerOf(block);
    const size_t bytes = pieceBytes(capacity);
    unpoisonBytes(header, bytes);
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
    if (shared_) shared_->give(room_);
    // Pooled blocks go with the pool's slabs.
    blocks_.forEach([this](void *block) {
        const uint32_t capacity = readHeader(block).capacity;
        if (!SmallBlockPool::takes(pieceBytes(capacity))) release(block, capacity);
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

void Environment::shareCap(std::shared_ptr<SharedCap> shared, bool first) {
    std::lock_guard<SpinLock> lock(lock_);
    if (shared_) shared_->give(room_);
    room_ = 0;
    shared_ = std::move(shared);
    first_ = first;
    if (shared_) {
        capBytes_ = shared_->cap();
        room_ = stats_.heldBytes;
        shared_->hold(room_);
    }
}

bool Environment::roomFor(int64_t bytes) {
    const int64_t lacking = stats_.heldBytes + bytes - room_;
    if (lacking <= 0) return true;
    const int64_t taken = shared_->take(lacking);
    room_ += taken;
    return taken > 0;
}

int64_t Environment::heldBytes() const {
    std::lock_guard<SpinLock> lock(lock_);
    return shared_ ? shared_->held() : stats_.heldBytes;
}

AllocatorStats Environment::stats() const {
    std::lock_guard<SpinLock> lock(lock_);
    return stats_;
}

bool Environment::isLive(const void *block, int64_t *size) const {
    std::lock_guard<SpinLock> lock(lock_);
    if (!blocks_.contains(block)) return false;
    if (size != nullptr) *size = readHeader(block).size;
    return true;
}

void Environment::releaseBlock(void *block) {
    if (block == nullptr) return;
    std::lock_guard<SpinLock> lock(lock_);
    takeOut(block);
}

bool Environment::admit(uint64_t size, int64_t replaced) {
    ++stats_.calls;
    if (size > stats_.largestRequest) stats_.largestRequest = static_cast<uint32_t>(size);
    if (failAt_ == 0 && capBytes_ == 0 && size < kOverflowRequest) return true;
    bool refuse = false;
    if (failAt_ > 0 && (stats_.calls == failAt_ || (failFromThenOn_ && stats_.calls > failAt_)))
        refuse = true;
    if (size >= kOverflowRequest) refuse = true;
    const int64_t more =
        chargeOf(size) - (replaced < 0 ? 0 : chargeOf(static_cast<uint64_t>(replaced)));
    if (capBytes_ > 0 && size < kOverflowRequest &&
        (shared_ && !first_ ? !roomFor(more) : stats_.heldBytes + more > capBytes_))
        refuse = true;
    if (!refuse && first_ && shared_ && stats_.heldBytes + more > room_) {
        const int64_t lacking = std::max(stats_.heldBytes + more - room_, shared_->piece());
        shared_->hold(lacking);
        room_ += lacking;
    }
    if (refuse) noteFailure();
    return !refuse;
}

void *Environment::make(uint32_t size, uint32_t capacity, bool clear) {
    const size_t bytes = pieceBytes(capacity);
    void *base = nullptr;
    if (SmallBlockPool::takes(bytes)) {
        base = pool_.take(bytes);
        if (base != nullptr && clear) std::memset(base, 0, bytes);
    } else {
        base = clear ? std::calloc(1, bytes) : std::malloc(bytes);
    }
    if (base == nullptr) {
        noteFailure();  // the system refused: as much out of memory as a cap
        return nullptr;
    }
    void *block = static_cast<char *>(base) + sizeof(Header);
    if (!blocks_.insert(block)) {
        // No room to record the block (or a stale record of its address,
        // which cannot happen while the table is right): it is not handed out.
        if (SmallBlockPool::takes(bytes))
            pool_.give(base, bytes);
        else
            std::free(base);
        noteFailure();
        return nullptr;
    }
    writeHeader(block, Extent{size, capacity});
    poisonBytes(static_cast<char *>(block) + size, capacity - size);
    ++stats_.liveBlocks;
    stats_.liveBytes += size;
    charge(chargeOf(size));
    return block;
}

void Environment::takeOut(void *block) {
    if (!blocks_.erase(block)) std::abort();  // double free or foreign block: a module bug
    const Extent extent = readHeader(block);
    --stats_.liveBlocks;
    stats_.liveBytes -= extent.size;
    charge(-chargeOf(extent.size));
    release(block, extent.capacity);
}

void *Environment::alloc(HostAllocator *allocator, uint32_t size) {
    Environment *self = fromAllocator(allocator);
    std::lock_guard<SpinLock> lock(self->lock_);
    if (!self->admit(size, -1)) return nullptr;
    void *block = self->make(size, size, false);
    self->notePeak();
    return block;
}

void *Environment::calloc(HostAllocator *allocator, uint32_t count, uint32_t size) {
    Environment *self = fromAllocator(allocator);
    const uint64_t total = static_cast<uint64_t>(count) * size;
    std::lock_guard<SpinLock> lock(self->lock_);
    if (!self->admit(total, -1)) return nullptr;
    void *block = self->make(static_cast<uint32_t>(total), static_cast<uint32_t>(total), true);
    self->notePeak();
    return block;
}

void *Environment::realloc(HostAllocator *allocator, void *block, uint32_t size) {
    Environment *self = fromAllocator(allocator);
    std::lock_guard<SpinLock> lock(self->lock_);
    if (block == nullptr) {
        if (!self->admit(size, -1)) return nullptr;
        void *made = self->make(size, size, false);
        self->notePeak();
        return made;
    }
    if (!self->blocks_.contains(block)) std::abort();  // a freed or foreign block: a module bug
    const Extent old = readHeader(block);
    if (!self->admit(size, old.size)) return nullptr;
    // A block grown within its room, or shrunk to no less than half of it,
    // stays where it is. A block that must move goes to a fresh one, so a stale
    // pointer into the old block still shows up under a sanitizer then.
    if (size <= old.capacity && (size >= old.size || size >= old.capacity / 2)) {
        char *bytes = static_cast<char *>(block);
        if (size > old.size)
            unpoisonBytes(bytes + old.size, size - old.size);
        else
            poisonBytes(bytes + size, old.size - size);
        writeHeader(block, Extent{size, old.capacity});
        self->stats_.liveBytes += static_cast<int64_t>(size) - old.size;
        self->charge(chargeOf(size) - chargeOf(old.size));
        self->notePeak();
        return block;
    }
    const uint32_t capacity = size > old.capacity ? grownCapacity(old.capacity, size) : size;
    void *grown = self->make(size, capacity, false);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, block, old.size < size ? old.size : size);
    self->takeOut(block);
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
