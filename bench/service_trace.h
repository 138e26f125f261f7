// The host services other than the stream that a pass used: every allocator
// call and every sheet-callback request, in order, with their sizes. Played
// again through a fresh Environment and SheetCallback without the module, the
// trace gives what those services cost on their own, so that the module's own
// work can be told apart from the host layer's bookkeeping.
#ifndef ZQBENCH_SERVICE_TRACE_H
#define ZQBENCH_SERVICE_TRACE_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Host/environment.h"
#include "Host/sheet_callback.h"
#include "Readers/zqread/zqread.h"

namespace zqbench {

class ServiceTrace {
  public:
    enum class Op : uint8_t { Alloc, Calloc, Realloc, Free, SheetOpen, SheetClose, Text, Shading };
    struct Call {
        Op op;
        uint32_t size;   // bytes (Calloc: element size; Text: the request's size)
        uint32_t count;  // Calloc: element count; Shading: index into shadings
        int32_t block;   // Alloc, Calloc, Realloc: the block made (-1: none); Free: the block
        int32_t from;    // Realloc: the block grown (-1: none)
    };

    // Puts recording slots into the environment's allocator; they forward to
    // the environment's own. One trace records one pass at a time.
    void attach(zqhost::Environment &environment);
    // Ends the recording (after the environment is gone).
    void detach();
    // The sheet callback pair to hand to openSheet while recording; requests
    // go on to callback.
    void beginSheet(zqhost::SheetCallback &callback);
    void endSheet();
    HostSheetCallback callbackFunction() const { return &ServiceTrace::callback; }
    ZqHostWord callbackCookie() { return reinterpret_cast<ZqHostWord>(this); }

    const std::vector<Call> &calls() const { return calls_; }
    int64_t allocatorCalls() const;
    int64_t callbackCalls() const;

    // Makes the same calls, in the same order and with the same sizes, on a
    // fresh Environment and one fresh SheetCallback per sheet, which frees
    // each text block right away as the pass does. Returns a value made of
    // the results.
    uint64_t replay() const;

  private:
    static void *alloc(HostAllocator *allocator, uint32_t size);
    static int32_t free(HostAllocator *allocator, void *block);
    static void *calloc(HostAllocator *allocator, uint32_t count, uint32_t size);
    static void *realloc(HostAllocator *allocator, void *block, uint32_t size);
    static ZqHostWord callback(ZqHostWord cookie, int32_t request, int64_t argument,
                               int32_t reserved);

    int32_t blockMade(void *block);
    int32_t blockId(void *block) const;

    HostAllocator original_{};
    zqhost::SheetCallback *sheetCallback_ = nullptr;
    std::vector<Call> calls_;
    std::vector<ShadingSpec> shadings_;
    std::unordered_map<const void *, int32_t> liveIds_;
    int32_t nextId_ = 0;
};

}  // namespace zqbench

#endif
