// What the scan keeps for the sheet views besides the sheet list: the grid
// size, the page symbols, the first "Row List " line, the document defaults
// and the offset of each sheet's first cell line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "support/document_text.h"
#include "support/harness.h"

namespace {

using zqtest::documentOf;
using zqtest::lineOffset;

const std::string kView = "View Start, Name:  One: Top A1";

TEST(HeaderValues, FromTheFixture) {
    const std::string text = zqtest::fixture("document_three_sheets.zqs");
    zqtest::Doc doc(text);
    ASSERT_EQ(doc.open(), 1);
    const DocumentContext &d = *doc.document;
    EXPECT_EQ(d.lastColumn, 256);
    EXPECT_EQ(d.lastRow, 8192);
    EXPECT_EQ(d.defaultFont.size, 12);
    EXPECT_EQ(d.symbolsOption, 3);
    EXPECT_EQ(d.defaultTextFlags, 0x0482);
    EXPECT_EQ(d.defaultNumberFlags, 0x8A);
    EXPECT_EQ(d.rowLists.firstOffset, lineOffset(text, "Row List A 1 | 4"));
    ASSERT_EQ(d.sheetStarts.count, 4);
    EXPECT_EQ(d.sheetStarts.offsets[0], 0);
    EXPECT_EQ(d.sheetStarts.offsets[1], lineOffset(text, "(G|||) A1 10"));
    EXPECT_EQ(d.sheetStarts.offsets[2], lineOffset(text, "(G|||) B!A1 20"));
    EXPECT_EQ(d.sheetStarts.offsets[3], lineOffset(text, "(G|||) C!A1 30"));
    // Nothing after "Headers and Footers End" is dispatched.
    EXPECT_EQ(d.colourMaps.count, 0);
    EXPECT_EQ(d.colourMaps.maps, nullptr);
}

TEST(HeaderValues, DefaultsWithoutTables) {
    zqtest::Doc doc(documentOf({kView}));
    ASSERT_EQ(doc.open(), 1);
    const DocumentContext &d = *doc.document;
    EXPECT_EQ(d.defaultFormatType, zq::FORMAT_GENERAL);
    EXPECT_EQ(d.defaultPrecision, 10);
    EXPECT_EQ(d.defaultDateForm, 0);
    EXPECT_EQ(d.defaultTextFlags, 0x0082);
    EXPECT_EQ(d.defaultNumberFlags, 0x82);
    EXPECT_EQ(d.defaultBackColour, 0xFFFFFF);
    EXPECT_EQ(d.defaultTextColour, 0);
    EXPECT_EQ(d.symbolsOption, 0);
    FontSpec expected{};
    std::strcpy(expected.face, "Times");
    expected.familyFlags = 0x1200;
    EXPECT_EQ(std::memcmp(&d.defaultFont, &expected, sizeof(FontSpec)), 0);
    EXPECT_EQ(d.rowLists.firstOffset, 0);
    EXPECT_EQ(d.sheetStarts.offsets, nullptr);
    EXPECT_EQ(d.sheetStarts.count, 0);
}

struct GridCase {
    const char *line;
    int32_t column;
    int32_t row;
};

TEST(HeaderValues, GridSize) {
    const std::vector<GridCase> cases = {
        {"Bottom right corner : IV8192", 256, 8192},
        {"Bottom right corner IV8192", 256, 8192},  // no ":": right behind the keyword
        {"bottom right corner : B12", 2, 12},
        {"Bottom right corner x : C5", 3, 5},     // the first ":" anywhere
        {"Bottom right corner : ABC12", -1, 12},  // three letters
        {"Bottom right corner : 12", -1, 12},
        {"Bottom right corner : B", 2, -1},
        {"Bottom right corner :", -1, -1},
        {"Bottom right corner ", -1, -1},
    };
    for (const GridCase &c : cases) {
        SCOPED_TRACE(c.line);
        zqtest::Doc doc(documentOf({kView, c.line}));
        ASSERT_EQ(doc.open(), 1);
        EXPECT_EQ(doc.document->lastColumn, c.column);
        EXPECT_EQ(doc.document->lastRow, c.row);
    }
}

struct SymbolsCase {
    const char *line;
    int32_t fontSize;
    int32_t option;
    uint16_t textFlags;
    uint8_t numberFlags;
};

TEST(HeaderValues, PageSymbols) {
    // The numbers begin behind the line's first 16 characters.
    const std::vector<SymbolsCase> cases = {
        {"Symbols PageSet 0 0 0 0 0 12 0 5 1 2", 12, 5, 0x0482, 0x8A},
        {"Symbols PageSet 0 0 0 0 0 12 0 5 2 3", 12, 5, 0x008A, 0x86},
        {"Symbols PageSet 0 0 0 0 0 12 0 5 3 1", 12, 5, 0x0086, 0x82},
        {"Symbols PageSet 0 0 0 0 0 12 0 5 4 4", 12, 5, 0x0082, 0x82},
        {"Symbols PageSet 0 0 0 0 0 12 0 5 0 -2", 12, 5, 0x0082, 0x82},
        {"symbols pageset 1 2 3 4 5 10 7 8 1 2", 10, 8, 0x0482, 0x8A},
        // The "%i" notation: hexadecimal after 0x, octal after a leading 0.
        {"Symbols PageSet 0 0 0 0 0 0xC 0 010 0x1 02", 12, 8, 0x0482, 0x8A},
        {"Symbols PageSet 0 0 0 0 0 -9 0 +4 1 2", -9, 4, 0x0482, 0x8A},
        {"Symbols PageSet\t0\t0\t0\t0\t0\t14\t0\t6\t3\t3", 14, 6, 0x0086, 0x86},
        // Characters before position 16 are not read as numbers.
        {"Symbols 9 9 9 9 0 0 0 0 0 11 0 7 1 2", 11, 7, 0x0482, 0x8A},
        // A line that stops early sets what it reaches and leaves the rest.
        {"Symbols PageSet 0 0 0 0 0 14", 14, 0, 0x0082, 0x82},
        {"Symbols PageSet 0 0 0 0 0 14 0 6 3", 14, 6, 0x0086, 0x82},
        {"Symbols PageSet 0 0 0 0 0 x 0 6 3 3", 0, 0, 0x0082, 0x82},
        {"Symbols PageSet 0 0 0 0", 0, 0, 0x0082, 0x82},
        {"Symbols 1 2", 0, 0, 0x0082, 0x82},
        {"Symbols ", 0, 0, 0x0082, 0x82},
    };
    for (const SymbolsCase &c : cases) {
        SCOPED_TRACE(c.line);
        zqtest::Doc doc(documentOf({kView, c.line}));
        ASSERT_EQ(doc.open(), 1);
        EXPECT_EQ(doc.document->defaultFont.size, c.fontSize);
        EXPECT_EQ(doc.document->symbolsOption, c.option);
        EXPECT_EQ(doc.document->defaultTextFlags, c.textFlags);
        EXPECT_EQ(doc.document->defaultNumberFlags, c.numberFlags);
    }
}

TEST(HeaderValues, FirstRowList) {
    const std::vector<std::string> lines = {kView, "Row List A 1 | 4", "row list B 2 | 4"};
    const std::string text = documentOf(lines);
    zqtest::Doc doc(text);
    ASSERT_EQ(doc.open(), 1);
    EXPECT_EQ(doc.document->rowLists.firstOffset, lineOffset(text, "Row List A 1 | 4"));
}

struct StartsCase {
    const char *name;
    std::vector<std::string> cellLines;  // after "Headers and Footers End"
    int expected[4];                     // by sheet, the index of the line; -1 for 0
};

TEST(HeaderValues, SheetStartTable) {
    const std::vector<StartsCase> cases = {
        {"one run per sheet",
         {"(G|||) A1 1", "(G|||) A2 2", "(G|||) B!A1 3", "(G|||) B!A2 4", "(G|||) C!A1 5"},
         {-1, 0, 2, 4}},
        // A sheet that comes back keeps the first line of its last run.
        {"sheet 1 in two runs", {"(G|||) A1 1", "(G|||) B!A1 2", "(G|||) A!A2 3"}, {-1, 2, 1, -1}},
        {"sheets without cell lines", {"(G|||) C!A1 1"}, {-1, -1, -1, 0}},
        {"no cell lines", {}, {-1, -1, -1, -1}},
        // Lines that are no cell lines belong to the run they stand in.
        {"other lines inside a run",
         {"(G|||) B!A1 'one", "  continued", "", "(G|||) B!A2 2", "(G|||) C!A1 3"},
         {-1, -1, 0, 4}},
        {"other line first", {"Row List A 1", "(G|||) B!A1 1"}, {-1, -1, 1, -1}},
        // P and I lines are cell lines; without a "!" in the address, sheet 1.
        {"P and I lines", {"(G|||) B!A1 1", "P 5", "(G|||) C!A1 1", "I x"}, {-1, 3, 0, 2}},
        {"! in the value", {"(G|||) B!A1 1", "(G|||) A3 'Hi!'"}, {-1, 1, 0, -1}},
        {"blanks before the address", {"(G|||)    C!A1 1"}, {-1, -1, -1, 0}},
        {"explicit prefix of sheet 1", {"(G|||) B!A1 1", "(G|||) A!B2 1"}, {-1, 1, 0, -1}},
        {"no closing parenthesis", {"(G|||) B!A1 1", "(G B!A2 1"}, {-1, 1, 0, -1}},
        // A section keyword after the table is read as a line like any other.
        {"keyword lines",
         {"COLORMAP", "(G|||) B!A1 1", "View Start, Name:  Late: x"},
         {-1, -1, 1, -1}},
    };
    for (const StartsCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {kView, "View Start, Name:  Two: Top A1",
                                          "View Start, Name:  Three: Top A1",
                                          "Headers and Footers End"};
        lines.insert(lines.end(), c.cellLines.begin(), c.cellLines.end());
        const std::string text = documentOf(lines);
        zqtest::Doc doc(text);
        ASSERT_EQ(doc.open(), 1);
        ASSERT_EQ(doc.info.sheetCount, 3);
        ASSERT_EQ(doc.document->sheetStarts.count, 4);
        for (int sheet = 0; sheet < 4; ++sheet) {
            SCOPED_TRACE(sheet);
            const int index = c.expected[sheet];
            const int32_t offset = index < 0 ? 0 : lineOffset(text, c.cellLines[index]);
            EXPECT_EQ(doc.document->sheetStarts.offsets[sheet], offset);
        }
        EXPECT_EQ(doc.document->colourMaps.count, 0);
    }
}

}  // namespace
