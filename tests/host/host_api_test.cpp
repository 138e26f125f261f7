// The public C++ API's own promises: one numbering (sheet order) for every
// record and the way back to the document's, the grid of a sheet, and
// results and pulls that refuse the wrong access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/harness.h"
#include "zqread/host.h"

namespace {

zqhost::Reader reader() { return zqhost::Reader(zqtest::moduleTable()); }

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Title row 3 and title column C; each cell's text is its own address in the
// document; an object anchored at A1:D4 and a format-only cell at C2.
TEST(HostApi, EveryRecordIsInSheetOrder) {
    auto document = reader().openBytes(zqtest::fixture("host_sheet_order.zqs"), "order");
    ASSERT_TRUE(document.ok()) << document.error().message;
    auto opened = document.value()->openSheet(0);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    zqhost::Sheet &sheet = *opened.value();
    const zqhost::Grid grid = sheet.readGrid();
    EXPECT_TRUE(grid.errors.empty());
    EXPECT_EQ(grid.titleRows, 1);
    EXPECT_EQ(grid.titleColumns, 1);

    // The title row and column come first.
    EXPECT_EQ(grid.text(1, 1), "c3");
    EXPECT_EQ(grid.text(1, 2), "a3");
    EXPECT_EQ(grid.text(2, 1), "c1");
    EXPECT_EQ(grid.text(2, 2), "a1");
    EXPECT_EQ(grid.text(5, 4), "d5");
    EXPECT_EQ(grid.text(4, 4), "");
    // Every cell finds its document address again.
    for (const auto &placed : grid.cells) {
        const zqhost::Cell &cell = placed.second;
        if (!cell.text) continue;
        EXPECT_EQ(lower(zqhost::cellAddress(sheet.documentColumn(cell.column),
                                            sheet.documentRow(cell.row))),
                  *cell.text);
    }

    // The format-only cell at C2 and the object's anchors use the same numbering.
    const zqhost::Cell *band = grid.cell(3, 1);
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->formatOnly());
    EXPECT_EQ(zqhost::cellAddress(sheet.documentColumn(band->column), sheet.documentRow(band->row)),
              "C2");
    ASSERT_EQ(grid.objects.size(), 1u);
    const zqhost::GraphicObject &object = grid.objects[0];
    EXPECT_EQ(zqhost::cellAddress(object.fromColumn, object.fromRow), "B2");
    EXPECT_EQ(zqhost::cellAddress(object.toColumn, object.toRow), "D4");
    EXPECT_EQ(object.bytes, "*BEGIN GRAPHICS VERSION=1 logo\nline 0,0 64,32\n*END GRAPHICS\n");

    // Sheet order to the document's, over the grid and beyond it (a number below
    // 1 moves down by the title count, so sheet row 0 is document row -1).
    const int32_t documentRows[] = {-1, 3, 1, 2, 4, 5, 6};
    const int32_t documentColumns[] = {-1, 3, 1, 2, 4, 5};
    for (int32_t n = 0; n < 7; ++n) EXPECT_EQ(sheet.documentRow(n), documentRows[n]) << n;
    for (int32_t n = 0; n < 6; ++n) EXPECT_EQ(sheet.documentColumn(n), documentColumns[n]) << n;
    EXPECT_TRUE(sheet.next().atEnd());
}

TEST(HostApi, GridOfTheBasicFixture) {
    auto document = reader().open(zqtest::fixturePath("tool_basic.zqs"));
    ASSERT_TRUE(document.ok()) << document.error().message;
    auto sheet = document.value()->openSheet(0);
    ASSERT_TRUE(sheet.ok());
    const zqhost::Grid grid = sheet.value()->readGrid();
    EXPECT_EQ(grid.info.name, "Ledger");
    ASSERT_TRUE(grid.header.has_value());
    EXPECT_EQ(grid.header->lastRow, 6);
    EXPECT_EQ(grid.titleRows, 1);
    EXPECT_EQ(grid.text(1, 1), "Item");
    EXPECT_EQ(grid.text(2, 1), "Ledger for March");
    EXPECT_EQ(grid.text(3, 2), "$-12.50");
    EXPECT_TRUE(grid.rowHidden(4));
    EXPECT_TRUE(grid.columnHidden(4));
    EXPECT_FALSE(grid.rowHidden(3));
    EXPECT_EQ(grid.rowHeights.at(1), 396);
    EXPECT_EQ(grid.columnWidths.at(2), 1440);
    ASSERT_NE(grid.cell(6, 3), nullptr);
    EXPECT_TRUE(grid.cell(6, 3)->formatOnly());
    EXPECT_EQ(grid.usedRows, 6);
    EXPECT_EQ(grid.textRows, 5);
    EXPECT_EQ(grid.cell(7, 1), nullptr);
}

