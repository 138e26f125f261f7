// A host that grants the overflow request. A size that does not fit int32 is
// requested as 0x80000000 bytes; a host with the memory may well grant that,
// and the block is then smaller than what the module computed. The module must
// not use the part it lacks: an array that would grow beyond int32 stops
// growing, with what it held so far kept.
#include <gtest/gtest.h>

#include <cstring>

#include "Host/memory_stream.h"
#include "Readers/zqread/document/document_tables.h"
#include "Readers/zqread/interface/document_lifecycle.h"
#include "Readers/zqread/internal.h"
#include "Readers/zqread/objects/object_index.h"
#include "Readers/zqread/services/host_services.h"
#include "support/robustness_allocator.h"

namespace {

constexpr uint32_t kOverflowRequest = 0x80000000u;

// Grants every request of 0x80000000 bytes. Instead of 2 GiB it hands out a
// block as large as the one it replaces (with its contents, as a real grow
// keeps them), or 16 bytes for a new block: all the module may touch of a
// block whose true size it cannot know. Whatever the module writes beyond
// shows up under a sanitizer, or as a crash.
class GrantingHost : public zqrobust::AllocatorHook {
  public:
    explicit GrantingHost(zqhost::Environment &env) : AllocatorHook(env), env_(env) {}
    int granted = 0;
    uint64_t largestGranted = 0;  // the size the module asked for

  protected:
    void *alloc(HostAllocator *allocator, uint32_t size) override {
        if (size < kOverflowRequest) return AllocatorHook::alloc(allocator, size);
        grant(size);
        return AllocatorHook::alloc(allocator, 16);
    }
    void *calloc(HostAllocator *allocator, uint32_t count, uint32_t size) override {
        if (uint64_t{count} * size < kOverflowRequest)
            return AllocatorHook::calloc(allocator, count, size);
        grant(uint64_t{count} * size);
        return AllocatorHook::calloc(allocator, 1, 16);
    }
    void *realloc(HostAllocator *allocator, void *block, uint32_t size) override {
        if (size < kOverflowRequest) return AllocatorHook::realloc(allocator, block, size);
        grant(size);
        int64_t kept = 16;
        if (block != nullptr) env_.isLive(block, &kept);
        return AllocatorHook::realloc(allocator, block, static_cast<uint32_t>(kept));
    }

  private:
    void grant(uint64_t size) {
        ++granted;
        if (size > largestGranted) largestGranted = size;
    }
    zqhost::Environment &env_;
};

// A document context whose table already holds as many entries as fit in
// int32 bytes, so that one more asks for the overflow size. Only the first
// entry exists in memory; the module never reads the others while it grows
// the table.
struct FullTable {
    zqhost::Environment env;
    zqhost::MemoryStream stream;
    GrantingHost host{env};
    DocumentContext *document = nullptr;

    explicit FullTable(const char *lines) : stream(lines) {
        document = zq::createDocument(0, 0, stream.host(), env.host(), 0, 0);
    }
    ~FullTable() { zq::destroyDocument(document); }
};

TEST(GrantedOverflow, ColourMapsStopGrowing) {
    FullTable table("Red 1 2 0 255 255 0 9\nEND COLORMAP\n");
    ASSERT_NE(table.document, nullptr);
    auto *maps =
        static_cast<zq::ColourMap *>(zq::hostCalloc(table.env.host(), 1, sizeof(zq::ColourMap)));
    ASSERT_NE(maps, nullptr);
    maps[0].count = 7;
    table.document->colourMaps.maps = maps;
    const int32_t fitting = INT32_MAX / static_cast<int32_t>(sizeof(zq::ColourMap));
    table.document->colourMaps.count = fitting;

    EXPECT_EQ(zq::readColourMap(table.document), 0);
    EXPECT_EQ(table.host.granted, 1);
    EXPECT_EQ(table.host.largestGranted, kOverflowRequest);
    EXPECT_EQ(table.document->colourMaps.count, fitting);
    ASSERT_TRUE(table.env.isLive(table.document->colourMaps.maps)) << "the grown block was lost";
    EXPECT_EQ(table.document->colourMaps.maps[0].count, 7);
}

TEST(GrantedOverflow, GraphicObjectIndexStopsGrowing) {
    FullTable table("Object Type: Chart\nObject Plane: A\nGraphic Obj End: 9\n");
    ASSERT_NE(table.document, nullptr);
    auto *entries = static_cast<zq::GraphicObjectEntry *>(
        zq::hostAlloc(table.env.host(), sizeof(zq::GraphicObjectEntry)));
    ASSERT_NE(entries, nullptr);
    std::memset(entries, 0, sizeof(zq::GraphicObjectEntry));
    entries[0].plane = 5;
    table.document->objects.entries = entries;
    const int32_t fitting = INT32_MAX / static_cast<int32_t>(sizeof(zq::GraphicObjectEntry));
    table.document->objects.count = fitting;

    EXPECT_EQ(zq::indexGraphicObject(table.document, 40), 0);
    EXPECT_EQ(table.host.granted, 1);
    EXPECT_EQ(table.host.largestGranted, kOverflowRequest);
    EXPECT_EQ(table.document->objects.count, fitting);
    ASSERT_TRUE(table.env.isLive(table.document->objects.entries)) << "the grown block was lost";
    EXPECT_EQ(table.document->objects.entries[0].plane, 5);
}

}  // namespace
