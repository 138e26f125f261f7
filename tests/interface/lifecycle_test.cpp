// The table of operations and the document context's life.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using zqtest::Doc;

// The table sits inside a larger struct so that the four pointers behind it act as guards: an
// export that writes more than the table holds would change them.
TEST(Interface, ExportFillsItsSlotsAndLeavesTheRest) {
    struct {
        SSReaderInterface table;
        void *after[4];
    } host;
    // A nonzero fill tells a slot the export sets to null (slot5) from one it leaves alone
    // (hostSlot3); with a zero fill both would read as null.
    memset(&host, 0xAB, sizeof(host));
    // Taken after the fill, so it holds the repeated 0xAB pattern. The guard pointers were filled
    // with the same bytes, which is why one sentinel serves for them too.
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
    // Starts from zeros rather than 0xAB, so an equal pointer afterwards cannot come from what the
    // memory held before the call.
    memset(&again, 0, sizeof(again));
    zqGetSSReaderInterface(&again);
    EXPECT_EQ(again.nextChunk, host.table.nextChunk);
}

// Nine pairs, with zero and values that have the top bit set among them, show that neither
// argument changes the answer.
TEST(Interface, QueryValueIsAlwaysSeven) {
    const SSReaderInterface table = zqtest::moduleTable();
    for (uint32_t a : {0u, 1u, 0xFFFFFFFFu})
        for (uint32_t b : {0u, 7u, 0x80000000u}) EXPECT_EQ(table.queryValue(a, b), 7);
}

// One allocator call and one live block mean the new context is a single block from the host.
// Destroying it gives that block back to the same environment, so the environment must outlive the
// document.
TEST(Interface, CreateAndDestroyThroughTheHostAllocator) {
    zqhost::Environment env;
    zqhost::MemoryStream stream("");
    const SSReaderInterface table = zqtest::moduleTable();
    DocumentContext *document = table.createDocument(11, 22, stream.host(), env.host(), 33, 1);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(env.stats().liveBlocks, 1);
    EXPECT_EQ(env.stats().calls, 1);
    // The three counters are summed so that a single check covers begin, read and seek.
    EXPECT_EQ(stream.faults().begins + stream.faults().reads + stream.faults().seeks, 0)
        << "creating a document must not touch the stream";
    table.destroyDocument(document);
    EXPECT_EQ(env.stats().liveBlocks, 0);
}

// Creation makes a single allocator call, as the test above shows, so refusing the first one
// leaves no context to return and no block to release.
TEST(Interface, CreateFailsCleanlyWithoutMemory) {
    zqhost::Environment env;
    zqhost::MemoryStream stream("");
    env.failAllocation(1);
    const SSReaderInterface table = zqtest::moduleTable();
    EXPECT_EQ(table.createDocument(0, 0, stream.host(), env.host(), 0, 0), nullptr);
    EXPECT_EQ(env.stats().liveBlocks, 0);
}

// Every operation given a null context (or a null record) answers as the
// table's contract says, without touching the record it was handed and
// without a call to the host's allocator or stream.
TEST(Interface, NullArguments) {
    const std::string document = zqtest::fixture("document_three_sheets.zqs");
    struct Case {
        const char *name;
        // A cached summary lets an open answer without scanning again, so the null record has to
        // be refused on that path as well.
        bool afterOpen;  // with the document's summary already cached
        // Makes the call; returns its result (0 for the operations without one).
        int64_t (*call)(Doc &doc, DocumentInfo *info, ReaderChunk *chunk);
        // 0 for every case but nextChunk, which answers a null sheet with -1.
        int64_t result;
    };
    const std::vector<Case> cases = {
        {"destroyDocument(null)", false,
         [](Doc &doc, DocumentInfo *, ReaderChunk *) -> int64_t {
             // The operation returns nothing, so the fixed 0 only satisfies the shared result
             // check; the untouched records and counters are what test it.
             doc.table.destroyDocument(nullptr);
             return 0;
         },
         0},
        {"openDocument(null)", false,
         [](Doc &doc, DocumentInfo *info, ReaderChunk *) -> int64_t {
             return doc.table.openDocument(nullptr, info, 0);
         },
         0},
        {"openDocument without a record", false,
         [](Doc &doc, DocumentInfo *, ReaderChunk *) -> int64_t {
             return doc.table.openDocument(doc.document, nullptr, 0);
         },
         0},
        {"openDocument without a record, summary cached", true,
         [](Doc &doc, DocumentInfo *, ReaderChunk *) -> int64_t {
             return doc.table.openDocument(doc.document, nullptr, 0);
         },
         0},
        {"openSheet(null)", false,
         [](Doc &doc, DocumentInfo *, ReaderChunk *) -> int64_t {
             // openSheet returns a pointer, mapped here to 0 for null and 1 for anything else to
             // fit the common result type.
             zqhost::SheetCallback callback;
             return doc.table.openSheet(nullptr, callback.cookie(), 0,
                                        &zqhost::SheetCallback::callback, 0) == nullptr
                        ? 0
                        : 1;
         },
         0},
        {"nextChunk(null)", false,
         [](Doc &doc, DocumentInfo *, ReaderChunk *chunk) -> int64_t {
             return doc.table.nextChunk(nullptr, chunk);
         },
         -1},
        {"closeSheet(null)", false,
         [](Doc &doc, DocumentInfo *, ReaderChunk *) -> int64_t {
             doc.table.closeSheet(nullptr);
             return 0;
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case keeps one case's cached summary and counters out of the
        // next.
        Doc doc(document);
        if (c.afterOpen) {
            ASSERT_EQ(doc.open(), 1);
        }
        // Counted after the optional open, so that its own allocations and reads are not charged
        // to the call under test.
        const int64_t calls = doc.env.stats().calls;
        const int64_t reads = doc.stream.faults().reads;
        DocumentInfo info;
        // The fill makes any write to the record show up in the byte comparison with the copy
        // taken before the call.
        memset(&info, 0x5A, sizeof(info));
        const DocumentInfo untouchedInfo = info;
        ReaderChunk chunk;
        memset(&chunk, 0x33, sizeof(chunk));
        const ReaderChunk untouchedChunk = chunk;
        EXPECT_EQ(c.call(doc, &info, &chunk), c.result);
        EXPECT_EQ(memcmp(&info, &untouchedInfo, sizeof(info)), 0);
        EXPECT_EQ(memcmp(&chunk, &untouchedChunk, sizeof(chunk)), 0);
        EXPECT_EQ(doc.env.stats().calls, calls);
        EXPECT_EQ(doc.stream.faults().reads, reads);
    }
    // Without an environment there is no allocator to make a context with.
    zqhost::MemoryStream stream("");
    EXPECT_EQ(zqtest::moduleTable().createDocument(0, 0, stream.host(), nullptr, 0, 0), nullptr);
}

// The text could not pass as a document, so the result 1 shows that a nonzero flag returns before
// the content is looked at. It is the same value a successful open gives, yet info is not filled
// in.
TEST(Interface, OpenDocumentWithAFlagTouchesNothing) {
    Doc doc("not a document at all");
    DocumentInfo info;
    memset(&info, 0x5A, sizeof(info));
    DocumentInfo untouched = info;
    EXPECT_EQ(doc.table.openDocument(doc.document, &info, 1), 1);
    EXPECT_EQ(memcmp(&info, &untouched, sizeof(info)), 0) << "a nonzero flag must not touch info";
    EXPECT_EQ(doc.stream.faults().begins + doc.stream.faults().reads, 0);
}

}  // namespace
