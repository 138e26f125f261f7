// The table of operations and the document context's life.
#include <gtest/gtest.h>

#include <cstring>

#include "support/harness.h"

namespace {

using zqtest::Doc;

TEST(Interface, ExportFillsItsSlotsAndLeavesTheRest) {
    struct {
        SSReaderInterface table;
        void *after[4];
    } host;
    memset(&host, 0xAB, sizeof(host));
    void *const sentinel = host.table.hostSlot3;
    EXPECT_EQ(zqGetSSReaderInterface(&host.table), &host.table);
    EXPECT_NE(host.table.createDocument, nullptr);
    EXPECT_NE(host.table.destroyDocument, nullptr);
    EXPECT_NE(host.table.queryValue, nullptr);
    EXPECT_NE(host.table.openDocument, nullptr);
    EXPECT_NE(host.table.openSheet, nullptr);
    EXPECT_NE(host.table.nextChunk, nullptr);
    EXPECT_NE(host.table.closeSheet, nullptr);
    EXPECT_EQ(host.table.slot5, nullptr);
    EXPECT_EQ(host.table.hostSlot3, sentinel);
    for (void *p : host.after) EXPECT_EQ(p, sentinel);
    // A second call fills the same values.
    SSReaderInterface again;
    memset(&again, 0, sizeof(again));
    zqGetSSReaderInterface(&again);
    EXPECT_EQ(again.nextChunk, host.table.nextChunk);
}

TEST(Interface, QueryValueIsAlwaysSeven) {
    const SSReaderInterface table = zqtest::moduleTable();
    for (uint32_t a : {0u, 1u, 0xFFFFFFFFu})
        for (uint32_t b : {0u, 7u, 0x80000000u}) EXPECT_EQ(table.queryValue(a, b), 7);
}

TEST(Interface, CreateAndDestroyThroughTheHostAllocator) {
    zqhost::Environment env;
    zqhost::MemoryStream stream("");
    const SSReaderInterface table = zqtest::moduleTable();
    DocumentContext *document = table.createDocument(11, 22, stream.host(), env.host(), 33, 1);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(env.stats().liveBlocks, 1);
    EXPECT_EQ(env.stats().calls, 1);
    EXPECT_EQ(stream.faults().begins + stream.faults().reads + stream.faults().seeks, 0)
        << "creating a document must not touch the stream";
    table.destroyDocument(document);
    EXPECT_EQ(env.stats().liveBlocks, 0);
}

TEST(Interface, CreateFailsCleanlyWithoutMemory) {
    zqhost::Environment env;
    zqhost::MemoryStream stream("");
    env.failAllocation(1);
    const SSReaderInterface table = zqtest::moduleTable();
    EXPECT_EQ(table.createDocument(0, 0, stream.host(), env.host(), 0, 0), nullptr);
    EXPECT_EQ(env.stats().liveBlocks, 0);
}

TEST(Interface, DestroyAcceptsNull) {
    const SSReaderInterface table = zqtest::moduleTable();
    table.destroyDocument(nullptr);
}

TEST(Interface, OpenDocumentFlagAndNullBranches) {
    Doc doc("not a document at all");
    DocumentInfo info;
    memset(&info, 0x5A, sizeof(info));
    DocumentInfo untouched = info;
    EXPECT_EQ(doc.table.openDocument(doc.document, &info, 1), 1);
    EXPECT_EQ(memcmp(&info, &untouched, sizeof(info)), 0) << "a nonzero flag must not touch info";
    EXPECT_EQ(doc.stream.faults().begins + doc.stream.faults().reads, 0);
    EXPECT_EQ(doc.table.openDocument(nullptr, &info, 0), 0);
}

TEST(Interface, NextChunkWithoutSheetIsMinusOne) {
    const SSReaderInterface table = zqtest::moduleTable();
    ReaderChunk chunk;
    memset(&chunk, 0x33, sizeof(chunk));
    EXPECT_EQ(table.nextChunk(nullptr, &chunk), -1);
    EXPECT_EQ(chunk.kind, 0x33333333);
    table.closeSheet(nullptr);
}

}  // namespace
