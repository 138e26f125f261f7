// Cells read end to end through the module's table: every cell record of a
// multi-sheet document, an address outside the grid, the document defaults of
// the attribute table, and allocation failures while the cells are pulled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Readers/zqread/internal.h"
#include "support/cells_records.h"
#include "support/harness.h"

namespace {

using cellstest::Cell;

constexpr int32_t kRed = 0x0000FF;
constexpr int32_t kWhite = 0xFFFFFF;

struct Expected {
    int32_t column, row;
    bool hasText;
    const char *text;
    int32_t textLength;
    int32_t shadingId;
    uint8_t leftBorderStyle;  // 0: no borders
};

void expectCells(const std::vector<Cell> &cells, const std::vector<Expected> &expected) {
    ASSERT_EQ(cells.size(), expected.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell &cell = cells[i];
        const Expected &want = expected[i];
        SCOPED_TRACE("cell record " + std::to_string(i) + " at (" + std::to_string(want.column) +
                     "," + std::to_string(want.row) + ")");
        EXPECT_EQ(cell.column, want.column);
        EXPECT_EQ(cell.row, want.row);
        EXPECT_EQ(cell.hasText, want.hasText);
        if (want.hasText) {
            EXPECT_EQ(cell.text, want.text);
        }
        EXPECT_EQ(cell.textLength, want.textLength);
        EXPECT_EQ(cell.shadingId, want.shadingId);
        EXPECT_EQ(cell.hasBorders != 0, want.leftBorderStyle != 0);
        if (want.leftBorderStyle != 0) {
            EXPECT_EQ(cell.leftBorderStyle, want.leftBorderStyle);
        }
    }
}

struct OpenDoc : zqtest::Doc {
    explicit OpenDoc(const char *fixture) : zqtest::Doc(zqtest::fixture(fixture)) {}
};

// Sheet Alpha has rows 7 and 8 and column F hidden, title row 5 and title
// column C; its cells come back renumbered with the titles first, and its
// format-only cells at their own grid positions.
const std::vector<Expected> kAlphaCells = {
    // cell lines: A1, P-prefixed B2, C5, D1 (empty but shaded),
    // A3 (two lines), A7 (hidden row), F1 (hidden column), E6
    {2, 2, true, "3.14", 5, 0, 0},
    {3, 3, true, "Hello", 6, 0, 0},
    {1, 1, true, "42.00", 6, 0, 0},
    {4, 2, true, "", 1, 1, 0},
    {2, 4, true, "first partsecond part", 22, 0, 0},
    {2, 7, false, nullptr, 0, 0, 0},
    {6, 2, false, nullptr, 0, 0, 0},
    {5, 6, true, "-1234.50", 9, 0, 0},
    // format-only: C2 (B2 had a line), B3 (its line was empty),
    // B7; D4 names an attribute line that was not kept
    {3, 2, false, nullptr, 0, 2, 0},
    {2, 3, false, nullptr, 0, 0, 7},
    {2, 7, false, nullptr, 0, 3, 0},
};

TEST(CellsDocument, FirstSheetWithTitlesHiddenCellsAndFormatOnlyCells) {
    OpenDoc doc("cells_three_sheets.zqs");
    ASSERT_EQ(doc.open(), 1);
    ASSERT_EQ(doc.info.sheetCount, 3);
    zqhost::SheetCallback callback;
    const std::vector<zqtest::Pulled> records = doc.readSheet(0, callback);
    const std::vector<Cell> cells = cellstest::cellsOf(records);

    expectCells(cells, kAlphaCells);
    ASSERT_EQ(cells.size(), 11u);

    // Fonts, flags and colours of the cell lines; the face comes from the
    // typeface table, the size from the table's first line.
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("cell record " + std::to_string(i));
        EXPECT_EQ(cells[i].fontChanged, 1);
        EXPECT_EQ(cells[i].fontSize, 10);
        EXPECT_EQ(cells[i].backColour, kWhite);
    }
    EXPECT_EQ(cells[0].face, "Arial");
    EXPECT_EQ(cells[0].cellFlags, 0x0082);
    EXPECT_EQ(cells[1].cellFlags, 0x0082);
    EXPECT_EQ(cells[2].cellFlags, 0x0482);
    EXPECT_EQ(cells[2].bold, 1);
    EXPECT_EQ(cells[0].bold, 0);
    EXPECT_EQ(cells[6].textColour, kRed);  // hidden, but with its colours
    EXPECT_EQ(cells[7].face, "Courier");
    EXPECT_EQ(cells[9].leftBorderColour, kRed);
    for (size_t i = 8; i < cells.size(); ++i) {
        SCOPED_TRACE("format-only record " + std::to_string(i));
        EXPECT_EQ(cells[i].fontChanged, 0);
        EXPECT_EQ(cells[i].cellFlags, 0);
    }

