// Object records: the record and its descriptor byte by byte, frames, anchors
// and offsets, hidden objects, the plane rule, the size text, linked and
// suppressed streams, and failures.
#include "Readers/zqread/objects/object_chunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/objects_fixture.h"

namespace {

using objtest::AllocatorSpy;
using objtest::graphicsBlock;
using objtest::ObjectDoc;
using objtest::pullObject;
using objtest::releaseObject;

// Each property line passed in must bring its own line feed, since the end line is appended
// directly behind it. The block is always on plane A, which is why the callers open sheet 1.
std::string objectBlock(const std::string &properties) {
    return "Graphic Obj Start: 1\nObject Type: Graphics\nObject Plane: A\n" + properties +
           "Graphic Obj End: 1\n";
}

TEST(ObjectChunks, RecordAndDescriptorFieldByField) {
    // Font size 12 goes with a horizontal unit of 1200 in the expected values: X = 0.5 gives 600.
    // The vertical unit is 256 whatever the font size, so Y = 0.25 gives 64.
    ObjectDoc doc(zqtest::fixture("objects_record_fields.zqs"), 12);
    ASSERT_EQ(doc.index(), 1);
    SheetContext *sheet = doc.openSheet(1);
    ReaderChunk chunk;
    {
        AllocatorSpy spy(doc.env);  // the descriptor arrives filled with 0xAB
        ASSERT_EQ(pullObject(sheet, &chunk), 1);
        // The letters record the order of the allocator calls: two allocations and no regrowth.
        // The failing-request numbers used in later tests rely on the descriptor coming first and
        // the stream second.
        EXPECT_EQ(spy.operations, "aa");  // descriptor, embedded stream
    }
    GraphicObjectInfo *info = chunk.body.object.objectInfo;
    ASSERT_NE(info, nullptr);

    ReaderChunk expected;
    // The expected record starts from the same 0xAB filling that the pulled chunk had, and only
    // the kind and the body are then set. The comparison below therefore also proves that the
    // header bytes beside the kind stay untouched.
    std::memset(&expected, 0xAB, sizeof(expected));
    expected.kind = CHUNK_OBJECT;
    // The body is expected to be cleared as a whole, so members not set below, and any padding
    // between them, must be zero.
    std::memset(&expected.body, 0, sizeof(expected.body));
    ObjectChunkBody &body = expected.body.object;
    body.objectType = 21;
    body.fromColumn = 2;  // A:B3 X = 0.5 Y = 0.25
    body.fromRow = 3;
    body.fromX = 600;
    body.fromY = 64;
    // Column letters count from A = 1 in base 26, so AA is 1 * 26 + 1 = 27.
    body.toColumn = 27;  // A:AA12 X = 0.7 Y = 1.5
    body.toRow = 12;
    body.toX = 839;  // 0.7 in single precision times 1200, truncated
    body.toY = 384;
    // The descriptor's address is not known beforehand, so it is taken over from the result. What
    // it points to is compared separately below.
    body.objectInfo = info;
    body.hasFrame = 1;
    for (FrameLine &line : body.frame) line.style = 5;
    // Comparing raw bytes catches a write to a member this test does not name, which comparing
    // members one by one would miss.
    EXPECT_EQ(std::memcmp(&chunk, &expected, sizeof(ReaderChunk)), 0);
    EXPECT_EQ(chunk.kind, CHUNK_OBJECT);
    EXPECT_EQ(chunk.reserved4, static_cast<int32_t>(0xABABABAB));

    GraphicObjectInfo expectedInfo;
    // The spy delivered the descriptor full of 0xAB, so zeros in the members not listed here can
    // only come from the reader clearing it.
    std::memset(&expectedInfo, 0, sizeof(expectedInfo));
    expectedInfo.descriptorTag = 36;
    expectedInfo.lineStyle = 3;
    expectedInfo.lineColour = 0;
    expectedInfo.descriptorFlag = 1;
    // As with the descriptor, the stream's address is copied from the result, and the stream
    // itself is examined afterwards.
    expectedInfo.dataStream = info->dataStream;
    EXPECT_EQ(std::memcmp(info, &expectedInfo, sizeof(GraphicObjectInfo)), 0);

    ASSERT_NE(info->dataStream, nullptr);
    // The host sees only a HostStream pointer. The cast back works because the embedded stream's
    // record begins with the part the host uses.
    auto *stream = reinterpret_cast<EmbeddedObjectStream *>(info->dataStream);
    EXPECT_EQ(stream->objectIndex, 0);
    EXPECT_EQ(stream->dataSize, static_cast<int32_t>(graphicsBlock(doc.stream.bytes(), 0).size()));
    // The size text is stored in the document's index entry, not in the chunk or its descriptor.
    EXPECT_STREQ(doc.entry(0).sizeText, "W400H300");

    // The plane holds one object, so handling it ends the object phase: the count reaches 1 and
    // the state moves on in the same pull that delivers the record.
    EXPECT_EQ(sheet->objectsDone, 1);
    EXPECT_EQ(sheet->nextObjectIndex, 1);
    EXPECT_EQ(sheet->state, zq::SEQ_DISPATCH);

    // The host gives back the descriptor and stream first, then the sheet, then the document. Only
    // after all three must the count of live blocks be zero.
    releaseObject(doc.env, chunk);
    doc.closeSheet(sheet);
    doc.destroy();
    EXPECT_EQ(doc.env.stats().liveBlocks, 0);
}

TEST(ObjectChunks, FrameWithAndWithoutBorder) {
    ObjectDoc doc(zqtest::fixture("objects_frame_and_no_border.zqs"));
    ASSERT_EQ(doc.index(), 1);
    SheetContext *sheet = doc.openSheet(1);
    // The frame style is the value expected on each line of the record's frame, while the line
    // style and colour belong to the descriptor.
    struct Case {
        const char *name;
        int32_t hasFrame, lineStyle, lineColour;
        uint8_t frameStyle;
    };
    // The two cases follow the order of the objects in the fixture, as each turn of the loop pulls
    // the next one from the same sheet. NoBorder:1 clears the frame, sets the descriptor's line
    // style to 0 and its colour to 0xffffff.
    for (const Case &c : {Case{"NoBorder:0", 1, 3, 0, 5}, Case{"NoBorder:1", 0, 0, 0xffffff, 0}}) {
        SCOPED_TRACE(c.name);
        ReaderChunk chunk;
        ASSERT_EQ(pullObject(sheet, &chunk), 1);
        const ObjectChunkBody &body = chunk.body.object;
        EXPECT_EQ(body.hasFrame, c.hasFrame);
        for (const FrameLine &line : body.frame) {
            EXPECT_EQ(line.style, c.frameStyle);
            // Joining the three bytes with "or" gives zero only if each of them is zero.
            EXPECT_EQ(line.reserved[0] | line.reserved[1] | line.reserved[2], 0);
            EXPECT_EQ(line.colour, 0);
        }
        EXPECT_EQ(body.objectInfo->lineStyle, c.lineStyle);
        EXPECT_EQ(body.objectInfo->lineColour, c.lineColour);
        releaseObject(doc.env, chunk);
    }
    doc.closeSheet(sheet);
}

// The "from" members come from the "Top corner" line and the "to" members from the "Bot corner"
// line. A corner whose line is missing keeps four zeros.
struct AnchorCase {
    const char *name;
    int32_t fontSize;
    std::string properties;
    int32_t fromColumn, fromRow, fromX, fromY;
    int32_t toColumn, toRow, toX, toY;
};

// Offsets are the factor times the unit, cut toward zero: Y = -0.3 gives -0.3 * 256 = -76.8, so
// -76. For font size 7 the expected value fits a unit of 14400 / 7, cut to 2057: half of it is
// 1028.5, so 1028. Out-of-range products go to the int32 limits and nan gives 0. A column of three
// letters and a row without digits both give -1, which differs from the 0 of a missing corner.
TEST(ObjectChunks, AnchorsAndOffsets) {
    const std::vector<AnchorCase> cases = {
        {"font size 12", 12, "Top corner A:B3 X = 0.5 Y = 0.25\nBot corner A:C4 X = 2 Y = 0.75\n",
         2, 3, 600, 64, 3, 4, 2400, 192},
        {"font size 7 truncates the unit", 7, "Top corner A:B3 X = 0.5 Y = 0\n", 2, 3, 1028, 0, 0,
         0, 0, 0},
        {"single-precision value, exact product", 12, "Top corner A:A1 X = 0.7 Y = 0.7\n", 1, 1,
         839, 179, 0, 0, 0, 0},
        {"negative offsets truncate toward zero", 12, "Top corner A:A1 X = -0.5 Y = -0.3\n", 1, 1,
         -600, -76, 0, 0, 0, 0},
        {"font size 0 gives no horizontal offset", 0, "Top corner A:B2 X = 3 Y = 0.5\n", 2, 2, 0,
         128, 0, 0, 0, 0},
        {"offsets beyond int32 saturate", 12,
         "Top corner A:A1 X = 1e30 Y = -inf\nBot corner A:A1 X = nan Y = 1e10\n", 1, 1, INT32_MAX,
         INT32_MIN, 1, 1, 0, INT32_MAX},
        {"corner without offsets", 12, "Top corner A:C7\n", 3, 7, 0, 0, 0, 0, 0, 0},
        {"three column letters, two-letter sheet", 12, "Bot corner AB!ABC5 x = 1 y = 1\n", 0, 0, 0,
         0, -1, 5, 1200, 256},
        {"corner ends after the letters", 12, "Top corner A:C\n", 3, -1, 0, 0, 0, 0, 0, 0},
        {"keys in other case, later line wins", 12,
         "TOP CORNER A:B2 X = 1 Y = 1\ntop corner A:D8 X = 0.25 Y = 0.5\n", 4, 8, 300, 128, 0, 0, 0,
         0},
        {"no corner lines", 12, "Object Attrs: Hidden:0, Locked:0, Print:1, Link:0, NoBorder:0\n",
         0, 0, 0, 0, 0, 0, 0, 0},
        {"Y missing keeps 0", 12, "Top corner A:B2 X = 1 Y =\n", 2, 2, 1200, 0, 0, 0, 0, 0},
    };
    for (const AnchorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The font size is fixed when the document is built, so each case needs a document of its
        // own.
        ObjectDoc doc(objectBlock(c.properties), c.fontSize);
        ASSERT_EQ(doc.index(), 1);
        SheetContext *sheet = doc.openSheet(1);
        ReaderChunk chunk;
        ASSERT_EQ(pullObject(sheet, &chunk), 1);
        const ObjectChunkBody &b = chunk.body.object;
        EXPECT_EQ(b.fromColumn, c.fromColumn);
        EXPECT_EQ(b.fromRow, c.fromRow);
        EXPECT_EQ(b.fromX, c.fromX);
        EXPECT_EQ(b.fromY, c.fromY);
        EXPECT_EQ(b.toColumn, c.toColumn);
        EXPECT_EQ(b.toRow, c.toRow);
        EXPECT_EQ(b.toX, c.toX);
        EXPECT_EQ(b.toY, c.toY);
        releaseObject(doc.env, chunk);
        doc.closeSheet(sheet);
    }
}

// The rows of the top corners of the records pulled, one pull per object the
// sheet counts; 0 stands for a pull that made no record.
std::vector<int32_t> pullAll(ObjectDoc &doc, SheetContext *sheet) {
    std::vector<int32_t> rows;
    // The limit of 20 ends the loop with a wrong list, instead of running on, if the sheet never
    // leaves the object state.
    while (sheet->state == zq::SEQ_OBJECTS && rows.size() < 20) {
        ReaderChunk chunk;
        if (pullObject(sheet, &chunk) == 0) {
            // A pull without a record must leave the kind at the filling the chunk arrived with,
            // so the caller cannot mistake it for an object chunk. The body is still cleared.
            EXPECT_EQ(chunk.kind, static_cast<int32_t>(0xABABABAB));
            ReaderChunk zero;
            // Only the body of this helper chunk is set, and only the body is compared, so its
            // other members never matter.
            std::memset(&zero.body, 0, sizeof(zero.body));
            EXPECT_EQ(std::memcmp(&chunk.body, &zero.body, sizeof(zero.body)), 0);
            // Nothing is released here, because a cleared body has no descriptor to give back.
            rows.push_back(0);
            continue;
        }
        // The row is read before the release, while the record is still whole.
        rows.push_back(chunk.body.object.fromRow);
        releaseObject(doc.env, chunk);
    }
    return rows;
}

// The rows name the objects: the fixtures give each one its own top corner row, so a list such as
// {1, 4} shows which objects were delivered and in what order. The count covers hidden objects
// too.
struct PlaneCase {
    const char *fixture;
    int32_t plane;
    std::vector<int32_t> rows;
    int32_t objectsDone;
};

// The count is not always the number of objects on the plane. In the alternating fixture plane A
// has three blocks, but the last one is hidden and the count ends at 4. Plane B has three blocks
// with a visible last one and ends at 3.
TEST(ObjectChunks, HiddenObjectsAndThePlaneRule) {
    const std::vector<PlaneCase> cases = {
        // Two hidden objects in a row are passed over within one pull.
        {"objects_hidden_in_a_row.zqs", 1, {1, 4}, 4},
        // A hidden last object leaves a pull without a record.
        {"objects_hidden_last.zqs", 1, {1, 0}, 3},
        {"objects_planes.zqs", 1, {1}, 1},
        {"objects_planes.zqs", 2, {2, 3}, 2},
        {"objects_planes.zqs", 3, {}, 0},
        // The index order of the blocks, not their planes, gives the order of
        // a sheet's records; entries of other planes are passed over.
        {"objects_planes_out_of_order.zqs", 1, {2}, 1},
        {"objects_planes_out_of_order.zqs", 2, {1}, 1},
        {"objects_planes_interleaved.zqs", 1, {1, 3}, 2},
        {"objects_planes_interleaved.zqs", 2, {2}, 1},
        // B, A (hidden), B (hidden), A, B, A (hidden): hidden objects among
        // other planes are passed over, a hidden last one ends without a record.
        {"objects_planes_alternating_hidden.zqs", 1, {4, 0}, 4},
        {"objects_planes_alternating_hidden.zqs", 2, {1, 5}, 3},
    };
    for (const PlaneCase &c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ", plane " + std::to_string(c.plane));
        // One fixture serves several planes, and a fresh document for each case keeps the counts
        // and entries of one from reaching the next.
        ObjectDoc doc(zqtest::fixture(c.fixture));
        ASSERT_EQ(doc.index(), 1);
        SheetContext *sheet = doc.openSheet(c.plane);
        if (sheet->objectsOnSheet == 0) sheet->state = zq::SEQ_DISPATCH;  // as the sequencer does
        // The list is compared in order and includes the 0 of an empty pull, so {1, 0} means two
        // pulls of which the second gave no record.
        EXPECT_EQ(pullAll(doc, sheet), c.rows);
        EXPECT_EQ(sheet->objectsDone, c.objectsDone);
        EXPECT_EQ(sheet->state, zq::SEQ_DISPATCH);
        doc.closeSheet(sheet);
        doc.destroy();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
    }
}

