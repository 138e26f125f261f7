// The counting allocator and the memory stream that every test relies on.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "Host/asan_poison.h"
#include "Host/environment.h"
#include "Host/memory_stream.h"

namespace {

HostAllocator *allocatorOf(zqhost::Environment &env) { return &env.host()->allocator; }

TEST(CountingAllocator, CountsLiveBlocksAndBytes) {
    zqhost::Environment env;
    HostAllocator *a = allocatorOf(env);
    void *p = a->alloc(a, 10);
    void *q = a->calloc(a, 4, 8);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(static_cast<unsigned char *>(q)[31], 0);
    EXPECT_EQ(env.stats().liveBlocks, 2);
    EXPECT_EQ(env.stats().liveBytes, 42);
    void *r = a->realloc(a, p, 100);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(env.stats().liveBytes, 132);
    EXPECT_EQ(env.stats().peakBytes, 132);
    a->free(a, r);
    a->free(a, q);
    EXPECT_EQ(env.stats().liveBlocks, 0);
    EXPECT_EQ(env.stats().liveBytes, 0);
}

TEST(CountingAllocator, FailsTheNthCallOnceOrFromThenOn) {
    for (bool fromThenOn : {false, true}) {
        SCOPED_TRACE(fromThenOn);
        zqhost::Environment env;
        HostAllocator *a = allocatorOf(env);
        env.failAllocation(2, fromThenOn);
        void *first = a->alloc(a, 1);
        void *second = a->alloc(a, 1);
        void *third = a->alloc(a, 1);
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(third == nullptr, fromThenOn);
        a->free(a, first);
        a->free(a, third);
    }
}

TEST(CountingAllocator, FailedReallocKeepsTheBlock) {
    zqhost::Environment env;
    HostAllocator *a = allocatorOf(env);
    auto *p = static_cast<char *>(a->alloc(a, 4));
    memcpy(p, "abc", 4);
    env.failAllocation(2);
    EXPECT_EQ(a->realloc(a, p, 64), nullptr);
    EXPECT_TRUE(env.isLive(p));
    EXPECT_STREQ(p, "abc");
    a->free(a, p);
}

TEST(CountingAllocator, CapAndOverflowRequestAreRefused) {
    zqhost::Environment env;
    HostAllocator *a = allocatorOf(env);
    env.capBytes(100);
    void *p = a->alloc(a, 60);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(a->alloc(a, 50), nullptr);
    EXPECT_EQ(a->alloc(a, 0x80000000u), nullptr);
    EXPECT_EQ(env.stats().largestRequest, 0x80000000u);
    EXPECT_EQ(env.stats().failures, 2);
    a->free(a, p);
}

// A table grown by one entry per realloc, as the module grows its sheet list,
// colour maps, object index and long texts: the block moves a logarithmic
// number of times, not once per entry, keeps its entries, and the counts and
// the cap see the bytes asked for, not the room kept behind them.
TEST(CountingAllocator, GrowthByOneEntryMovesTheBlockRarely) {
    struct Case {
        const char *name;
        uint32_t entry;
        uint32_t entries;
    } cases[] = {
        {"pooled small entries", 4, 120},
        {"sheet-sized entries", 560, 3000},
        {"byte by byte", 1, 20000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zqhost::Environment env;
        HostAllocator *a = allocatorOf(env);
        unsigned char *table = nullptr;
        std::set<void *> places;
        for (uint32_t n = 1; n <= c.entries; ++n) {
            auto *grown = static_cast<unsigned char *>(a->realloc(a, table, n * c.entry));
            ASSERT_NE(grown, nullptr) << n;
            table = grown;
            places.insert(table);
            std::memset(table + (n - 1) * c.entry, static_cast<int>(n & 0xFF), c.entry);
            ASSERT_EQ(env.stats().liveBytes, int64_t{n} * c.entry);
        }
        for (uint32_t n = 1; n <= c.entries; ++n)
            ASSERT_EQ(table[(n - 1) * c.entry], n & 0xFF) << n;
        // Half again per move: about log1.5 of the growth, and a copy of each
        // byte a bounded number of times.
        EXPECT_LE(places.size(), 40u);
        EXPECT_EQ(env.stats().calls, c.entries);
        EXPECT_EQ(env.stats().peakBytes, int64_t{c.entries} * c.entry);

        // Shrinking keeps the leading entries, in place or not.
        const uint32_t kept = c.entries / 3 * c.entry;
        table = static_cast<unsigned char *>(a->realloc(a, table, kept));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table[kept - 1], ((kept - 1) / c.entry + 1) & 0xFF);
        EXPECT_EQ(env.stats().liveBytes, kept);
        a->free(a, table);
        EXPECT_EQ(env.stats().liveBlocks, 0);
    }
}

// The cap bounds what the blocks cost, each with its header and rounding,
// also when a block grows within its room; the room itself is not counted.
TEST(CountingAllocator, CapCountsEachBlockWithItsHeaderAlsoWithinTheRoom) {
    zqhost::Environment env;
    HostAllocator *a = allocatorOf(env);
    void *block = a->realloc(a, a->alloc(a, 1000), 1001);  // moved, with room behind
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(env.stats().heldBytes, 16 + 1008);
    env.capBytes(16 + 1200);
    void *grown = a->realloc(a, block, 1200);  // within the room and the cap
    ASSERT_EQ(grown, block);
    EXPECT_EQ(a->realloc(a, block, 1201), nullptr);  // within the room, over the cap
    EXPECT_TRUE(env.isLive(block));
    EXPECT_EQ(env.stats().liveBytes, 1200);
    EXPECT_EQ(env.stats().heldBytes, 16 + 1200);
    env.failAllocation(env.stats().calls + 1);
    EXPECT_EQ(a->realloc(a, block, 1100), nullptr);  // an injected failure counts in place too
    EXPECT_EQ(env.stats().failures, 2);
    a->free(a, block);
    EXPECT_EQ(env.stats().heldBytes, 0);

    // A run of one-byte blocks costs a header and a 16-byte unit each.
    env.capBytes(100 * 32);
    std::vector<void *> small;
    for (void *b; (b = a->alloc(a, 1)) != nullptr;) small.push_back(b);
    EXPECT_EQ(small.size(), 100u);
    for (void *b : small) a->free(a, b);
}

// The memory the system refuses is out of memory as much as a cap: the
// failure is counted, which is what the host reports on. The address space is
// narrowed so that malloc itself says no.
TEST(CountingAllocator, SystemRefusalCountsAsAFailure) {
#ifdef ZQHOST_ASAN
    GTEST_SKIP() << "the sanitizer's allocator reserves its address space up front";
#else
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    ASSERT_GT(pages, 0);
    zqhost::Environment env;
    HostAllocator *a = allocatorOf(env);
    void *small = a->alloc(a, 100000);
    ASSERT_NE(small, nullptr);
    rlimit narrowed = before;
    narrowed.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (rlim_t{256} << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &narrowed), 0);
    void *huge = a->alloc(a, 0x7FFFFFF0u);
    void *grown = a->realloc(a, small, 0x7FFFFFF0u);
    void *cleared = a->calloc(a, 0x3FFFFFF, 32);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    EXPECT_EQ(huge, nullptr);
    EXPECT_EQ(grown, nullptr);
    EXPECT_EQ(cleared, nullptr);
    EXPECT_EQ(env.stats().failures, 3);
    EXPECT_TRUE(env.isLive(small));
    EXPECT_EQ(env.stats().liveBytes, 100000);
    a->free(a, small);
#endif
}

