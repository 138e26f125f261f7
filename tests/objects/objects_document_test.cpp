// Graphic objects end to end, through the module's table as a host calls it:
// each object record with its data read through the stream it carries, the
// size query, sheets opened twice, planes, the option flag, linked objects and
// allocation failures, with nothing of the module's left at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/objects_fixture.h"

namespace {

using objtest::graphicsBlock;

// What the host saw of one object record.
struct SeenObject {
    int32_t fromColumn = 0, fromRow = 0;
    bool hasStream = false;
    bool embedded = false;
    std::string data;      // the embedded data read through the stream
    std::string sizeText;  // the answer to "AG_PAGESIZE"
};

struct SheetRead {
    bool opened = false;
    std::vector<int32_t> kinds;
    std::vector<SeenObject> objects;
};

// Opens sheet i and pulls every record. After each object record the host
// reads the object's data at once (before the next pull), asks for its size,
// and gives back the stream and the descriptor.
SheetRead readSheet(zqtest::Doc &doc, int i, int32_t openFlags = 0) {
    SheetRead out;
    zqhost::SheetCallback callback;
    SheetContext *sheet =
        doc.table.openSheet(doc.document, callback.cookie(), doc.info.sheets[i].viewOffset,
                            &zqhost::SheetCallback::callback, openFlags);
    if (sheet == nullptr) return out;
    out.opened = true;
    ReaderChunk chunk;
    std::memset(&chunk, 0, sizeof(chunk));
    for (int n = 0; n < 10000 && doc.table.nextChunk(sheet, &chunk) == 0; ++n) {
        out.kinds.push_back(chunk.kind);
        if (chunk.kind != CHUNK_OBJECT) continue;
        SeenObject seen;
        seen.fromColumn = chunk.body.object.fromColumn;
        seen.fromRow = chunk.body.object.fromRow;
        GraphicObjectInfo *info = chunk.body.object.objectInfo;
        HostStream *data = info != nullptr ? info->dataStream : nullptr;
        seen.hasStream = data != nullptr;
        if (data != nullptr && doc.env.isLive(data)) {
            seen.embedded = true;
            auto *embedded = reinterpret_cast<EmbeddedObjectStream *>(data);
            if (data->begin(data) == 1) {
                char piece[1000];
                int32_t got = 0;
                while ((got = data->read(data, piece, sizeof(piece))) > 0)
                    seen.data.append(piece, static_cast<size_t>(got));
                data->end(data);
            }
            char name[zq::kSizeTextCapacity] = "AG_PAGESIZE";
            embedded->queryProperty(data, name, 2);
            seen.sizeText = name;
            embedded->destroy(data);
        }
        doc.env.releaseBlock(info);
        out.objects.push_back(seen);
    }
    doc.table.closeSheet(sheet);
    return out;
}

TEST(ObjectsDocument, EmbeddedDataReadThroughEachRecord) {
    const std::string text = zqtest::fixture("objects_embedded_block.zqs");
    zqtest::Doc doc(text);
    ASSERT_EQ(doc.open(), 1);
    ASSERT_EQ(doc.info.sheetCount, 1);
    const SheetRead read = readSheet(doc, 0);
    ASSERT_TRUE(read.opened);
    ASSERT_EQ(read.objects.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("object " + std::to_string(i));
        EXPECT_TRUE(read.objects[i].embedded);
        EXPECT_EQ(read.objects[i].data, graphicsBlock(text, i));
    }
    EXPECT_EQ(read.objects[0].sizeText, "W400H300");
    EXPECT_EQ(read.objects[1].sizeText, "H120W80");
    // The objects come after the sheet's header records and before its end.
    EXPECT_EQ(read.kinds[0], CHUNK_SHEET);
    EXPECT_EQ(read.kinds[1], CHUNK_SHEET_OPTION);
    doc.close();
    EXPECT_EQ(doc.env.stats().liveBlocks, 0);
}

// A second opening of the same sheet gives the same records and size texts.
TEST(ObjectsDocument, SheetOpenedTwice) {
    zqtest::Doc doc(zqtest::fixture("objects_long_size_text.zqs"));
    ASSERT_EQ(doc.open(), 1);
    const SheetRead first = readSheet(doc, 0);
    const SheetRead second = readSheet(doc, 0);
    ASSERT_EQ(first.objects.size(), 1u);
    ASSERT_EQ(second.objects.size(), 1u);
    EXPECT_EQ(first.objects[0].sizeText.size(), 59u);
    EXPECT_EQ(second.objects[0].sizeText, first.objects[0].sizeText);
    EXPECT_EQ(second.objects[0].data, first.objects[0].data);
    EXPECT_EQ(second.kinds, first.kinds);
    doc.close();
    EXPECT_EQ(doc.env.stats().liveBlocks, 0);
}

struct FlagCase {
    const char *name;
    const char *fixture;
    uint32_t optionFlags;
    int32_t openFlags;
    int sheet;
    std::vector<int32_t> rows;  // top-corner rows of the object records
    bool streams;               // each record carries a stream
};

TEST(ObjectsDocument, PlanesAndFlags) {
    const std::vector<FlagCase> cases = {
        {"first sheet", "objects_planes.zqs", 0, 0, 0, {1}, true},
        {"second sheet", "objects_planes.zqs", 0, 0, 1, {2, 3}, true},
        {"no objects for the document",
         "objects_planes.zqs",
         ZQ_OPTION_NO_OBJECTS,
         0,
         1,
         {},
         false},
        {"no embedded streams for the sheet",
         "objects_planes.zqs",
         0,
         ZQ_OPEN_NO_OBJECT_STREAMS,
         1,
         {2, 3},
         false},
        {"hidden objects passed over", "objects_hidden_in_a_row.zqs", 0, 0, 0, {1, 4}, true},
        {"hidden last object", "objects_hidden_last.zqs", 0, 0, 0, {1}, true},
    };
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(c.name);
        zqtest::Doc doc(zqtest::fixture(c.fixture), c.optionFlags);
        ASSERT_EQ(doc.open(), 1);
        const SheetRead read = readSheet(doc, c.sheet, c.openFlags);
        ASSERT_TRUE(read.opened);
        std::vector<int32_t> rows;
        for (const SeenObject &o : read.objects) {
            rows.push_back(o.fromRow);
            EXPECT_EQ(o.hasStream, c.streams);
        }
        EXPECT_EQ(rows, c.rows);
        doc.close();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
    }
}

