// The embedded object stream, called through the slots of a host stream: its
// record, reads in pieces against the document's bytes, seek and tell, the
// inactive state, the state shared by the streams of one sheet, the size
// query, and creation failures.
#include "Readers/zqread/objects/object_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/objects_fixture.h"

namespace {

using objtest::asHostStream;
using objtest::graphicsBlock;
using objtest::ObjectDoc;

// Each test gets one document with two embedded streams on the same sheet. The streams are created
// directly, without pulling records, so their lifetime is handled here and not by the release of a
// chunk.
class ObjectStreamTest : public ::testing::Test {
  protected:
    ObjectDoc doc{zqtest::fixture("objects_embedded_block.zqs")};
    SheetContext *sheet = nullptr;
    EmbeddedObjectStream *first = nullptr;   // the large block
    EmbeddedObjectStream *second = nullptr;  // the small one
    std::string firstBytes, secondBytes;

    void SetUp() override {
        ASSERT_EQ(doc.index(), 1);
        ASSERT_EQ(doc.count(), 2);
        firstBytes = graphicsBlock(doc.stream.bytes(), 0);
        secondBytes = graphicsBlock(doc.stream.bytes(), 1);
        // The block must be longer than 4196 bytes, so that pieces of 4096 need more than one read
        // and the last is a short one.
        ASSERT_GT(firstBytes.size(), 4096u * 1 + 100);
        // No record is pulled in these tests, so the size texts the emitter would have built are
        // written by hand.
        std::strcpy(doc.entry(0).sizeText, "W400H300");
        std::strcpy(doc.entry(1).sizeText, "H120W80");
        sheet = doc.openSheet(1);
        first = zq::createObjectStream(sheet, 0);
        second = zq::createObjectStream(sheet, 1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
    }
    // This also runs when an assertion in the setup has failed, hence the null checks. The streams
    // go first, then the sheet, then the document, and only then is the memory count taken.
    void TearDown() override {
        if (first != nullptr) first->destroy(asHostStream(first));
        if (second != nullptr) second->destroy(asHostStream(second));
        if (sheet != nullptr) doc.closeSheet(sheet);
        doc.destroy();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
    }

    // The slots are plain function pointers, so the stream has to be passed again as their first
    // argument. The wrappers do this in one place.
    static int32_t begin(EmbeddedObjectStream *s) { return s->begin(asHostStream(s)); }
    static int32_t end(EmbeddedObjectStream *s) { return s->end(asHostStream(s)); }
    static int32_t tell(EmbeddedObjectStream *s) { return s->tell(asHostStream(s)); }
    static int32_t seek(EmbeddedObjectStream *s, int32_t offset, int32_t whence) {
        return s->seek(asHostStream(s), offset, whence);
    }
    // Reads count bytes; the result and the bytes delivered.
    static std::string read(EmbeddedObjectStream *s, uint32_t count, int32_t *result = nullptr) {
        // The buffer is filled with a byte that stands out, so that bytes counted but not
        // delivered would not match the data.
        std::string buffer(count, '\x7f');
        const int32_t got = s->read(asHostStream(s), &buffer[0], count);
        if (result != nullptr) *result = got;
        // A result of zero or below gives an empty string, which keeps a negative number from
        // becoming a huge length.
        return buffer.substr(0, got > 0 ? static_cast<size_t>(got) : 0);
    }
};

// All members are checked straight after creation, before the first begin. The data size is known
// by then, although no byte of the block has been read.
TEST_F(ObjectStreamTest, CreatedInactiveWithItsSize) {
    EXPECT_EQ(first->streamType, 3);
    EXPECT_EQ(first->reserved4, 0);
    EXPECT_EQ(first->dataSize, static_cast<int32_t>(firstBytes.size()));
    EXPECT_EQ(second->dataSize, static_cast<int32_t>(secondBytes.size()));
    EXPECT_EQ(first->sheet, sheet);
    EXPECT_EQ(first->objectIndex, 0);
    EXPECT_EQ(second->objectIndex, 1);
    EXPECT_EQ(first->streamTag, 0x5a17);
    EXPECT_EQ(first->reserved24[0], 0);
    EXPECT_EQ(first->reserved24[1], 0);
    EXPECT_EQ(first->reservedSlot40, nullptr);
    EXPECT_EQ(first->reserved64, 0u);
    // The slots have different function types, so they are cast to one pointer type to be checked
    // in a single loop.
    for (const void *slot :
         {(const void *)first->begin, (const void *)first->read, (const void *)first->seek,
          (const void *)first->tell, (const void *)first->end, (const void *)first->queryProperty,
          (const void *)first->destroy})
        EXPECT_NE(slot, nullptr);
    // Creation rewinds the document stream and leaves the stream inactive.
    EXPECT_EQ(doc.stream.position(), 0);
    // An inactive stream must answer 0 without touching the host, so both the number of host reads
    // and the position are compared.
    const int64_t hostReads = doc.stream.faults().reads;
    int32_t result = -1;
    read(first, 10, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(doc.stream.faults().reads, hostReads);
    EXPECT_EQ(doc.stream.position(), 0);
}

// Every piece size has to give the same bytes as the block cut from the document. Sizes that do
// not divide the length test the last, shorter read.
TEST_F(ObjectStreamTest, ReadsInPiecesOfManySizes) {
    for (EmbeddedObjectStream *s : {first, second}) {
        const std::string &expected = s == first ? firstBytes : secondBytes;
        for (uint32_t piece : {1u, 2u, 3u, 7u, 64u, 4096u}) {
            SCOPED_TRACE("object " + std::to_string(s->objectIndex) + ", pieces of " +
                         std::to_string(piece));
            // Each begin puts the position back to 0, so the same stream can be read again for the
            // next piece size.
            ASSERT_EQ(begin(s), 1);
            EXPECT_EQ(tell(s), 0);
            std::string got;
            while (got.size() < expected.size()) {
                const size_t left = expected.size() - got.size();
                int32_t result = -1;
                got += read(s, piece, &result);
                // A read delivers the smaller of the piece and what is left: with 3 bytes left and
                // pieces of 7 the result is 3. The assertion also ends the loop if a read returns
                // 0 too early, where it would otherwise run forever.
                ASSERT_EQ(result, static_cast<int32_t>(left < piece ? left : piece));
            }
            EXPECT_EQ(got, expected);
            EXPECT_EQ(tell(s), static_cast<int32_t>(expected.size()));
            // At the end the host is asked for nothing.
            const int64_t position = doc.stream.position();
            int32_t result = -1;
            read(s, piece, &result);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(doc.stream.position(), position);
            EXPECT_EQ(tell(s), static_cast<int32_t>(expected.size()));
            // The stream is ended before the next round because the sheet keeps a single reading
            // state for both streams.
            EXPECT_EQ(end(s), 1);
        }
    }
}

struct SeekCase {
    const char *name;
    int32_t from;  // position before the seek
    int32_t offset;
    int32_t whence;
    int32_t result;
    int32_t tell;  // -1: the block's length
};

// Whence 0 counts from the block's start, 1 from the current position and 2 from its end: from
// 100, -30 with whence 1 gives 70. Any other whence returns 0 and leaves the position where it
// was. A target beyond the end is accepted, and only the read there comes back empty.
TEST_F(ObjectStreamTest, SeekAndTellWithEachWhence) {
    const int32_t length = static_cast<int32_t>(firstBytes.size());
    const std::vector<SeekCase> cases = {
        {"from the start", 300, 100, 0, 1, 100},
        {"forward from the position", 100, 50, 1, 1, 150},
        {"back from the position", 100, -30, 1, 1, 70},
        {"end of the data", 100, 0, 2, 1, length},
        {"before the end", 100, -10, 2, 1, length - 10},
        {"beyond the end", 100, length + 500, 0, 1, length + 500},
        {"whence 3 is refused", 100, 5, 3, 0, 100},
        {"negative whence is refused", 100, 5, -1, 0, 100},
    };
    for (const SeekCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(begin(first), 1);
        // This sets the starting point of the case, so that relative seeks have a known position
        // to count from.
        ASSERT_EQ(seek(first, c.from, 0), 1);
        EXPECT_EQ(seek(first, c.offset, c.whence), c.result);
        ASSERT_EQ(tell(first), c.tell);
        // The next read delivers the data from there, cut at the end.
        const size_t at = static_cast<size_t>(c.tell);
        // Asking substr for a start beyond the string would throw, so a position past the end gets
        // the empty string directly.
        const std::string expected = at < firstBytes.size() ? firstBytes.substr(at, 16) : "";
        int32_t result = -1;
        EXPECT_EQ(read(first, 16, &result), expected);
        EXPECT_EQ(result, static_cast<int32_t>(expected.size()));
        EXPECT_EQ(end(first), 1);
    }
}

// A position in front of the data is accepted; reading there yields the
// document's bytes in front of the block.
TEST_F(ObjectStreamTest, SeekBeforeTheStart) {
    // Positions in the stream count from here, so stream position -5 is the document's byte offset
    // - 5.
    const int32_t offset = doc.entry(0).graphicsOffset;
    ASSERT_EQ(begin(first), 1);
    EXPECT_EQ(seek(first, -5, 0), 1);
    EXPECT_EQ(tell(first), -5);
    // Seven bytes from -5 cross the border: five from in front of the block and its first two. The
    // position therefore ends at 2.
    EXPECT_EQ(read(first, 7), doc.stream.bytes().substr(static_cast<size_t>(offset) - 5, 7));
    EXPECT_EQ(tell(first), 2);
}

// The position moves by the count asked for, whatever the host delivered.
TEST_F(ObjectStreamTest, ShortHostReadStillAdvances) {
    ASSERT_EQ(begin(first), 1);
    // The host fails 60 bytes into the block, inside the 100 that are asked for.
    doc.stream.faults().failReadAtByte = doc.entry(0).graphicsOffset + 60;
    int32_t result = -1;
    read(first, 100, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(tell(first), 100);
    // A value of -1 switches the fault off again.
    doc.stream.faults().failReadAtByte = -1;
    // The next read starts at 100, so the bytes of the failed read are skipped. A caller who wants
    // them has to seek back.
    EXPECT_EQ(read(first, 20), firstBytes.substr(100, 20));
}

TEST_F(ObjectStreamTest, EndStopsReadsUntilBeginAgain) {
    ASSERT_EQ(begin(first), 1);
    EXPECT_EQ(read(first, 10), firstBytes.substr(0, 10));
    EXPECT_EQ(end(first), 1);
    // Ending rewinds the document's own stream to its start, as creation does.
    EXPECT_EQ(doc.stream.position(), 0);
    int32_t result = -1;
    read(first, 10, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(doc.stream.position(), 0);
    // Seek and tell work while inactive; reads still return nothing.
    EXPECT_EQ(seek(first, 40, 0), 1);
    EXPECT_EQ(tell(first), 40);
    read(first, 10, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(tell(first), 40);

    ASSERT_EQ(begin(first), 1);
    // The position 40 set while inactive does not survive: begin starts at 0 again.
    EXPECT_EQ(tell(first), 0);
    EXPECT_EQ(read(first, 10), firstBytes.substr(0, 10));

    // A rewind the host refuses is reported; the stream is inactive anyway.
    doc.stream.faults().failSeekAtCall = doc.stream.faults().seeks + 1;
    // The only seek due here is the rewind, so the fault hits it, and the result is the sole sign
    // of it.
    EXPECT_EQ(end(first), 0);
    read(first, 10, &result);
    EXPECT_EQ(result, 0);
}

// The reading state is the sheet's: begin on one stream makes its object the
// current one for every stream of the sheet.
TEST_F(ObjectStreamTest, TwoStreamsOfOneSheet) {
    ASSERT_EQ(begin(first), 1);
    EXPECT_EQ(read(first, 10), firstBytes.substr(0, 10));
    ASSERT_EQ(begin(second), 1);
    // The first stream had read 10 bytes, but begin on the second one reset the shared position to
    // 0.
    EXPECT_EQ(tell(first), 0);
    // The bytes come from the second block although the call goes through the first stream. A host
    // must finish with one stream before it begins another on the same sheet.
    EXPECT_EQ(read(first, 12), secondBytes.substr(0, 12));
    // Reading through one stream moves the position of the other as well, so the next five bytes
    // start at 12.
    EXPECT_EQ(tell(second), 12);
    EXPECT_EQ(read(second, 5), secondBytes.substr(12, 5));
    // The buffer carries the name in and the answer out, so it needs the full capacity of a size
    // text and not just the length of the name.
    char name[zq::kSizeTextCapacity] = "AG_PAGESIZE";
    // The answer follows the sheet's current object, so the first stream reports the size of the
    // second.
    EXPECT_NE(first->queryProperty(asHostStream(first), name, 2), 0);
    EXPECT_STREQ(name, "H120W80");
}

// The buffer is compared in full, so the expected text covers the bytes behind the terminator too.
struct QueryCase {
    const char *name;
    std::string buffer;  // the host's name buffer, 60 bytes
    int32_t kind;
    std::string expected;  // the buffer afterwards
};

TEST_F(ObjectStreamTest, QueryProperty) {
    // Filling up with "z" makes every byte of the 60 known, so a write behind the answer is
    // noticed.
    const auto padded = [](std::string text) {
        text.resize(zq::kSizeTextCapacity, 'z');
        return text;
    };
    // The answer is 8 characters and a terminator, 9 bytes in all. The rest must keep its old
    // content, so a copy that clears the remainder of the buffer would fail.
    const auto answered = [&](const std::string &before) {
        std::string after = before;
        std::memcpy(&after[0], "W400H300", 9);
        return after;
    };
    // The terminator is added as a character of its own, because a string built from the literal
    // alone would drop it and "z" would follow the name at once.
    const std::string name = padded(std::string("AG_PAGESIZE") + '\0');
    // Only kind 2 together with the right first 11 characters is answered. In the other cases the
    // buffer must come back unchanged.
    const std::vector<QueryCase> cases = {
        {"the size name", name, 2, answered(name)},
        {"in other case", padded(std::string("ag_PageSize") + '\0'), 2,
         answered(padded(std::string("ag_PageSize") + '\0'))},
        {"only the first 11 characters count", padded("AG_PAGESIZE_OF_ALL"), 2,
         answered(padded("AG_PAGESIZE_OF_ALL"))},
        {"another kind", name, 1, name},
        {"another name", padded(std::string("AG_PAGESIZX") + '\0'), 2,
         padded(std::string("AG_PAGESIZX") + '\0')},
        {"a shorter name", padded(std::string("AG_PAGE") + '\0'), 2,
         padded(std::string("AG_PAGE") + '\0')},
    };
    ASSERT_EQ(begin(first), 1);
    for (const QueryCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buffer(c.buffer.begin(), c.buffer.end());  // exactly 60 bytes
        // The result is not zero even if the name or the kind is unknown, so a caller can tell an
        // answer only from the buffer.
        EXPECT_NE(first->queryProperty(asHostStream(first), buffer.data(), c.kind), 0);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.expected);
    }
}

// However the size text got there, at most 60 bytes reach the name buffer and
// the last of them is a terminator.
TEST_F(ObjectStreamTest, QueryPropertyStaysInsideTheNameBuffer) {
    std::memset(doc.entry(0).sizeText, 'S', zq::kSizeTextCapacity);  // no terminator at all
    ASSERT_EQ(begin(first), 1);
    // One byte more than the capacity is set aside as a guard, so a write of 61 bytes would change
    // the "#".
    std::vector<char> buffer(zq::kSizeTextCapacity + 1, '#');
    // Twelve bytes are the 11 characters of the name and its terminator.
    std::memcpy(buffer.data(), "AG_PAGESIZE", 12);
    EXPECT_NE(first->queryProperty(asHostStream(first), buffer.data(), 2), 0);
    // Building the string stops at the terminator, so 59 letters mean that byte 60 is the
    // terminator.
    EXPECT_EQ(std::string(buffer.data()), std::string(zq::kSizeTextCapacity - 1, 'S'));
    EXPECT_EQ(buffer[zq::kSizeTextCapacity], '#');
}

TEST(ObjectStreamCreation, NoStreamWithoutGraphicsOrMemory) {
    ObjectDoc doc(zqtest::fixture("objects_no_graphics.zqs"));
    ASSERT_EQ(doc.index(), 1);
    ASSERT_EQ(doc.count(), 1);
    SheetContext *sheet = doc.openSheet(1);
    const int64_t calls = doc.env.stats().calls;
    EXPECT_EQ(zq::createObjectStream(sheet, 0), nullptr);
    // The missing block is noticed before any memory is asked for, so the count of calls stays the
    // same.
    EXPECT_EQ(doc.env.stats().calls, calls);
    // With one entry the valid index is 0. Both the first index past the end and a negative one
    // are refused.
    EXPECT_EQ(zq::createObjectStream(sheet, 1), nullptr);
    EXPECT_EQ(zq::createObjectStream(sheet, -1), nullptr);

    // Made-up values give the entry a graphics block, so that creation gets past that check and
    // reaches the allocation that is set to fail.
    doc.entry(0).graphicsOffset = 40;
    doc.entry(0).graphicsLength = 20;
    doc.env.failAllocation(doc.env.stats().calls + 1);
    EXPECT_EQ(zq::createObjectStream(sheet, 0), nullptr);
    doc.closeSheet(sheet);
    doc.destroy();
    EXPECT_EQ(doc.env.stats().liveBlocks, 0);
}

// A host may close the sheet before it releases the streams of its objects.
TEST(ObjectStreamCreation, DestroyAfterTheSheetIsClosed) {
    ObjectDoc doc(zqtest::fixture("objects_embedded_block.zqs"));
    ASSERT_EQ(doc.index(), 1);
    SheetContext *sheet = doc.openSheet(1);
    EmbeddedObjectStream *stream = zq::createObjectStream(sheet, 1);
    ASSERT_NE(stream, nullptr);
    doc.closeSheet(sheet);
    // The sheet is gone by now, so destroy must not reach through the stream's sheet pointer. The
    // document is still open and is destroyed after the stream.
    EXPECT_NE(stream->destroy(asHostStream(stream)), 0);
    doc.destroy();
    EXPECT_EQ(doc.env.stats().liveBlocks, 0);
}

}  // namespace
