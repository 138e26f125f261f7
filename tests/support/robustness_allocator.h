// Puts a host of the tests' own between the module and the environment's
// allocator: a subclass sees every request and may answer it differently,
// and forwards the rest to the environment's own operations.
#ifndef ZQ_TESTS_ROBUSTNESS_ALLOCATOR_H
#define ZQ_TESTS_ROBUSTNESS_ALLOCATOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Host/environment.h"
#include "Readers/zqread/zqread.h"

namespace zqrobust {

class AllocatorHook {
  public:
    // The hook's address is kept in the host's reserved words of the
    // environment, which the module never reads.
    explicit AllocatorHook(zqhost::Environment &env) : own_(env.host()->allocator) {
        AllocatorHook *self = this;
        std::memcpy(env.host()->hostReserved, &self, sizeof(self));
        HostAllocator &allocator = env.host()->allocator;
        allocator.alloc = &AllocatorHook::allocEntry;
        allocator.calloc = &AllocatorHook::callocEntry;
        allocator.realloc = &AllocatorHook::reallocEntry;
    }
    virtual ~AllocatorHook() = default;
    AllocatorHook(const AllocatorHook &) = delete;
    AllocatorHook &operator=(const AllocatorHook &) = delete;

  protected:
    virtual void *alloc(HostAllocator *allocator, uint32_t size) {
        return own_.alloc(allocator, size);
    }
    virtual void *calloc(HostAllocator *allocator, uint32_t count, uint32_t size) {
        return own_.calloc(allocator, count, size);
    }
    virtual void *realloc(HostAllocator *allocator, void *block, uint32_t size) {
        return own_.realloc(allocator, block, size);
    }

  private:
    static AllocatorHook *from(HostAllocator *allocator) {
        const HostEnvironment *environment = reinterpret_cast<const HostEnvironment *>(
            reinterpret_cast<const char *>(allocator) - offsetof(HostEnvironment, allocator));
        AllocatorHook *self = nullptr;
        std::memcpy(&self, environment->hostReserved, sizeof(self));
        return self;
    }
    static void *allocEntry(HostAllocator *allocator, uint32_t size) {
        return from(allocator)->alloc(allocator, size);
    }
    static void *callocEntry(HostAllocator *allocator, uint32_t count, uint32_t size) {
        return from(allocator)->calloc(allocator, count, size);
    }
    static void *reallocEntry(HostAllocator *allocator, void *block, uint32_t size) {
        return from(allocator)->realloc(allocator, block, size);
    }

    const HostAllocator own_;  // the environment's own operations
};

}  // namespace zqrobust

#endif