TEST(ObjectsDocument, LinkedObjectThroughOpenFile) {
    zqtest::Doc doc(zqtest::fixture("objects_linked.zqs"));
    zqhost::MemoryStream linkedFile("linked bytes");
    std::vector<std::string> opened;
    doc.env.setOpenFile([&](const char *path, const char *mode) -> HostStream * {
        opened.push_back(std::string(path) + "|" + mode);
        return linkedFile.host();
    });
    ASSERT_EQ(doc.open(), 1);
    const SheetRead read = readSheet(doc, 0, ZQ_OPEN_NO_OBJECT_STREAMS);
    ASSERT_EQ(read.objects.size(), 1u);
    EXPECT_TRUE(read.objects[0].hasStream);
    EXPECT_FALSE(read.objects[0].embedded);
    EXPECT_EQ(opened, std::vector<std::string>{"pictures/logo.gph|rb"});
    doc.close();
    EXPECT_EQ(doc.env.stats().liveBlocks, 0);
}

// An open that fails before any sheet is found caches nothing, so the host's
// retry scans the document again: the index starts empty then, and every
// object comes out once.
TEST(ObjectsDocument, RetryAfterAnOpenWithoutSheets) {
    const std::string text = zqtest::fixture("objects_before_the_views.zqs");
    struct Case {
        const char *name;
        int64_t failRequest;  // counted from the open's first request; 0: none
        int64_t failReadAtByte;
    };
    const std::vector<Case> cases = {
        {"the index cannot grow for the second object", 2, -1},
        {"a read fails inside the second object's block", 0,
         static_cast<int64_t>(text.find("Graphic Obj Start: 2") + 25)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zqtest::Doc doc(text);
        if (c.failRequest != 0) doc.env.failAllocation(doc.env.stats().calls + c.failRequest);
        doc.stream.faults().failReadAtByte = c.failReadAtByte;
        doc.open();
        ASSERT_EQ(doc.info.sheetCount, 0);
        doc.stream.faults().failReadAtByte = -1;
        ASSERT_EQ(doc.open(), 1);
        ASSERT_EQ(doc.info.sheetCount, 1);
        EXPECT_EQ(doc.document->objects.count, 2);
        const SheetRead read = readSheet(doc, 0);
        std::vector<int32_t> rows;
        for (const SeenObject &o : read.objects) rows.push_back(o.fromRow);
        EXPECT_EQ(rows, (std::vector<int32_t>{1, 2}));
        doc.close();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
    }
}

// The i-th allocation of the whole read fails, for every i until a read runs
// without a failure: no crash, and nothing of the module's is left.
TEST(ObjectsDocument, EveryAllocationFailingInTurn) {
    const std::string text = zqtest::fixture("objects_embedded_block.zqs");
    bool clean = false;
    for (int64_t failing = 1; !clean && failing < 200; ++failing) {
        SCOPED_TRACE("failing request " + std::to_string(failing));
        zqtest::Doc doc(text);
        doc.env.failAllocation(doc.env.stats().calls + failing);
        if (doc.open() == 1 && doc.info.sheetCount == 1) {
            const SheetRead read = readSheet(doc, 0);
            for (size_t i = 0; i < read.objects.size(); ++i) {
                if (read.objects[i].embedded) {
                    EXPECT_EQ(read.objects[i].data, graphicsBlock(text, static_cast<int>(i)));
                }
            }
        }
        clean = doc.env.stats().failures == 0;
        doc.close();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
    }
    EXPECT_TRUE(clean);
}

}  // namespace
