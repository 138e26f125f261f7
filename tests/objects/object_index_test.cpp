// The graphic object index: which blocks are indexed, their plane and graphics
// data, the nesting rule, growth one entry at a time and its failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/objects_fixture.h"

namespace {

using objtest::AllocatorSpy;
using objtest::graphicsBlock;
using objtest::lineOffset;
using objtest::ObjectDoc;

// Both ordinals count lines and blocks that give no entry too. In the case of another type, the
// picture and the stray start line inside it are starts 0 and 1 and the picture's graphics is
// block 0, so the one entry expected is start 2 with block 1.
struct Expected {
    int startLine;  // which "Graphic Obj Start: " line (from 0) began the block
    // Letters count in base 26 from A = 1, so B is 2 and AA is 26 + 1 = 27. A block without a
    // plane line keeps 0, and three letters give -1; both are still indexed.
    int32_t plane;
    int block;  // which graphics block (from 0) is the object's; -1 none
};

// The entries are in file order; an empty list means that the text has a start line but nothing is
// indexed.
struct IndexCase {
    const char *name;
    std::string text;
    std::vector<Expected> entries;
};

const char *const kGraphics = "*BEGIN GRAPHICS VERSION=2\nline 1\nline 2\n*END GRAPHICS\n";

TEST(ObjectIndex, BlocksTypesPlanesAndNesting) {
    // A std::string, because the cases join it to literals with + and two char pointers cannot be
    // added.
    const std::string g = kGraphics;
    // The nesting case puts an end line inside NOTE, which itself holds INNER. Were that end line
    // taken, the object would close before its graphics and the entry would have no block;
    // expecting block 0 shows that the index reads on to the end line outside NOTE.
    const std::vector<IndexCase> cases = {
        {"graphics on plane B",
         "head\nGraphic Obj Start: 1\nObject Type: Graphics\nObject Plane: B\nTop corner A:A1\n" +
             g + "Graphic Obj End: 1\ntail\n",
         {{0, 2, 0}}},
        {"chart with more type text, two-letter plane",
         "Graphic Obj Start: 1\nObject Type: Chart 3D bars\nObject Plane: AA\n" + g +
             "Graphic Obj End: 1\n",
         {{0, 27, 0}}},
        {"keywords in other case",
         "graphic obj start: 1\nOBJECT TYPE: gRAPHICS group\nobject plane: C\n"
         "*begin graphics version=1\nx\n*end graphics\ngraphic obj end: 1\n",
         {{0, 3, 0}}},
        {"another type is read through its end line",
         "Graphic Obj Start: 1\nObject Type: Picture\nObject Plane: A\n" + g +
             "Graphic Obj Start: 7\nGraphic Obj End: 1\n"
             "Graphic Obj Start: 2\nObject Type: Graphics\nObject Plane: D\n" +
             g + "Graphic Obj End: 2\n",
         {{2, 4, 1}}},
        {"end line inside a nested block",
         "Graphic Obj Start: 1\nObject Type: Graphics\nObject Plane: A\n*BEGIN NOTE\n"
         "Graphic Obj End: 1\n*BEGIN INNER\n*END INNER\n*END NOTE\n" +
             g + "Graphic Obj End: 1\n",
         {{0, 1, 0}}},
        {"no graphics block",
         "Graphic Obj Start: 1\nObject Type: Graphics\nObject Plane: A\nGraphic Obj End: 1\n",
         {{0, 1, -1}}},
        {"plane line missing",
         "Graphic Obj Start: 1\nObject Type: Graphics\nObject Attrs: Hidden:0\n" + g +
             "Graphic Obj End: 1\n",
         {{0, 0, 0}}},
        {"plane of three letters",
         "Graphic Obj Start: 1\nObject Type: Graphics\nObject Plane: ABC\nGraphic Obj End: 1\n",
         {{0, -1, -1}}},
        {"type line not right after the start line",
         "Graphic Obj Start: 1\n\nObject Type: Graphics\nObject Plane: A\nGraphic Obj End: 1\n",
         {}},
        {"block ends with the stream",
         "Graphic Obj Start: 1\nObject Type: Graphics\nObject Plane: B\n" + g,
         {{0, 2, 0}}},
        {"two blocks in file order",
         "Graphic Obj Start: 1\nObject Type: Graphics\nObject Plane: B\n" + g +
             "Graphic Obj End: 1\nGraphic Obj Start: 2\nObject Type: Chart\nObject Plane: A\n"
             "Graphic Obj End: 2\n",
         {{0, 2, 0}, {1, 1, -1}}},
    };
    for (const IndexCase &c : cases) {
        SCOPED_TRACE(c.name);
        ObjectDoc doc(c.text);
        // The fill makes the zeros expected below meaningful: a field the index forgot to set
        // would hold 0xAB bytes, not a lucky 0. The spy has to be in place before the index runs.
        AllocatorSpy spy(doc.env);  // new entries arrive filled with 0xAB
        ASSERT_EQ(doc.index(), 1);
        // Stops the case on a wrong count, since the loop would otherwise read entries that do not
        // exist.
        ASSERT_EQ(doc.count(), static_cast<int32_t>(c.entries.size()));
        for (size_t i = 0; i < c.entries.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            const Expected &e = c.entries[i];
            const zq::GraphicObjectEntry &got = doc.entry(static_cast<int32_t>(i));
            EXPECT_EQ(got.startOffset,
                      static_cast<int32_t>(lineOffset(c.text, "Graphic Obj Start: ", e.startLine)));
            EXPECT_EQ(got.plane, e.plane);
            // No graphics block is told by offset and length both 0, not by -1 as in the table.
            if (e.block < 0) {
                EXPECT_EQ(got.graphicsOffset, 0);
                EXPECT_EQ(got.graphicsLength, 0);
            } else {
                EXPECT_EQ(got.graphicsOffset, static_cast<int32_t>(lineOffset(
                                                  c.text, "*BEGIN GRAPHICS VERSION", e.block)));
                EXPECT_EQ(got.graphicsLength,
                          static_cast<int32_t>(graphicsBlock(c.text, e.block).size()));
            }
            EXPECT_EQ(got.sizeText[0], '\0');
        }
    }
}

// The block's length counts from its first line through "*END GRAPHICS" and
// the byte after it: lines at 100 and 250 give 164.
TEST(ObjectIndex, GraphicsLengthFromLineOffsets) {
    std::string text = "Graphic Obj Start: 1\nObject Type: Graphics\nObject Plane: A\n";
    // The three lines above take 59 bytes, so 40 letters and a newline put the next line at byte
    // 100.
    text += std::string(100 - text.size() - 1, 'p') + "\n";
    text += "*BEGIN GRAPHICS VERSION=1\n";
    // The begin line ends at 126; 123 letters and a newline put the end line at 250. The length is
    // then 250 - 100 + 13 for the end line's text + 1 for its newline = 164.
    text += std::string(250 - text.size() - 1, 'd') + "\n";
    text += "*END GRAPHICS\nGraphic Obj End: 1\n";
    ObjectDoc doc(text);
    ASSERT_EQ(doc.index(), 1);
    ASSERT_EQ(doc.count(), 1);
    EXPECT_EQ(doc.entry(0).graphicsOffset, 100);
    EXPECT_EQ(doc.entry(0).graphicsLength, 164);
}

// The planes A, B and C serve as identities: entry i must have plane i + 1, which shows that
// growth kept both order and contents.
std::string threeObjects() {
    std::string text;
    for (const char *plane : {"A", "B", "C"})
        text += std::string("Graphic Obj Start: 1\nObject Type: Graphics\nObject Plane: ") + plane +
                "\n" + kGraphics + "Graphic Obj End: 1\n";
    return text;
}

// The first entry is allocated, every later one grows the array by one.
TEST(ObjectIndex, GrowsOneEntryAtATime) {
    ObjectDoc doc(threeObjects());
    {
        AllocatorSpy spy(doc.env);
        ASSERT_EQ(doc.index(), 1);
        // One allocation and two reallocations, with no other request by the index in between.
        EXPECT_EQ(spy.operations, "arr");
    }
    int64_t size = 0;
    ASSERT_TRUE(doc.env.isLive(doc.document->objects.entries, &size));
    // The live block is exactly three entries long, with no spare capacity.
    EXPECT_EQ(size, 3 * static_cast<int64_t>(sizeof(zq::GraphicObjectEntry)));
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(doc.entry(i).plane, i + 1);
}

// A failed growth stops the index with what it had; the document frees it.
TEST(ObjectIndex, GrowthFailureKeepsEarlierEntries) {
    for (int64_t failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE("failing request " + std::to_string(failing));
        ObjectDoc doc(threeObjects());
        // Taken after the document is created, so that requests made by then do not count. The
        // index makes one request per entry, so failing = 2 refuses the growth for the second and
        // leaves one entry.
        const int64_t before = doc.env.stats().calls;
        doc.env.failAllocation(before + failing);
        EXPECT_EQ(doc.index(), 0);
        ASSERT_EQ(doc.count(), failing - 1);
        for (int32_t i = 0; i < doc.count(); ++i) EXPECT_EQ(doc.entry(i).plane, i + 1);
        if (failing == 1) {
            // With the very first request refused there is no array at all, and the pointer must
            // stay null for the document's own cleanup.
            EXPECT_EQ(doc.document->objects.entries, nullptr);
        }
        // Destroyed here by hand so that the environment can still be asked for leaked blocks.
        doc.destroy();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
    }
}

}  // namespace