#ifdef ZQHOST_ASAN
// The room a grown block keeps behind its size is poisoned: a write one byte
// past what the module asked for is still reported.
TEST(CountingAllocatorDeath, WritingIntoTheRoomOfAGrownBlockIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (uint32_t size : {24u, 1000u}) {
        SCOPED_TRACE(size);
        EXPECT_DEATH(
            {
                zqhost::Environment env;
                HostAllocator *a = allocatorOf(env);
                void *block = a->alloc(a, size);
                block = a->realloc(a, block, size + 8);
                block = a->realloc(a, block, size + 9);  // in place, with room behind
                static_cast<volatile char *>(block)[size + 9] = 'x';
            },
            "AddressSanitizer");
    }
}
#endif

TEST(MemoryStream, SeekTellAndInjectedFaults) {
    zqhost::MemoryStream stream("0123456789");
    HostStream *s = stream.host();
    char buffer[16] = {};
    EXPECT_EQ(s->begin(s), 1);
    EXPECT_EQ(s->read(s, buffer, 4), 4);
    EXPECT_EQ(s->tell(s), 4);
    EXPECT_EQ(s->seek(s, 2, 1), 1);
    EXPECT_EQ(s->tell(s), 6);
    EXPECT_EQ(s->seek(s, -1, 2), 1);
    EXPECT_EQ(s->read(s, buffer, 8), 1);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_EQ(s->read(s, buffer, 8), 0);
    EXPECT_EQ(stream.ioError(), 0);  // the end of the data is no error
    EXPECT_EQ(s->seek(s, 0, 3), 0);
    EXPECT_EQ(s->seek(s, -1, 0), 0);

    stream.faults().failReadAtByte = 3;
    EXPECT_EQ(s->seek(s, 0, 0), 1);
    EXPECT_EQ(s->read(s, buffer, 3), 3);
    EXPECT_EQ(s->read(s, buffer, 1), 0);
    EXPECT_EQ(stream.ioError(), EIO);  // a read told to fail is a device error
    stream.faults().failSeekAtCall = stream.faults().seeks + 1;
    EXPECT_EQ(s->seek(s, 0, 0), 0);
    EXPECT_EQ(s->seek(s, 0, 0), 1);
}

}  // namespace