// The text lives in the document's entry and outlasts the sheet. If the emitter added to it
// without clearing it first, the second opening would find "W400H300W400H300".
TEST(ObjectChunks, SizeTextIsRebuiltOnEachEmission) {
    struct Case {
        const char *fixture;
        std::vector<std::string> texts;
    };
    // The long case holds W and 40 digits, then H and 17 digits. That is 1 + 40 + 1 + 17 = 59
    // characters, which with the terminator fill the 60 bytes exactly. The last fixture shows that
    // an object without a graphics block still gets its size text.
    const std::vector<Case> cases = {
        {"objects_embedded_block.zqs", {"W400H300", "H120W80"}},
        // Longer texts are cut so that the 60 bytes keep their terminator.
        {"objects_long_size_text.zqs",
         {"W" + std::string("1234567890") + "1234567890" + "1234567890" + "1234567890" + "H" +
          "98765432109876543"}},
        {"objects_no_graphics.zqs", {"W400H300"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        ObjectDoc doc(zqtest::fixture(c.fixture));
        ASSERT_EQ(doc.index(), 1);
        for (int opening = 0; opening < 2; ++opening) {
            SCOPED_TRACE("opening " + std::to_string(opening + 1));
            SheetContext *sheet = doc.openSheet(1);
            for (size_t i = 0; i < c.texts.size(); ++i) {
                ReaderChunk chunk;
                ASSERT_EQ(pullObject(sheet, &chunk), 1);
                releaseObject(doc.env, chunk);
                // Reading the text after the release is fine, because the entry belongs to the
                // document and not to the record.
                EXPECT_EQ(std::string(doc.entry(static_cast<int32_t>(i)).sizeText), c.texts[i]);
            }
            doc.closeSheet(sheet);
        }
    }
}

// The emitter stops at the object's first "*BEGIN " line: what follows the
// graphics block does not change the record.
TEST(ObjectChunks, PropertiesAfterTheFirstBlockAreNotRead) {
    ObjectDoc doc(zqtest::fixture("objects_properties_after_begin.zqs"));
    ASSERT_EQ(doc.index(), 1);
    // The callback is a trap: if a link attribute behind the graphics block were read, the emitter
    // would ask for the file and the test would fail here.
    doc.env.setOpenFile([](const char *, const char *) -> HostStream * {
        ADD_FAILURE() << "the object is not linked";
        return nullptr;
    });
    SheetContext *sheet = doc.openSheet(1);
    ReaderChunk chunk;
    ASSERT_EQ(pullObject(sheet, &chunk), 1);
    EXPECT_EQ(chunk.body.object.hasFrame, 1);
    EXPECT_EQ(chunk.body.object.toColumn, 4);
    EXPECT_EQ(chunk.body.object.toRow, 9);
    // Only the width stands in front of the block, so no height part is added to the text.
    EXPECT_STREQ(doc.entry(0).sizeText, "W400");
    // The stream pointer must be a live block of the test's allocator, which shows that an
    // embedded stream was made and no file opened.
    EXPECT_TRUE(doc.env.isLive(chunk.body.object.objectInfo->dataStream));
    releaseObject(doc.env, chunk);
    doc.closeSheet(sheet);
}

// A block that ends with the stream gives its record from the lines read; a
// last line without a line feed is not a line.
TEST(ObjectChunks, BlockThatEndsWithTheStream) {
    // The last line has no line feed, so its width must not show up anywhere. The corner line
    // before it is complete and must be used.
    ObjectDoc doc(
        "Graphic Obj Start: 1\nObject Type: Graphics\nObject Plane: A\n"
        "Top corner A:B3 X = 1 Y = 1\nObject Source Width : 400");
    ASSERT_EQ(doc.index(), 1);
    ASSERT_EQ(doc.count(), 1);
    SheetContext *sheet = doc.openSheet(1);
    ReaderChunk chunk;
    ASSERT_EQ(pullObject(sheet, &chunk), 1);
    EXPECT_EQ(chunk.body.object.fromColumn, 2);
    // X = 1 gives one full unit, so the font size a document gets by default has the same unit of
    // 1200 as size 12.
    EXPECT_EQ(chunk.body.object.fromX, 1200);
    EXPECT_EQ(chunk.body.object.objectInfo->dataStream, nullptr);
    // An empty text proves that the unfinished width line was dropped, not read as "W400".
    EXPECT_STREQ(doc.entry(0).sizeText, "");
    releaseObject(doc.env, chunk);
    doc.closeSheet(sheet);
}

// The host either returns a stream, returns null from its callback, or has no callback at all. The
// last two must look the same in the record, but only the second sees a call.
enum class OpenFile { answers, refuses, noSlot };

// The last two members are kept apart because a linked object asks for its path even when no
// stream comes of it.
struct StreamCase {
    const char *name;
    const char *fixture;
    int32_t openFlags;
    OpenFile openFile;
    int64_t failingRequest;  // of the pull, from 1; 0 none
    bool linked;             // the object asks for its path
    bool embedded;           // an embedded stream is made
};

// A missing data stream never costs the record: each case expects the pull to return 1, with a
// null stream if there is none. For a linked object the flag against embedded streams plays no
// part, and a file that cannot be opened is not replaced by an embedded stream.
TEST(ObjectChunks, DataStreamLinkedEmbeddedOrNone) {
    const std::vector<StreamCase> cases = {
        {"embedded", "objects_record_fields.zqs", 0, OpenFile::answers, 0, false, true},
        {"embedded streams suppressed", "objects_record_fields.zqs", ZQ_OPEN_NO_OBJECT_STREAMS,
         OpenFile::answers, 0, false, false},
        {"stream cannot be allocated", "objects_record_fields.zqs", 0, OpenFile::answers, 2, false,
         false},
        {"no graphics block", "objects_no_graphics.zqs", 0, OpenFile::answers, 0, false, false},
        {"linked", "objects_linked.zqs", 0, OpenFile::answers, 0, true, false},
        {"linked, open flags do not apply", "objects_linked.zqs", ZQ_OPEN_NO_OBJECT_STREAMS,
         OpenFile::answers, 0, true, false},
        {"linked file cannot be opened", "objects_linked.zqs", 0, OpenFile::refuses, 0, true,
         false},
        {"host without openFile", "objects_linked.zqs", 0, OpenFile::noSlot, 0, true, false},
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.name);
        ObjectDoc doc(zqtest::fixture(c.fixture));
        ASSERT_EQ(doc.index(), 1);
        // The linked stream is the test's own object, so it must outlive the pull and does not
        // count among the live blocks.
        zqhost::MemoryStream linkedFile("linked bytes");
        std::vector<std::string> opened;
        doc.env.setOpenFile([&](const char *path, const char *mode) -> HostStream * {
            opened.push_back(std::string(path) + "|" + mode);
            return c.openFile == OpenFile::answers ? linkedFile.host() : nullptr;
        });
        // The slot is cleared after the callback has been installed. In the other order,
        // installing the callback could fill it again.
        if (c.openFile == OpenFile::noSlot) doc.env.host()->openFile = nullptr;
        SheetContext *sheet = doc.openSheet(1, c.openFlags);
        // Taken after the sheet is open, so that the difference further down covers the pull
        // alone.
        const int64_t liveBefore = doc.env.stats().liveBlocks;
        // The failing call is given as an absolute number, hence the calls made so far plus the
        // offset. An offset of 2 spares the descriptor and hits the embedded stream.
        if (c.failingRequest != 0) doc.env.failAllocation(doc.env.stats().calls + c.failingRequest);
        ReaderChunk chunk;
        ASSERT_EQ(pullObject(sheet, &chunk), 1);
        HostStream *data = chunk.body.object.objectInfo->dataStream;
        if (c.linked && c.openFile != OpenFile::noSlot) {
            // Comparing with a list of one entry also checks that the file is asked for exactly
            // once. The path and the mode are joined with a bar.
            EXPECT_EQ(opened, std::vector<std::string>{"pictures/logo.gph|rb"});
        } else {
            EXPECT_TRUE(opened.empty());
        }
        if (c.embedded) {
            ASSERT_NE(data, nullptr);
            EXPECT_TRUE(doc.env.isLive(data));
        } else if (c.linked && c.openFile == OpenFile::answers) {
            EXPECT_EQ(data, linkedFile.host());
        } else {
            EXPECT_EQ(data, nullptr);
        }
        // The pull leaves the descriptor, plus one more block if an embedded stream was made. For
        // that case the sum is 1 + 1 = 2.
        EXPECT_EQ(doc.env.stats().liveBlocks, liveBefore + 1 + (c.embedded ? 1 : 0));
        releaseObject(doc.env, chunk);
        doc.closeSheet(sheet);
        doc.destroy();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
    }
}

// Without a descriptor there is no record; the object counts as handled and
// the next pull tries the same entry again.
TEST(ObjectChunks, DescriptorAllocationFails) {
    ObjectDoc doc(zqtest::fixture("objects_frame_and_no_border.zqs"));
    ASSERT_EQ(doc.index(), 1);
    SheetContext *sheet = doc.openSheet(1);
    // The next request is the descriptor's, so this pull gets no memory for it.
    doc.env.failAllocation(doc.env.stats().calls + 1);
    ReaderChunk chunk;
    EXPECT_EQ(pullObject(sheet, &chunk), 0);
    EXPECT_EQ(chunk.body.object.objectInfo, nullptr);
    EXPECT_EQ(sheet->objectsDone, 1);
    // The index stays at 0 while the count has already gone to 1. The two advance separately.
    EXPECT_EQ(sheet->nextObjectIndex, 0);
    EXPECT_EQ(sheet->state, zq::SEQ_OBJECTS);
    // The second pull raises the count to 2, the number of objects on the sheet, so the object
    // phase ends here although only the first object was delivered.
    ASSERT_EQ(pullObject(sheet, &chunk), 1);
    EXPECT_EQ(chunk.body.object.hasFrame, 1);  // the first object again
    EXPECT_EQ(sheet->state, zq::SEQ_DISPATCH);
    releaseObject(doc.env, chunk);
    doc.closeSheet(sheet);
    doc.destroy();
    EXPECT_EQ(doc.env.stats().liveBlocks, 0);
}

TEST(ObjectChunks, SeekToTheBlockFails) {
    ObjectDoc doc(zqtest::fixture("objects_record_fields.zqs"));
    ASSERT_EQ(doc.index(), 1);
    SheetContext *sheet = doc.openSheet(1);
    // The number of the failing seek is absolute too: one more than the seeks made so far, so the
    // first seek of the pull fails.
    doc.stream.faults().failSeekAtCall = doc.stream.faults().seeks + 1;
    const int64_t calls = doc.env.stats().calls;
    ReaderChunk chunk;
    EXPECT_EQ(pullObject(sheet, &chunk), 0);
    // An unchanged call count shows that the seek comes before any allocation, so this failure has
    // nothing to free.
    EXPECT_EQ(doc.env.stats().calls, calls);
    EXPECT_EQ(sheet->objectsDone, 1);
    EXPECT_EQ(sheet->state, zq::SEQ_DISPATCH);
    doc.closeSheet(sheet);
}

// Every allocation of a sheet's objects failing in turn: no crash, and once the
// host has given back what it received nothing of the module's is left.
TEST(ObjectChunks, EveryAllocationFailingInTurn) {
    // Two objects with two requests each make four. Requests 1 and 3 are descriptors, so one
    // record is lost; 2 and 4 are streams, so both records come without that stream. Numbers 5 and
    // 6 are never reached and stand for a run without failure.
    for (int64_t failing = 1; failing <= 6; ++failing) {
        SCOPED_TRACE("failing request " + std::to_string(failing));
        ObjectDoc doc(zqtest::fixture("objects_embedded_block.zqs"));
        ASSERT_EQ(doc.index(), 1);
        SheetContext *sheet = doc.openSheet(1);
        doc.env.failAllocation(doc.env.stats().calls + failing);
        int records = 0;
        while (sheet->state == zq::SEQ_OBJECTS) {
            ReaderChunk chunk;
            if (pullObject(sheet, &chunk) == 1) ++records;
            // The release is also called after a pull without a record, so it has to accept a body
            // whose descriptor is null.
            releaseObject(doc.env, chunk);
        }
        EXPECT_EQ(records, failing == 1 || failing == 3 ? 1 : 2);
        doc.closeSheet(sheet);
        doc.destroy();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
    }
}

}  // namespace