    // One registration per shaded cell, in the order of the records.
    ASSERT_EQ(callback.shadings().size(), 3u);
    for (const ShadingSpec &shading : callback.shadings()) {
        EXPECT_EQ(shading.pattern, 0);
        EXPECT_EQ(shading.percent, 15);
        EXPECT_EQ(shading.foreground, 0);
        EXPECT_EQ(shading.background, kWhite);
    }
    // One host block per shown cell, of the text's size with its NUL.
    const std::vector<size_t> sizes = {5, 6, 6, 1, 22, 9};
    ASSERT_EQ(callback.textBlockCount(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(callback.textBlockSize(i), sizes[i]);
    EXPECT_EQ(doc.env.errorCode(), 0);
}

TEST(CellsDocument, LaterSheetsReadTheirOwnCellLines) {
    OpenDoc doc("cells_three_sheets.zqs");
    ASSERT_EQ(doc.open(), 1);
    {
        SCOPED_TRACE("Beta: ends at the first line of the third sheet");
        zqhost::SheetCallback callback;
        const std::vector<Cell> cells = cellstest::cellsOf(doc.readSheet(1, callback));
        expectCells(cells, {
                               {1, 1, true, "10.00", 6, 0, 0},
                               {2, 1, true, "20.00", 6, 0, 0},
                               {1, 2, false, nullptr, 0, 0, 7},
                           });
        EXPECT_TRUE(callback.shadings().empty());
    }
    {
        SCOPED_TRACE("Gamma: ends with the stream");
        zqhost::SheetCallback callback;
        const std::vector<Cell> cells = cellstest::cellsOf(doc.readSheet(2, callback));
        expectCells(cells, {{1, 1, true, "30.00", 6, 0, 0}});
    }
    {
        SCOPED_TRACE("Alpha again after the others: the same cells");
        zqhost::SheetCallback callback;
        expectCells(cellstest::cellsOf(doc.readSheet(0, callback)), kAlphaCells);
    }
    EXPECT_EQ(doc.env.errorCode(), 0);
}

TEST(CellsDocument, AddressOutsideTheGridEndsTheCellLines) {
    OpenDoc doc("cells_address_outside_grid.zqs");
    ASSERT_EQ(doc.open(), 1);
    zqhost::SheetCallback callback;
    const std::vector<Cell> cells = cellstest::cellsOf(doc.readSheet(0, callback));
    // A0 is accepted (row 0 is never shown); D1 lies beyond column C, so A2's
    // line is never read and A2 comes out from its format id.
    expectCells(cells, {
                           {1, 1, true, "1.00", 5, 0, 0},
                           {1, 0, false, nullptr, 0, 0, 0},
                           {1, 2, false, nullptr, 0, 1, 0},
                           {2, 3, false, nullptr, 0, 2, 0},
                       });
    EXPECT_EQ(doc.env.errorCode(), ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS);
    ASSERT_EQ(callback.shadings().size(), 2u);
    EXPECT_EQ(callback.shadings()[0].percent, 25);
}

TEST(CellsDocument, DefaultFormatAndFontFromTheAttributeTable) {
    OpenDoc doc("cells_attribute_defaults.zqs");
    ASSERT_EQ(doc.open(), 1);
    EXPECT_EQ(doc.document->defaultFormatType, 19);
    EXPECT_EQ(doc.document->defaultPrecision, 2);
    EXPECT_EQ(doc.document->attributes.count, 0);
    zqhost::SheetCallback callback;
    const std::vector<zqtest::Pulled> records = doc.readSheet(0, callback);
    ASSERT_FALSE(records.empty());
    ASSERT_EQ(records[0].chunk.kind, CHUNK_SHEET);
    EXPECT_EQ(records[0].chunk.body.sheet.defaultFontSize, 240);
    EXPECT_EQ(records[0].chunk.body.sheet.defaultFont.bold, 1);

    const std::vector<Cell> cells = cellstest::cellsOf(records);
    expectCells(cells, {{1, 1, true, "2.50", 5, 0, 0}, {2, 1, true, "7.00", 5, 0, 0}});
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].fontSize, 12);
    EXPECT_EQ(cells[0].bold, 1);
    EXPECT_EQ(cells[1].fontSize, 9);
    EXPECT_EQ(cells[1].bold, 1);
}

