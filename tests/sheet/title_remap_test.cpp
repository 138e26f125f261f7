// The title remap against the counting rule written out directly: over many
// grids, for numbers inside and outside them, with and without the tables.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "support/sheet_document.h"

namespace {

using zqsheet::kSignatureLine;
using zqsheet::Layout;
using zqsheet::SheetDocument;

// The flag byte of row (rows) or column i, read straight from the grid; 0
// where the grid has no such byte.
uint8_t axisFlag(const SheetContext *sheet, bool rows, int64_t i) {
    // The grid read directly, not through the module's accessors.
    const zq::CellFlagGrid &grid = sheet->grid;
    if (i < 0) return 0;
    if (rows) return (i < grid.rowCount && grid.columnCount > 0) ? grid.rows[i].flags[0] : 0;
    return (grid.rowCount > 0 && i < grid.columnCount) ? grid.rows[0].flags[i] : 0;
}

// Count the title marks of 1 <= i < number (i within the corner); a title
// becomes k + 1, anything else number - k + titleCount.
int32_t countingRule(const SheetContext *sheet, bool rows, int32_t number) {
    const int32_t titleCount = sheet->axes[rows ? zq::AXIS_ROWS : zq::AXIS_COLUMNS].titleCount;
    if (titleCount == 0) return number;
    const int64_t last = rows ? sheet->document->lastRow : sheet->document->lastColumn;
    int64_t k = 0;
    for (int64_t i = 1; i < number && i <= last; ++i)
        if (axisFlag(sheet, rows, i) & zq::FLAG_TITLE) ++k;
    const bool title = number <= last && (axisFlag(sheet, rows, number) & zq::FLAG_TITLE) != 0;
    const int64_t result = title ? k + 1 : int64_t{number} - k + titleCount;
    if (result > INT32_MAX) return INT32_MAX;
    if (result < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(result);
}

std::vector<int32_t> probeNumbers(int32_t last) {
    std::vector<int32_t> numbers = {INT32_MIN, INT32_MIN + 1, -1000,
                                    INT32_MAX, INT32_MAX - 1, last + 1000};
    for (int32_t n = -3; n <= last + 3; ++n) numbers.push_back(n);
    return numbers;
}

void expectRule(SheetContext *sheet, const std::string &path) {
    for (const bool rows : {true, false}) {
        const int32_t last = rows ? sheet->document->lastRow : sheet->document->lastColumn;
        for (const int32_t number : probeNumbers(last)) {
            int32_t remapped = number;
            if (rows)
                zq::remapTitleRow(sheet, &remapped);
            else
                zq::remapTitleColumn(sheet, &remapped);
            ASSERT_EQ(remapped, countingRule(sheet, rows, number))
                << path << (rows ? " row " : " column ") << number;
        }
    }
}

TEST(TitleRemap, TablesGiveTheCountingRuleOverManyGrids) {
    std::mt19937 random(20240611);
    const uint8_t marks[] = {0, zq::FLAG_VISIBLE, zq::FLAG_TITLE,
                             zq::FLAG_VISIBLE | zq::FLAG_TITLE};
    for (int grid = 0; grid < 300; ++grid) {
        Layout layout;
        layout.lastRow = static_cast<int32_t>(random() % 62) - 1;  // -1: no rows at all
        layout.lastColumn = static_cast<int32_t>(random() % 32) - 1;
        SCOPED_TRACE("grid " + std::to_string(grid) + ": " + std::to_string(layout.lastRow) +
                     " x " + std::to_string(layout.lastColumn));
        SheetDocument doc(std::string(kSignatureLine) + "View Start, Name: S~A\nView End,\n",
                          layout);
        SheetContext *sheet = doc.openView();
        ASSERT_NE(sheet, nullptr);
        // Titles are sparse in some grids and dense in others.
        const unsigned density = 1 + random() % 4;
        int32_t titleRows = 0, titleColumns = 0;
        for (int32_t r = 1; r < sheet->grid.rowCount && sheet->grid.columnCount > 0; ++r) {
            sheet->grid.rows[r].flags[0] = marks[random() % density];
            titleRows += (sheet->grid.rows[r].flags[0] & zq::FLAG_TITLE) ? 1 : 0;
        }
        for (int32_t c = 1; c < sheet->grid.columnCount && sheet->grid.rowCount > 0; ++c) {
            sheet->grid.rows[0].flags[c] = marks[random() % density];
            titleColumns += (sheet->grid.rows[0].flags[c] & zq::FLAG_TITLE) ? 1 : 0;
        }
        // The counts are of title lines read, which can exceed the marks
        // (lines outside the grid, marks lost to visible lines) or be huge.
        const int32_t extras[] = {0, 0, 1, 3, INT32_MAX / 2};
        sheet->axes[zq::AXIS_ROWS].titleCount = titleRows + extras[random() % 5];
        sheet->axes[zq::AXIS_COLUMNS].titleCount = titleColumns + extras[random() % 5];
        if (random() % 8 == 0) sheet->axes[zq::AXIS_ROWS].titleCount = 0;

        ASSERT_EQ(zq::buildTitleTables(sheet), 1);
        EXPECT_EQ(sheet->axes[zq::AXIS_ROWS].titlesBefore != nullptr, sheet->axes[zq::AXIS_ROWS].titleCount != 0);
        EXPECT_EQ(sheet->axes[zq::AXIS_COLUMNS].titlesBefore != nullptr, sheet->axes[zq::AXIS_COLUMNS].titleCount != 0);
        expectRule(sheet, "tables");
        zq::freeTitleTables(sheet);
        expectRule(sheet, "counting");
        zq::closeSheet(sheet);
    }
}

TEST(TitleRemap, OpenBuildsTablesFromTheViewBlock) {
    Layout layout;
    layout.lastRow = 9;
    layout.lastColumn = 6;
    SheetDocument doc(
        std::string(kSignatureLine) +
            zqsheet::lines({"View Start, Name: S~A", "View Rows Visible: :1:9", "View Title Row: 4",
                            "View Title Row: 7", "View Title Row: 30", "View Title Column: F",
                            "View Title Column: B", "View End,"}),
        layout);
    const int64_t live = doc.env.stats().liveBlocks;
    SheetContext *sheet = doc.openView();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->axes[zq::AXIS_ROWS].titlesBefore, nullptr);
    ASSERT_NE(sheet->axes[zq::AXIS_COLUMNS].titlesBefore, nullptr);
    expectRule(sheet, "open");
    // Title rows 4 and 7 lead; row 30 is outside the grid but counted.
    const std::vector<std::pair<int32_t, int32_t>> rowNumbers = {
        {4, 1}, {7, 2}, {1, 4}, {3, 6}, {5, 7}, {6, 8}, {8, 9}, {9, 10}, {0, 3}, {10, 11}};
    for (auto [from, to] : rowNumbers) {
        int32_t row = from;
        zq::remapTitleRow(sheet, &row);
        EXPECT_EQ(row, to) << "row " << from;
    }
    zq::closeSheet(sheet);
    EXPECT_EQ(doc.env.stats().liveBlocks, live);
}

}  // namespace
