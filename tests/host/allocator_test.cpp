// The counting allocator and the memory stream that every test relies on.
#include <gtest/gtest.h>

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
    EXPECT_EQ(s->seek(s, 0, 3), 0);
    EXPECT_EQ(s->seek(s, -1, 0), 0);

    stream.faults().failReadAtByte = 3;
    EXPECT_EQ(s->seek(s, 0, 0), 1);
    EXPECT_EQ(s->read(s, buffer, 3), 3);
    EXPECT_EQ(s->read(s, buffer, 1), 0);
    stream.faults().failSeekAtCall = stream.faults().seeks + 1;
    EXPECT_EQ(s->seek(s, 0, 0), 0);
    EXPECT_EQ(s->seek(s, 0, 0), 1);
}

}  // namespace