TEST(CellsDocument, DocumentEndingInsideTheAttributeTableFailsToOpen) {
    OpenDoc doc("cells_attribute_table_unterminated.zqs");
    EXPECT_EQ(doc.open(), 0);
    EXPECT_EQ(doc.info.sheetCount, 1);
    ASSERT_EQ(doc.document->attributes.count, 2);
    EXPECT_EQ(doc.document->attributes.entries[0]->id, 2);
    EXPECT_EQ(doc.document->attributes.entries[1]->id, 3);
    EXPECT_EQ(doc.document->defaultFont.size, 12);
    doc.close();
    EXPECT_EQ(doc.env.stats().liveBlocks, 0);
}

// Fails the n-th allocation after the sheet is open, for every n until the
// sheet reads through. Only the formatting of a value allocates then, so each
// run gives the same records, of which at most one cell lost its text; and
// nothing of the module's stays allocated.
TEST(CellsDocument, AllocationFailureWhilePullingCells) {
    for (int sheet = 0; sheet < 3; ++sheet) {
        std::vector<zqtest::Pulled> baseline;
        {
            OpenDoc doc("cells_three_sheets.zqs");
            ASSERT_EQ(doc.open(), 1);
            zqhost::SheetCallback callback;
            baseline = doc.readSheet(sheet, callback);
        }
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE("sheet " + std::to_string(sheet) + ", failing allocation " +
                         std::to_string(n));
            ASSERT_LT(n, 1000) << "the sheet never read through";
            OpenDoc doc("cells_three_sheets.zqs");
            ASSERT_EQ(doc.open(), 1);
            const int64_t failuresBefore = doc.env.stats().failures;
            zqhost::SheetCallback callback;
            const std::vector<zqtest::Pulled> records =
                cellstest::pullSheet(doc, sheet, callback, n);
            const bool failed = doc.env.stats().failures > failuresBefore;

            ASSERT_EQ(records.size(), baseline.size());
            int textsLost = 0;
            for (size_t i = 0; i < records.size(); ++i) {
                const ReaderChunk &got = records[i].chunk;
                const ReaderChunk &want = baseline[i].chunk;
                ASSERT_EQ(got.kind, want.kind);
                if (got.kind != CHUNK_CELL) continue;
                EXPECT_EQ(got.body.cell.column, want.body.cell.column);
                EXPECT_EQ(got.body.cell.row, want.body.cell.row);
                if (records[i].hasText == baseline[i].hasText) {
                    EXPECT_EQ(records[i].text, baseline[i].text);
                } else {
                    ++textsLost;
                    EXPECT_FALSE(records[i].hasText);
                    EXPECT_EQ(got.body.cell.textLength, 0);
                }
            }
            EXPECT_EQ(textsLost, failed ? 1 : 0);
            doc.close();
            EXPECT_EQ(doc.env.stats().liveBlocks, 0);
            if (!failed) break;
        }
    }
}

}  // namespace
