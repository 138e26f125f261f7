// Recording happens in an untimed pass; only the replay is measured.
#include "service_trace.h"

#include <cstring>
#include <memory>

namespace zqbench {

namespace {

// The allocator slots receive only the allocator: the trace being recorded.
ServiceTrace *recording = nullptr;

}  // namespace

// The whole allocator struct is copied before its four slots are replaced; the hooks forward to
// that copy. Saving it later would make them call themselves.
void ServiceTrace::attach(zqhost::Environment &environment) {
    HostAllocator &allocator = environment.host()->allocator;
    original_ = allocator;
    allocator.alloc = &ServiceTrace::alloc;
    allocator.free = &ServiceTrace::free;
    allocator.calloc = &ServiceTrace::calloc;
    allocator.realloc = &ServiceTrace::realloc;
    recording = this;
}

// The allocator's slots stay hooked, and the hooks go through recording, so this belongs after the
// last allocator call. The recorded calls, shadings and block numbers remain for replay.
void ServiceTrace::detach() {
    if (recording == this) recording = nullptr;
    liveIds_.clear();
}

// The callback is borrowed and must live until endSheet. The entry tells the replay to start a new
// callback at this point.
void ServiceTrace::beginSheet(zqhost::SheetCallback &callback) {
    sheetCallback_ = &callback;
    calls_.push_back({Op::SheetOpen, 0, 0, -1, -1});
}

void ServiceTrace::endSheet() {
    sheetCallback_ = nullptr;
    calls_.push_back({Op::SheetClose, 0, 0, -1, -1});
}

int64_t ServiceTrace::allocatorCalls() const {
    int64_t n = 0;
    // Relies on the order of Op: allocator operations must stand at or before Free, sheet and
    // callback operations after it.
    for (const Call &call : calls_) n += call.op <= Op::Free ? 1 : 0;
    return n;
}

int64_t ServiceTrace::callbackCalls() const {
    int64_t n = 0;
    for (const Call &call : calls_) n += (call.op == Op::Text || call.op == Op::Shading) ? 1 : 0;
    return n;
}

// Numbers are never reused, though addresses are: a block made at a freed address gets a new
// number, so the replay can tell the two apart. A failed allocation gets -1 and uses up no number.
int32_t ServiceTrace::blockMade(void *block) {
    if (block == nullptr) return -1;
    const int32_t id = nextId_++;
    liveIds_[block] = id;
    return id;
}

// Gives -1 for null and for blocks made before the trace was attached.
int32_t ServiceTrace::blockId(void *block) const {
    auto it = liveIds_.find(block);
    return it == liveIds_.end() ? -1 : it->second;
}

void *ServiceTrace::alloc(HostAllocator *allocator, uint32_t size) {
    ServiceTrace *self = recording;
    void *block = self->original_.alloc(allocator, size);
    self->calls_.push_back({Op::Alloc, size, 0, self->blockMade(block), -1});
    return block;
}

void *ServiceTrace::calloc(HostAllocator *allocator, uint32_t count, uint32_t size) {
    ServiceTrace *self = recording;
    void *block = self->original_.calloc(allocator, count, size);
    self->calls_.push_back({Op::Calloc, size, count, self->blockMade(block), -1});
    return block;
}

void *ServiceTrace::realloc(HostAllocator *allocator, void *block, uint32_t size) {
    ServiceTrace *self = recording;
    // Looked up before the call, while the old address still identifies the old block.
    const int32_t from = self->blockId(block);
    void *grown = self->original_.realloc(allocator, block, size);
    // A failed realloc leaves the old block alive, so its entry stays. The erase must precede
    // blockMade: a block grown in place keeps its address, and erasing later would drop its new
    // number.
    if (grown != nullptr && block != nullptr) self->liveIds_.erase(block);
    self->calls_.push_back({Op::Realloc, size, 0, self->blockMade(grown), from});
    return grown;
}

int32_t ServiceTrace::free(HostAllocator *allocator, void *block) {
    ServiceTrace *self = recording;
    const int32_t id = self->blockId(block);
    self->liveIds_.erase(block);
    // For Free the block field names the block given back, not one that was made.
    self->calls_.push_back({Op::Free, 0, 0, id, -1});
    return self->original_.free(allocator, block);
}

ZqHostWord ServiceTrace::callback(ZqHostWord cookie, int32_t request, int64_t argument,
                                  int32_t reserved) {
    auto *self = reinterpret_cast<ServiceTrace *>(cookie);
    if (request == REQUEST_REGISTER_SHADING) {
        ShadingSpec spec;
        // The argument is a pointer here. The spec is copied because the replay needs it after the
        // caller's object may be gone.
        std::memcpy(&spec, reinterpret_cast<const void *>(static_cast<intptr_t>(argument)),
                    sizeof(spec));
        // The index is taken before the push, so the first spec is recorded as 0.
        self->calls_.push_back(
            {Op::Shading, 0, static_cast<uint32_t>(self->shadings_.size()), -1, -1});
        self->shadings_.push_back(spec);
    } else {
        // Every request other than a shading is recorded as text, with its argument as the size.
        self->calls_.push_back({Op::Text, static_cast<uint32_t>(argument), 0, -1, -1});
    }
    // The incoming cookie is the trace itself, so the sheet callback's own cookie takes its place.
    return zqhost::SheetCallback::callback(self->sheetCallback_->cookie(), request, argument,
                                           reserved);
}

// Repeats the recorded calls in order on a fresh environment, without the module. The sum gathers
// their results, giving the work an outcome the caller can use.
uint64_t ServiceTrace::replay() const {
    zqhost::Environment environment;
    HostAllocator *allocator = &environment.host()->allocator;
    // Maps recorded block numbers to this run's addresses, which differ from the recorded ones.
    std::vector<void *> blocks(static_cast<size_t>(nextId_), nullptr);
    std::unique_ptr<zqhost::SheetCallback> sheet;
    uint64_t sum = 0;
    for (const Call &call : calls_) {
        void *made = nullptr;
        switch (call.op) {
            case Op::Alloc:
                made = allocator->alloc(allocator, call.size);
                break;
            case Op::Calloc:
                made = allocator->calloc(allocator, call.count, call.size);
                break;
            case Op::Realloc:
                // With no known source block this becomes realloc of null, which allocates.
                made = allocator->realloc(allocator, call.from >= 0 ? blocks[call.from] : nullptr,
                                          call.size);
                break;
            case Op::Free:
                sum += static_cast<uint64_t>(
                    allocator->free(allocator, call.block >= 0 ? blocks[call.block] : nullptr));
                break;
            case Op::SheetOpen:
                sheet = std::make_unique<zqhost::SheetCallback>();
                sheet->keepRequests(false);
                break;
            case Op::SheetClose:
                sheet.reset();
                break;
            case Op::Text:
                sum += zqhost::SheetCallback::callback(sheet->cookie(), REQUEST_ALLOCATE_TEXT,
                                                       call.size, 0);
                sheet->releaseTextBlocks();
                break;
            case Op::Shading: {
                // The callback gets a pointer into shadings_, which stays valid because replay
                // adds nothing to it.
                const ShadingSpec &spec = shadings_[call.count];
                sum += zqhost::SheetCallback::callback(
                    sheet->cookie(), REQUEST_REGISTER_SHADING,
                    static_cast<int64_t>(reinterpret_cast<intptr_t>(&spec)), 0);
                break;
            }
        }
        // Free is left out because its number names an input. A failed recorded allocation has -1
        // and takes no slot.
        if (call.block >= 0 && call.op != Op::Free) blocks[static_cast<size_t>(call.block)] = made;
        sum += reinterpret_cast<uintptr_t>(made) & 1;
    }
    return sum;
}

}  // namespace zqbench