TEST(HostApi, ErrorsInTheMiddleOfASheetStayInItsGrid) {
    auto document = reader().open(zqtest::fixturePath("tool_cell_outside_grid.zqs"));
    ASSERT_TRUE(document.ok());
    auto sheet = document.value()->openSheet(0);
    ASSERT_TRUE(sheet.ok());
    const zqhost::Grid grid = sheet.value()->readGrid();
    ASSERT_EQ(grid.errors.size(), 1u);
    EXPECT_EQ(grid.errors[0].kind, zqhost::ErrorKind::BadCellAddress);
    EXPECT_EQ(grid.cells.size(), 1u);
}

TEST(HostApi, WrongAccessIsRefused) {
    auto failed = reader().openBytes("not a document", "text");
    ASSERT_FALSE(failed.ok());
    EXPECT_THROW(failed.value(), zqhost::BadResultAccess);
    EXPECT_THROW(*failed, zqhost::BadResultAccess);

    auto document = reader().openBytes(zqtest::fixture("tool_basic.zqs"), "basic");
    ASSERT_TRUE(document.ok());
    EXPECT_THROW(document.error(), zqhost::BadResultAccess);
    auto sheet = document.value()->openSheet(0);
    ASSERT_TRUE(sheet.ok());
    const zqhost::Pull first = sheet.value()->next();
    ASSERT_TRUE(first.isRecord());
    EXPECT_THROW(first.error(), zqhost::BadResultAccess);
    EXPECT_THROW(first.record().cell(), std::bad_variant_access);
    sheet.value()->readGrid();
    const zqhost::Pull end = sheet.value()->next();
    ASSERT_TRUE(end.atEnd());
    EXPECT_THROW(end.record(), zqhost::BadResultAccess);
}

}  // namespace

TEST(HostApi, LetterCaseFoldsOverAllOfUnicode) {
    struct FoldCase {
        const char *text;
        const char *folded;
    };
    const FoldCase cases[] = {
        {"Orders", "orders"},
        {"\xC3\x96rd\xC3\xA9rs", "\xC3\xB6rd\xC3\xA9rs"},                  // Ördérs
        {"\xD6rd\xE9rs", "\xC3\xB6rd\xC3\xA9rs"},                          // the same in Latin-1
        {"Stra\xC3\x9F" "e", "strasse"},                                   // full folding: ß
        {"\xCE\xA3\xCE\x8E", "\xCF\x83\xCF\x8D"},                          // ΣΎ
        {"\xCF\x82", "\xCF\x83"},                                          // final sigma
        {"\xD0\x81", "\xD1\x91"},                                          // Ё
        {"\xE1\xBA\x9E", "ss"},                                            // capital sharp s
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                          // Deseret, above the BMP
        {"A\xC3", "a\xC3\xA3"},  // not UTF-8: Latin-1 A and Ã
        {"", ""},
    };
    for (const FoldCase &c : cases) EXPECT_EQ(zqhost::foldCase(c.text), c.folded) << c.text;
}

TEST(HostApi, EveryErrorKindHasANameAndASummary) {
    std::vector<std::string> names;
    for (zqhost::ErrorKind kind : zqhost::kErrorKinds) {
        names.push_back(zqhost::errorKindName(kind));
        EXPECT_NE(names.back(), "unknown");
        EXPECT_STRNE(zqhost::errorKindSummary(kind), "An error of a kind not known.");
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(zqhost::ErrorKind::Crashed) + 1);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}
