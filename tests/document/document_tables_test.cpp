// Colour maps and the typeface table as the scan reads them, and the lookups
// by number that the cell decoders make.
#include "document/document_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cells/table_lookups.h"
#include "internal.h"
#include "support/document_text.h"
#include "support/harness.h"

namespace {

using zqtest::documentOf;
using zqtest::rgb;

const std::string kView = "View Start, Name:  One: Top A1";

TEST(ColourMaps, FromTheFixture) {
    zqtest::Doc doc(zqtest::fixture("document_colours_and_faces.zqs"));
    ASSERT_EQ(doc.open(), 1);
    const DocumentContext *d = doc.document;
    ASSERT_EQ(d->colourMaps.count, 2);
    EXPECT_EQ(d->colourMaps.maps[0].count, 3);
    EXPECT_EQ(d->colourMaps.maps[1].count, 1);
    EXPECT_EQ(zq::colourNumber(d, 0), rgb(255, 0, 0));
    EXPECT_EQ(zq::colourNumber(d, 1), rgb(191, 191, 191));
    EXPECT_EQ(zq::colourNumber(d, 2), rgb(0, 155, 155));
    // Colour numbers name entries of the first map only.
    EXPECT_EQ(zq::colourNumber(d, 3), 0);
    EXPECT_EQ(doc.info.sheetCount, 1);
}

struct ColourLineCase {
    const char *line;
    int32_t colour;
};

TEST(ColourMaps, ColourLines) {
    const std::vector<ColourLineCase> cases = {
        // One word and seven numbers: the inks are the third to sixth.
        {"Red 1 2 0 255 255 0 9", rgb(255, 0, 0)},
        // Two words and six numbers: the second to fifth.
        {"Light Grey 5 0 0 0 64 3", rgb(191, 191, 191)},
        {"Cyan 1 2 200 0 0 100 0", rgb(0, 155, 155)},
        {"White 1 2 0 0 0 0 0", rgb(255, 255, 255)},
        {"Tabs\t1\t2\t0\t0\t255\t0\t0", rgb(255, 255, 0)},
        {"  Indented   1   2 0   255 0 0 0", rgb(255, 0, 255)},
        // Another count from the first form: the second to fifth as well.
        {"Five 9 10 20 30 40", rgb(205, 195, 185)},
        {"Six 9 10 20 30 40 50", rgb(205, 195, 185)},
        // Below 0 is 0; above 255 keeps its low byte.
        {"Over 1 2 300 0 0 0 0", rgb(0, 255, 255)},
        {"Bright 1 2 0 0 0 -100 0", rgb(99, 99, 99)},
        // Numbers stop at the first text that is none.
        {"Cut 1 0 0 255 0 x 0", rgb(255, 255, 0)},
        {"Big 1 2 0 0 0 99999999999 0", rgb(0, 0, 0)},
    };
    for (const ColourLineCase &c : cases) {
        SCOPED_TRACE(c.line);
        zqtest::Doc doc(documentOf({"COLORMAP", c.line, "END COLORMAP", kView}));
        ASSERT_EQ(doc.open(), 1);
        ASSERT_EQ(doc.document->colourMaps.count, 1);
        ASSERT_EQ(doc.document->colourMaps.maps[0].count, 1);
        EXPECT_EQ(zq::colourNumber(doc.document, 0), c.colour);
        EXPECT_EQ(doc.info.sheetCount, 1);
    }
}

// A line with fewer numbers than its layout needs takes the missing ones from
// the lines before it in the same map; a new map starts from zeros.
TEST(ColourMaps, MissingNumbersComeFromEarlierLines) {
    zqtest::Doc doc(documentOf({"COLORMAP", "Full 1 2 10 20 30 40 0", "Short 7", "END COLORMAP",
                                "COLORMAP", "Short 7", "END COLORMAP"}));
    ASSERT_EQ(doc.open(), 1);
    // Numbers in hand for "Short 7": 7 2 10 20 30 40 0, inks the second to fifth.
    EXPECT_EQ(zq::colourNumber(doc.document, 1), rgb(223, 215, 205));
    const uint8_t *fresh = doc.document->colourMaps.maps[1].entries[0];
    EXPECT_EQ(fresh[0], 255);
    EXPECT_EQ(fresh[1], 255);
    EXPECT_EQ(fresh[2], 255);
}

TEST(ColourMaps, SectionBounds) {
    // The end line in lower case ends the map; a line that only shares its
    // first words does not, and counts as an entry.
    {
        SCOPED_TRACE("end lines");
        zqtest::Doc doc(
            documentOf({"COLORMAP", "Red 1 2 0 255 255 0 9", "END COLORS", "end colormap", kView}));
        ASSERT_EQ(doc.open(), 1);
        EXPECT_EQ(doc.document->colourMaps.maps[0].count, 2);
        EXPECT_EQ(doc.info.sheetCount, 1);
    }
    {
        SCOPED_TRACE("empty map");
        zqtest::Doc doc(documentOf({"COLORMAP", "END COLORMAP", "COLORMAP", "Red 1 2 0 255 255 0 9",
                                    "END COLORMAP", kView}));
        ASSERT_EQ(doc.open(), 1);
        ASSERT_EQ(doc.document->colourMaps.count, 2);
        EXPECT_EQ(doc.document->colourMaps.maps[0].count, 0);
        EXPECT_EQ(zq::colourNumber(doc.document, 0), 0);
    }
    {
        // The end of the stream ends a map normally.
        SCOPED_TRACE("end of stream");
        zqtest::Doc doc(documentOf({kView, "COLORMAP", "Red 1 2 0 255 255 0 9"}));
        EXPECT_EQ(doc.open(), 1);
        ASSERT_EQ(doc.document->colourMaps.count, 1);
        EXPECT_EQ(doc.document->colourMaps.maps[0].count, 1);
    }
    {
        // 260 entries fill a map: the next line is consumed with it, the ones
        // after go back to the scan.
        SCOPED_TRACE("full map");
        std::vector<std::string> lines = {"COLORMAP"};
        for (int i = 0; i < 260; ++i) lines.push_back("C" + std::to_string(i) + " 1 2 0 0 0 0 0");
        lines.push_back("View Start, Name:  Eaten: x");
        lines.push_back("View Start, Name:  Kept: x");
        lines.push_back("END COLORMAP");
        zqtest::Doc doc(documentOf(lines));
        ASSERT_EQ(doc.open(), 1);
        EXPECT_EQ(doc.document->colourMaps.maps[0].count, 260);
        EXPECT_EQ(zq::colourNumber(doc.document, 259), rgb(255, 255, 255));
        EXPECT_EQ(zq::colourNumber(doc.document, 260), 0);
        ASSERT_EQ(doc.info.sheetCount, 1);
        EXPECT_EQ(doc.sheetName(0), "Kept");
    }
}

TEST(ColourMaps, NumbersOutsideTheMap) {
    zqtest::Doc none(documentOf({kView}));
    ASSERT_EQ(none.open(), 1);
    for (int32_t n : {0, 1, -1, 259, 260}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(zq::colourNumber(none.document, n), 0);
    }
    zqtest::Doc one(documentOf({"COLORMAP", "Red 1 2 0 255 255 0 9", "END COLORMAP", kView}));
    ASSERT_EQ(one.open(), 1);
    for (int32_t n : {-1, 1, 259, 260, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(zq::colourNumber(one.document, n), 0);
    }
}

TEST(Typefaces, FromTheFixture) {
    zqtest::Doc doc(zqtest::fixture("document_colours_and_faces.zqs"));
    ASSERT_EQ(doc.open(), 1);
    const DocumentContext *d = doc.document;
    ASSERT_EQ(d->typefaces.count, 4);
    EXPECT_STREQ(zq::typefaceName(d, 0), "Arial");
    EXPECT_STREQ(zq::typefaceName(d, 1), "WingDings");
    EXPECT_STREQ(zq::typefaceName(d, 2), "Morewingbats Extra");
    EXPECT_STREQ(zq::typefaceName(d, 3),
                 "A face name that is much longer than thirty-one characters");
    EXPECT_EQ(zq::typefaceName(d, 4), nullptr);
    EXPECT_EQ(zq::typefaceName(d, -1), nullptr);
    EXPECT_EQ(zq::typefaceName(d, 255), nullptr);
    EXPECT_STREQ(d->defaultFont.face, "Arial");
    EXPECT_EQ(d->defaultFont.familyFlags, 0x1200);
}

struct TableCase {
    const char *name;
    std::vector<std::string> lines;
    int32_t result;
    std::vector<std::string> faces;  // the table after the scan
    const char *defaultFace;
};

TEST(Typefaces, Tables) {
    const std::string longFace(40, 'F');
    const std::vector<TableCase> cases = {
        {"end line in lower case",
         {"TYPEFACE TABLE", "Arial", "end typeface table", kView},
         1,
         {"Arial"},
         "Arial"},
        {"symbol face in any case",
         {"TYPEFACE TABLE", "mOREWINGBATS", "END TYPEFACE TABLE"},
         1,
         {"WingDings"},
         "WingDings"},
        {"empty table keeps the default face",
         {"TYPEFACE TABLE", "END TYPEFACE TABLE"},
         1,
         {},
         "Times"},
        {"later table replaces from entry 0",
         {"TYPEFACE TABLE", "Arial", "Courier", "Helvetica", "END TYPEFACE TABLE", "TYPEFACE TABLE",
          "Gill Sans", "END TYPEFACE TABLE"},
         1,
         {"Gill Sans"},
         "Gill Sans"},
        {"later empty table",
         {"TYPEFACE TABLE", "Arial", "END TYPEFACE TABLE", "TYPEFACE TABLE", "END TYPEFACE TABLE"},
         1,
         {},
         "Arial"},
        {"face longer than the font's field",
         {"TYPEFACE TABLE", longFace, "END TYPEFACE TABLE"},
         1,
         {longFace},
         "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        // The end of the stream inside the table fails the open; the names
        // read so far are stored and counted.
        {"end of stream inside",
         {kView, "TYPEFACE TABLE", "Arial", "Courier"},
         0,
         {"Arial", "Courier"},
         "Arial"},
        {"end of stream right behind the opening line", {kView, "TYPEFACE TABLE"}, 0, {""}, ""},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.name);
        zqtest::Doc doc(documentOf(c.lines));
        EXPECT_EQ(doc.open(), c.result);
        const DocumentContext *d = doc.document;
        ASSERT_EQ(d->typefaces.count, static_cast<int32_t>(c.faces.size()));
        for (size_t i = 0; i < c.faces.size(); ++i)
            EXPECT_STREQ(zq::typefaceName(d, static_cast<int32_t>(i)), c.faces[i].c_str());
        EXPECT_EQ(zq::typefaceName(d, static_cast<int32_t>(c.faces.size())), nullptr);
        EXPECT_STREQ(d->defaultFont.face, c.defaultFace);
        doc.close();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
    }
}

// 255 names fill the table: the next line is consumed with it, the ones
// after go back to the scan.
TEST(Typefaces, FullTable) {
    std::vector<std::string> lines = {"TYPEFACE TABLE"};
    for (int i = 0; i < 255; ++i) lines.push_back("Face " + std::to_string(i));
    lines.push_back("View Start, Name:  Eaten: x");
    lines.push_back("View Start, Name:  Kept: x");
    lines.push_back("END TYPEFACE TABLE");
    zqtest::Doc doc(documentOf(lines));
    ASSERT_EQ(doc.open(), 1);
    ASSERT_EQ(doc.document->typefaces.count, 255);
    EXPECT_STREQ(zq::typefaceName(doc.document, 254), "Face 254");
    EXPECT_EQ(zq::typefaceName(doc.document, 255), nullptr);
    ASSERT_EQ(doc.info.sheetCount, 1);
    EXPECT_EQ(doc.sheetName(0), "Kept");
}

struct FaceCase {
    std::string name;
    std::string face;
};

TEST(Typefaces, SetFontFace) {
    const std::vector<FaceCase> cases = {
        {"", ""},
        {"Arial", "Arial"},
        {std::string(31, 'a'), std::string(31, 'a')},
        {std::string(32, 'b'), std::string(31, 'b')},
        {std::string(90, 'c'), std::string(31, 'c')},
    };
    for (const FaceCase &c : cases) {
        SCOPED_TRACE(c.name);
        FontSpec font;
        std::memset(&font, 0x5A, sizeof(font));
        zq::setFontFace(&font, c.name.c_str());
        EXPECT_EQ(std::string(font.face), c.face);
        // Behind the name the field is cleared; nothing after it is touched.
        for (size_t i = c.face.size(); i < sizeof(font.face); ++i) EXPECT_EQ(font.face[i], 0);
        EXPECT_EQ(font.size, 0x5A5A5A5A);
        EXPECT_EQ(font.bold, 0x5A);
    }
}

}  // namespace
