// Helpers for the graphic object tests: a document whose object index is built
// by walking its lines the way the document scan does, sheets made by hand over
// it, an allocator spy, and the expected bytes of graphics blocks taken
// straight from the document text.
#ifndef ZQ_TESTS_OBJECTS_FIXTURE_H
#define ZQ_TESTS_OBJECTS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Host/environment.h"
#include "Readers/zqread/objects/object_chunks.h"
#include "support/hand_context.h"

namespace objtest {

// A document context over text whose object index is built by calling the
// indexer after every "Graphic Obj Start: " line, as the document scan does.
struct ObjectDoc : zqtest::HandDocument {
    int32_t indexResult = 1;

    explicit ObjectDoc(std::string text, int32_t fontSize = 12, int32_t streamTag = 0x5a17)
        : HandDocument(std::move(text), setupOf(fontSize, streamTag)) {}

    // Returns the indexer's first 0, or 1.
    int32_t index() { return indexResult = indexObjects(); }

    int32_t count() const { return document->objects.count; }
    zq::GraphicObjectEntry &entry(int32_t i) { return document->objects.entries[i]; }

    // A sheet context as sheet open leaves it for the objects phase.
    SheetContext *openSheet(int32_t plane, int32_t openFlags = 0) {
        zqtest::SheetSetup setup;
        setup.plane = plane;
        setup.state = zq::SEQ_OBJECTS;
        setup.openFlags = openFlags;
        setup.visibleGrid = false;
        return zqtest::buildHandSheet(*this, callback, setup);
    }
    void closeSheet(SheetContext *sheet) { zqtest::freeHandSheet(*this, sheet); }

    zqhost::SheetCallback callback;

  private:
    static zqtest::DocumentSetup setupOf(int32_t fontSize, int32_t streamTag) {
        zqtest::DocumentSetup setup;
        setup.scanDefaults = false;
        setup.fontSize = fontSize;
        setup.streamTag = streamTag;
        return setup;
    }
};

inline std::string lowered(std::string text) {
    for (char &c : text) c = zq::asciiLower(c);
    return text;
}

// Offset of the n-th (from 0) line at or after from that begins with what,
// compared without case; npos when there is none.
inline size_t lineOffset(const std::string &text, const std::string &what, int n = 0,
                         size_t from = 0) {
    const std::string haystack = lowered(text), needle = lowered(what);
    int seen = 0;
    for (size_t at = haystack.find(needle, from); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
        if (at != 0 && haystack[at - 1] != '\n') continue;
        if (seen++ == n) return at;
    }
    return std::string::npos;
}

// The bytes of the n-th graphics block: from its "*BEGIN GRAPHICS VERSION"
// line through "*END GRAPHICS" and the one byte after it.
inline std::string graphicsBlock(const std::string &text, int n) {
    const size_t begin = lineOffset(text, "*BEGIN GRAPHICS VERSION", n);
    const size_t end = lineOffset(text, "*END GRAPHICS", 0, begin);
    return text.substr(begin, end + 14 - begin);
}

// Records which allocator operation each request used and fills every block
// (and the grown part of a reallocated one) with 0xAB, so that a field the
// module forgets to clear shows up.
class AllocatorSpy {
  public:
    explicit AllocatorSpy(zqhost::Environment &env) : env_(env) {
        HostAllocator &a = env.host()->allocator;
        alloc_ = a.alloc;
        calloc_ = a.calloc;
        realloc_ = a.realloc;
        a.alloc = &AllocatorSpy::spyAlloc;
        a.calloc = &AllocatorSpy::spyCalloc;
        a.realloc = &AllocatorSpy::spyRealloc;
        current() = this;
    }
    ~AllocatorSpy() {
        HostAllocator &a = env_.host()->allocator;
        a.alloc = alloc_;
        a.calloc = calloc_;
        a.realloc = realloc_;
        current() = nullptr;
    }
    AllocatorSpy(const AllocatorSpy &) = delete;
    AllocatorSpy &operator=(const AllocatorSpy &) = delete;

    // 'a' alloc, 'c' calloc, 'r' realloc, in call order.
    std::string operations;

  private:
    static AllocatorSpy *&current() {
        static AllocatorSpy *spy = nullptr;
        return spy;
    }
    static void *spyAlloc(HostAllocator *allocator, uint32_t size) {
        AllocatorSpy *self = current();
        self->operations += 'a';
        void *block = self->alloc_(allocator, size);
        if (block != nullptr) std::memset(block, 0xAB, size);
        return block;
    }
    static void *spyCalloc(HostAllocator *allocator, uint32_t count, uint32_t size) {
        AllocatorSpy *self = current();
        self->operations += 'c';
        return self->calloc_(allocator, count, size);
    }
    static void *spyRealloc(HostAllocator *allocator, void *block, uint32_t size) {
        AllocatorSpy *self = current();
        self->operations += 'r';
        int64_t old = 0;
        if (block != nullptr) self->env_.isLive(block, &old);
        void *grown = self->realloc_(allocator, block, size);
        if (grown != nullptr && size > old)
            std::memset(static_cast<char *>(grown) + old, 0xAB, static_cast<size_t>(size - old));
        return grown;
    }

    zqhost::Environment &env_;
    HostAllocFn alloc_;
    HostCallocFn calloc_;
    HostReallocFn realloc_;
};

// Calls a stream operation through the slots of the host's own stream type,
// the way a host does.
inline HostStream *asHostStream(EmbeddedObjectStream *stream) {
    return reinterpret_cast<HostStream *>(stream);
}

// One object record, pulled into a record filled with 0xAB first, so that a
// byte the emitter leaves alone shows up.
inline int32_t pullObject(SheetContext *sheet, ReaderChunk *chunk) {
    std::memset(chunk, 0xAB, sizeof(ReaderChunk));
    return zq::readObjectChunk(sheet, chunk);
}

// Gives back what an object record handed to the host: an embedded stream
// through its own destroy, and the descriptor. A linked stream is the host's.
inline void releaseObject(zqhost::Environment &env, const ReaderChunk &chunk) {
    GraphicObjectInfo *info = chunk.body.object.objectInfo;
    if (info == nullptr) return;
    HostStream *data = info->dataStream;
    if (data != nullptr && env.isLive(data))
        reinterpret_cast<EmbeddedObjectStream *>(data)->destroy(data);
    env.releaseBlock(info);
}

}  // namespace objtest

#endif
