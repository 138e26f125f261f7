// What the allocator knows of its live blocks, and the sheet callback's text
// blocks: the checks every other test leans on to find a module's leaks,
// double frees and overruns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "Host/block_table.h"
#include "Host/environment.h"
#include "Host/sheet_callback.h"

namespace {

HostAllocator *allocatorOf(zqhost::Environment &env) { return &env.host()->allocator; }

bool filledWith(const char *bytes, int64_t size, char value) {
    for (int64_t k = 0; k < size; ++k)
        if (bytes[k] != value) return false;
    return true;
}

// Random inserts and erases over addresses packed as an allocator packs
// them, and spread over far pages that share table slots, checked against a
// plain map after every step.
TEST(BlockTable, AgreesWithAMapOverPackedAndScatteredAddresses) {
    struct Case {
        const char *name;
        uintptr_t stride;  // bytes between neighbouring candidate blocks
        uintptr_t spread;  // bytes between the groups of candidates
        int groups;
    } cases[] = {
        {"packed 8-byte units", 8, 0, 1},
        {"32-byte chunks", 32, 0, 1},
        {"pages far apart", 48, uintptr_t{1} << 24, 64},
        {"one block per page", 4096, 4096, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zqhost::BlockTable table;
        std::map<uintptr_t, bool> live;
        std::mt19937 random(7);
        std::vector<uintptr_t> candidates;
        for (int g = 0; g < c.groups; ++g)
            for (uintptr_t i = 0; i < 3000; ++i)
                candidates.push_back(0x10000000 + g * c.spread + i * c.stride);
        for (int step = 0; step < 40000; ++step) {
            const uintptr_t address = candidates[random() % candidates.size()];
            const void *block = reinterpret_cast<const void *>(address);
            const bool wasLive = live[address];
            if (random() % 2 == 0) {
                ASSERT_EQ(table.insert(block), !wasLive) << step;
                live[address] = true;
            } else {
                ASSERT_EQ(table.erase(block), wasLive) << step;
                live[address] = false;
            }
            ASSERT_TRUE(table.contains(block) == live[address]) << step;
        }
        size_t expected = 0;
        for (const auto &entry : live) {
            expected += entry.second ? 1 : 0;
            EXPECT_EQ(table.contains(reinterpret_cast<const void *>(entry.first)), entry.second);
            // An address inside a live block, or next to it, is no block.
            EXPECT_FALSE(table.contains(reinterpret_cast<const void *>(entry.first + 1)));
        }
        EXPECT_EQ(table.size(), expected);
        size_t visited = 0;
        table.forEach([&](void *block) {
            ++visited;
            EXPECT_TRUE(live[reinterpret_cast<uintptr_t>(block)]);
        });
        EXPECT_EQ(visited, expected);
    }
}

TEST(CountingAllocator, KnowsItsOwnBlocksAndNoOthers) {
    zqhost::Environment env;
    HostAllocator *a = allocatorOf(env);
    std::vector<void *> blocks;
    for (uint32_t size : {0u, 1u, 7u, 8u, 200u, 5000u, 70000u}) blocks.push_back(a->alloc(a, size));
    int64_t size = -1;
    ASSERT_TRUE(env.isLive(blocks[4], &size));
    EXPECT_EQ(size, 200);
    ASSERT_TRUE(env.isLive(blocks[0], &size));
    EXPECT_EQ(size, 0);

    int onStack = 0;
    std::vector<char> elsewhere(64);
    EXPECT_FALSE(env.isLive(&onStack));
    EXPECT_FALSE(env.isLive(elsewhere.data()));
    EXPECT_FALSE(env.isLive(static_cast<char *>(blocks[5]) + 8));  // inside a block
    EXPECT_FALSE(env.isLive(nullptr));

    // Another allocator's blocks are not this one's.
    zqhost::Environment other;
    void *theirs = allocatorOf(other)->alloc(allocatorOf(other), 16);
    EXPECT_FALSE(env.isLive(theirs));

    a->free(a, blocks[4]);
    EXPECT_FALSE(env.isLive(blocks[4]));
    // Blocks still live when the environment goes are freed with it (a
    // sanitizer build reports them otherwise).
}

// Small blocks share slabs and are reused once freed; every size across the
// pooled and the malloc'd range keeps its contents through a realloc, and
// blocks left live go with the environment.
TEST(CountingAllocator, SmallAndLargeBlocksKeepTheirBytes) {
    zqhost::Environment env;
    HostAllocator *a = allocatorOf(env);
    struct Made {
        unsigned char *bytes;
        uint32_t size;
    };
    std::vector<Made> made;
    for (int round = 0; round < 3; ++round) {
        for (uint32_t size = 0; size <= 80; ++size) {
            auto *bytes = static_cast<unsigned char *>(round == 1 ? a->calloc(a, 1, size)
                                                                  : a->alloc(a, size));
            ASSERT_NE(bytes, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u) << size;
            if (round == 1) {
                ASSERT_TRUE(filledWith(reinterpret_cast<char *>(bytes), size, 0));
            }
            std::memset(bytes, static_cast<int>(size), size);
            made.push_back({bytes, size});
        }
        // Free every other block, so that the next round reuses their places.
        for (size_t i = made.size() - 81; i < made.size(); i += 2) {
            a->free(a, made[i].bytes);
            made[i].bytes = nullptr;
        }
    }
    for (Made &m : made) {
        if (m.bytes == nullptr) continue;
        for (uint32_t k = 0; k < m.size; ++k) ASSERT_EQ(m.bytes[k], m.size) << m.size;
        auto *grown = static_cast<unsigned char *>(a->realloc(a, m.bytes, m.size + 40));
        ASSERT_NE(grown, nullptr);
        for (uint32_t k = 0; k < m.size; ++k) ASSERT_EQ(grown[k], m.size) << m.size;
        m.bytes = grown;
    }
    int64_t liveBytes = 0;
    for (const Made &m : made) liveBytes += m.bytes == nullptr ? 0 : m.size + 40;
    EXPECT_EQ(env.stats().liveBytes, liveBytes);
}

TEST(CountingAllocatorDeath, FreeingWhatIsNotALiveBlockAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *name;
        void (*misuse)(zqhost::Environment &);
    } cases[] = {
        {"double free",
         [](zqhost::Environment &env) {
             HostAllocator *a = allocatorOf(env);
             void *block = a->alloc(a, 24);
             a->free(a, block);
             a->free(a, block);
         }},
        {"interior pointer",
         [](zqhost::Environment &env) {
             HostAllocator *a = allocatorOf(env);
             auto *block = static_cast<char *>(a->alloc(a, 24));
             a->free(a, block + 8);
         }},
        {"realloc of a foreign block",
         [](zqhost::Environment &env) {
             HostAllocator *a = allocatorOf(env);
             static char foreign[32];
             a->realloc(a, foreign + 16, 8);
         }},
        {"write in front of a block",
         [](zqhost::Environment &env) {
             HostAllocator *a = allocatorOf(env);
             auto *block = static_cast<volatile char *>(a->alloc(a, 24));
             block[-4] = 'x';
             a->free(a, const_cast<char *>(block));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                zqhost::Environment env;
                c.misuse(env);
            },
            "");
    }
}

TEST(SheetCallback, TextBlocksAreZeroedApartAndLiveUntilReleased) {
    zqhost::SheetCallback callback;
    callback.keepRequests(false);
    const std::vector<int64_t> sizes = {1, 15, 16, 17, 300, 70000, 5, 65536 - 16, 65536, 2};
    struct Given {
        char *bytes;
        int64_t size;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<Given> given;
        // Enough texts to fill several chunks, then the odd sizes.
        for (int i = 0; i < 600; ++i) {
            const int64_t size = sizes[static_cast<size_t>(i) % sizes.size()];
            auto *bytes = reinterpret_cast<char *>(
                zqhost::SheetCallback::callback(callback.cookie(), REQUEST_ALLOCATE_TEXT, size, 0));
            ASSERT_NE(bytes, nullptr);
            ASSERT_TRUE(filledWith(bytes, size, 0)) << i;
            std::memset(bytes, 'a' + i % 26, static_cast<size_t>(size));
            given.push_back({bytes, size});
        }
        ASSERT_EQ(callback.textBlockCount(), given.size());
        for (size_t i = 0; i < given.size(); ++i) {
            EXPECT_EQ(callback.textBlockSize(i), static_cast<size_t>(given[i].size));
            // Nothing handed out later wrote over an earlier text.
            ASSERT_TRUE(filledWith(given[i].bytes, given[i].size, static_cast<char>('a' + i % 26)))
                << i;
        }
        callback.releaseTextBlocks();
        EXPECT_EQ(callback.textBlockCount(), 0u);
    }
    EXPECT_EQ(zqhost::SheetCallback::callback(callback.cookie(), REQUEST_ALLOCATE_TEXT, 0, 0), 0);
}

#if defined(__SANITIZE_ADDRESS__)
// Text blocks share chunks, and the bytes between them stay poisoned: a
// module that writes one byte past its text is still caught.
TEST(SheetCallbackDeath, WritingPastATextBlockIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int64_t size : {1, 16, 40}) {
        SCOPED_TRACE(size);
        EXPECT_DEATH(
            {
                zqhost::SheetCallback callback;
                callback.keepRequests(false);
                zqhost::SheetCallback::callback(callback.cookie(), REQUEST_ALLOCATE_TEXT, 8, 0);
                auto *bytes = reinterpret_cast<volatile char *>(zqhost::SheetCallback::callback(
                    callback.cookie(), REQUEST_ALLOCATE_TEXT, size, 0));
                bytes[size] = 'x';
            },
            "AddressSanitizer");
    }
}
#endif

}  // namespace
