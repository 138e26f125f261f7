// Sheet open: the flag grid a view block makes, the sheet's plane and cell
// start, the "Row List " format ids, the width unit, and every failed open.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "support/sheet_document.h"

namespace {

using zqsheet::kSignatureLine;
using zqsheet::Layout;
using zqsheet::lines;
using zqsheet::SheetDocument;

// Row flag bytes 1..lastRow and column flag bytes 1..lastColumn as digits.
std::string rowFlagText(const SheetContext *sheet, int32_t lastRow) {
    std::string s;
    // Index 0 is left out because row r keeps its flag byte in column 0, and column c keeps its
    // byte in row 0. The digits seen in the tests are 0 for no mark, 2 for visible, 4 for title
    // and 6 for both. A last row of -1 gives an empty string.
    for (int32_t r = 1; r <= lastRow; ++r) s += char('0' + zq::gridFlags(sheet, r, 0));
    return s;
}
std::string columnFlagText(const SheetContext *sheet, int32_t lastColumn) {
    std::string s;
    for (int32_t c = 1; c <= lastColumn; ++c) s += char('0' + zq::gridFlags(sheet, 0, c));
    return s;
}

// One view block with the grid it must produce. The block text goes straight behind the view start
// line, so a case may leave out the "View End," line to cut the stream inside the block.
struct FlagCase {
    const char *name;
    std::string block;  // lines after "View Start, Name: S~A"
    // The grid's corner, meaning the highest row and column index. -1 stands for an axis without
    // even index 0, which also takes the flag bytes of the other axis away.
    int32_t lastRow, lastColumn;
    const char *rowFlags, *columnFlags;
    // titleRows and titleColumns count the title lines read, so they can exceed the 4s in the flag
    // strings. hidden is the number of 0 digits in both strings together: the first case has 12
    // rows and 5 columns unmarked, which gives 17.
    int32_t titleRows, titleColumns, hidden;
};

TEST(SheetOpen, ViewBlockMarksTheGrid) {
    // The order of lines matters in these cases. A visible line sets the byte to 2 and drops an
    // earlier title mark, while a title line adds 4 to what is there. So title row 3 followed by
    // visible rows 1 to 5 gives 22222, and the reverse order gives 22622.
    const std::vector<FlagCase> cases = {
        {"no visible and no title lines: all hidden", lines({"View End,"}), 12, 5, "000000000000",
         "00000", 0, 0, 17},
        {"a row range", lines({"View Rows Visible: :3:5", "View End,"}), 8, 2, "00222000", "00", 0,
         0, 7},
        {"a single row", lines({"View Rows Visible: :7", "View End,"}), 8, 2, "00000020", "00", 0,
         0, 9},
        {"a range past the corner stops there", lines({"View Rows Visible: :6:99", "View End,"}), 8,
         2, "00000222", "00", 0, 0, 7},
        {"a range below 1 is cut at row 1", lines({"View Rows Visible: :-4:2", "View End,"}), 4, 1,
         "2200", "0", 0, 0, 3},
        {"a range given backwards marks nothing", lines({"View Rows Visible: :5:3", "View End,"}),
         6, 1, "000000", "0", 0, 0, 7},
        {"consecutive visible lines all apply and the next line is read",
         lines({"View Rows Visible: :1:2", "View Rows Visible: :4", "View Title Row: 6",
                "View End,"}),
         6, 1, "220204", "0", 1, 0, 3},
        {"a title line before the visible line loses its mark but counts",
         lines({"View Title Row: 3", "View Rows Visible: :1:5", "View End,"}), 5, 1, "22222", "0",
         1, 0, 1},
        {"a title line after the visible line keeps both",
         lines({"View Rows Visible: :1:5", "View Title Row: 3", "View End,"}), 5, 1, "22622", "0",
         1, 0, 1},
        {"the same title line twice counts twice",
         lines({"View Title Row: 3", "View Title Row: 3", "View End,"}), 4, 1, "0040", "0", 2, 0,
         4},
        {"title rows outside the grid mark nothing but count",
         lines({"View Title Row: 0", "View Title Row: 9", "View Title Row: -2", "View End,"}), 4, 1,
         "0000", "0", 3, 0, 5},
        {"title columns: letters, none, beyond the corner",
         lines({"View Title Column: C", "View Title Column: ABC", "View Title Column: Z",
                "View End,"}),
         1, 5, "0", "00400", 0, 3, 5},
        {"column ranges",
         lines({"View Columns Visible: :B:C", "View Columns Visible: :E", "View End,"}), 1, 5, "0",
         "02202", 0, 0, 3},
        {"a column range past the corner stops there",
         lines({"View Columns Visible: :C:ZZ", "View End,"}), 1, 5, "0", "00222", 0, 0, 3},
        {"visible lines without a number are passed over",
         lines({"View Rows Visible: :x:5", "View Rows Visible: :2:y", "View Rows Visible: :3",
                "View Columns Visible: :1:B", "View Columns Visible: :A:9", "View End,"}),
         4, 2, "0020", "00", 0, 0, 5},
        {"a visible line without ':' is passed over, the line after it is read",
         lines({"View Rows Visible: 4", "View Rows Visible: :2", "View Columns Visible: B",
                "View Columns Visible: :B", "View End,"}),
         3, 2, "020", "02", 0, 0, 3},
        {"keywords in any case",
         lines({"view rows visible: :1", "VIEW TITLE COLUMN: B", "view end,"}), 2, 2, "20", "04", 0,
         1, 2},
        {"the stream ends inside the view block", lines({"View Rows Visible: :1:2"}), 3, 1, "220",
         "0", 0, 0, 2},
        {"the stream ends inside a visible list",
         lines({"View Rows Visible: :1", "View Rows Visible: :3"}), 3, 1, "202", "0", 0, 0, 2},
        {"lines after the view end are not read", lines({"View End,", "View Rows Visible: :1:3"}),
         3, 1, "000", "0", 0, 0, 4},
        {"a corner with no column: rows have no flag byte",
         lines({"View Rows Visible: :1:3", "View End,"}), 3, -1, "000", "", 0, 0, 3},
        {"a corner with no row: columns have no flag byte",
         lines({"View Columns Visible: :A:B", "View End,"}), -1, 2, "", "00", 0, 0, 2},
    };
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.lastRow = c.lastRow;
        layout.lastColumn = c.lastColumn;
        SheetDocument doc(std::string(kSignatureLine) + "View Start, Name: S~A\n" + c.block,
                          layout);
        // Taken after the document is built and before the open, so the comparison at the end
        // covers just what the open allocated and closeSheet has to give back.
        const int64_t live = doc.env.stats().liveBlocks;
        SheetContext *sheet = doc.openView();
        // A failed ASSERT leaves the whole test function, so the later cases do not run. It has to
        // stop here because the lines below read through the pointer.
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(rowFlagText(sheet, c.lastRow), c.rowFlags);
        EXPECT_EQ(columnFlagText(sheet, c.lastColumn), c.columnFlags);
        EXPECT_EQ(sheet->axes[zq::AXIS_ROWS].titleCount, c.titleRows);
        EXPECT_EQ(sheet->axes[zq::AXIS_COLUMNS].titleCount, c.titleColumns);
        EXPECT_EQ(sheet->hiddenCount, c.hidden);
        // The same state is expected whether the block ended with its own end line or was cut off
        // by the end of the stream. A truncated view block is not a failed open.
        EXPECT_EQ(sheet->state, zq::SEQ_HEADER);
        zq::closeSheet(sheet);
        EXPECT_EQ(doc.env.stats().liveBlocks, live);
    }
}

// Column letters as the view lines write them: 1 = A, 27 = AA.
std::string letters(int32_t n) {
    std::string s;
    // There is no letter for zero, so 1 is taken off before each division. For 28, 27 % 26 = 1
    // gives B and 27 / 26 = 1 gives A, which makes AB; for 52 the result is AZ. Digits come out
    // lowest first and are therefore inserted at the front. Zero or less gives an empty string.
    for (; n > 0; n = (n - 1) / 26) s.insert(s.begin(), char('A' + (n - 1) % 26));
    return s;
}

// A long view block: visible lines, most of them over the whole axis, and
// title lines between them, as a seeded generator makes them, with the flag
// bytes that marking every line byte by byte in their order gives.
struct LongBlock {
    std::string text;
    std::string rowFlags, columnFlags;
    int32_t titleRows = 0, titleColumns = 0;
};

// Writes the block's text and applies every line to a plain array in the same pass, so the
// expected flags do not depend on the code under test. Both corners must be at least 1, because
// next(last) divides by its argument.
LongBlock longBlock(int32_t lastRow, int32_t lastColumn, int32_t lineCount, uint32_t seed) {
    LongBlock block;
    // One slot more than the last index, so that rows and columns can be used as subscripts
    // directly. Slot 0 stays unused.
    std::vector<int> rows(static_cast<size_t>(lastRow) + 1, 0);
    std::vector<int> columns(static_cast<size_t>(lastColumn) + 1, 0);
    uint32_t state = seed;
    // A linear congruential generator: the unsigned arithmetic wraps by definition, so a seed
    // gives the same block on every platform. The low 8 bits are shifted out because they repeat
    // after short periods when the modulus is a power of two. The captured state advances with
    // every call, so adding or moving a call changes all the lines that follow.
    auto next = [&state](int32_t below) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(below));
    };
    auto visible = [](std::vector<int> &flags, int32_t first, int32_t last) {
        // The range is cut to 1..last before marking, and one that starts past the end marks
        // nothing. The assignment, not an OR, is what makes a visible line erase an earlier title
        // mark. std::min needs its type written out because size() - 1 is not an int32_t.
        for (int32_t i = std::max(first, 1); i <= std::min<int32_t>(last, flags.size() - 1); ++i)
            flags[static_cast<size_t>(i)] = zq::FLAG_VISIBLE;
    };
    for (int32_t n = 0; n < lineCount; ++n) {
        const bool onRows = next(2) == 0;
        const int32_t last = onRows ? lastRow : lastColumn;
        std::vector<int> &flags = onRows ? rows : columns;
        // Of the eight values, four give a line over the whole axis, two a partial range and two a
        // title line. Whole-axis lines are thus about half of the block.
        const int32_t kind = next(8);
        if (kind < 4) {  // over the whole axis, or past its ends
            // The end lies between last and last + 2, so some lines run past the corner and have
            // to be cut there.
            const int32_t from = 1, to = last + next(3);
            block.text += onRows ? "View Rows Visible: :" + std::to_string(from) + ":" +
                                       std::to_string(to) + "\n"
                                 : "View Columns Visible: :A:" + letters(to) + "\n";
            visible(flags, from, to);
        } else if (kind < 6) {  // a part of it
            // The start can be as high as last + 2, past the corner. With last = 3 it is 1 to 5,
            // and starts 4 and 5 mark nothing. The two initialisers run in written order, so to
            // can use from and the generator's sequence is fixed.
            const int32_t from = 1 + next(last + 2), to = from + next(last);
            block.text +=
                onRows ? "View Rows Visible: :" + std::to_string(from) + ":" + std::to_string(to) +
                             "\n"
                       : "View Columns Visible: :" + letters(from) + ":" + letters(to) + "\n";
            visible(flags, from, to);
        } else {  // a title line, now and then outside the grid
            // Gives 0 to last + 1, and both ends lie outside the markable range. Column 0 has no
            // letters, so the text line carries the digit 0 instead.
            const int32_t at = next(last + 2);
            block.text += onRows ? "View Title Row: " + std::to_string(at) + "\n"
                                 : "View Title Column: " + (at > 0 ? letters(at) : "0") + "\n";
            // The OR keeps a visible mark that is already there, turning 2 into 6. Outside 1..last
            // nothing is marked, yet the line is still counted below.
            if (at >= 1 && at <= last) flags[static_cast<size_t>(at)] |= zq::FLAG_TITLE;
            ++(onRows ? block.titleRows : block.titleColumns);
        }
    }
    block.text += "View End,\n";
    for (int32_t r = 1; r <= lastRow; ++r) block.rowFlags += char('0' + rows[r]);
    for (int32_t c = 1; c <= lastColumn; ++c) block.columnFlags += char('0' + columns[c]);
    return block;
}

// A long block makes the set of bytes still to mark, so that lines over the
// whole axis cost what they change; the flags are those of marking each line
// in turn. Without memory for the set the lines are marked byte by byte.
TEST(SheetOpen, LongViewBlocksMarkAsEachLineDoes) {
    struct Case {
        int32_t lastRow, lastColumn, lines;
        uint32_t seed;
    };
    // Seeds 1 and 2 give two different blocks on one grid size. The 7 by 3 grid gets 300 lines, so
    // its few bytes are overwritten many times, and the last case is both the largest grid and the
    // longest block.
    const Case cases[] = {{40, 30, 400, 1}, {40, 30, 400, 2}, {7, 3, 300, 3}, {300, 70, 3000, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        const LongBlock block = longBlock(c.lastRow, c.lastColumn, c.lines, c.seed);
        Layout layout;
        layout.lastRow = c.lastRow;
        layout.lastColumn = c.lastColumn;
        SheetDocument doc(std::string(kSignatureLine) + "View Start, Name: S~A\n" + block.text,
                          layout);
        // Each allocation refused in turn, then none.
        for (int64_t refused = 1;; ++refused) {
            doc.env.failAllocation(refused);
            const int64_t live = doc.env.stats().liveBlocks;
            const int64_t calls = doc.env.stats().calls;
            SheetContext *sheet = doc.openView();
            const bool allAnswered = doc.env.stats().calls - calls < refused;
            if (sheet != nullptr) {
                EXPECT_EQ(rowFlagText(sheet, c.lastRow), block.rowFlags) << refused;
                EXPECT_EQ(columnFlagText(sheet, c.lastColumn), block.columnFlags) << refused;
                EXPECT_EQ(sheet->axes[zq::AXIS_ROWS].titleCount, block.titleRows);
                EXPECT_EQ(sheet->axes[zq::AXIS_COLUMNS].titleCount, block.titleColumns);
                zq::closeSheet(sheet);
            }
            EXPECT_EQ(doc.env.stats().liveBlocks, live);
            if (allAnswered) break;
        }
        doc.env.failAllocation(0);
    }
}

// Probes the last valid byte of each axis, then the index just past it, a negative one and the
// extremes of int32_t. An index outside the grid has to read as 0 instead of reaching into memory
// beside the rows.
TEST(SheetOpen, FlagsOutsideTheGridReadZero) {
    Layout layout;
    layout.lastRow = 2;
    layout.lastColumn = 2;
    SheetDocument doc(
        std::string(kSignatureLine) + lines({"View Start, Name: S~A", "View Rows Visible: :1:2",
                                             "View Columns Visible: :A:B", "View End,"}),
        layout);
    SheetContext *sheet = doc.openView();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(zq::gridFlags(sheet, 2, 0), zq::FLAG_VISIBLE);
    EXPECT_EQ(zq::gridFlags(sheet, 0, 2), zq::FLAG_VISIBLE);
    for (auto [r, c] : std::vector<std::pair<int32_t, int32_t>>{
             {3, 0}, {0, 3}, {-1, 0}, {0, -1}, {INT32_MAX, 0}, {0, INT32_MIN}})
        EXPECT_EQ(zq::gridFlags(sheet, r, c), 0) << r << "," << c;
    // The counts include index 0, so a corner of 2 gives 3. That makes 3 the first index outside
    // the grid, as used in the list above.
    EXPECT_EQ(sheet->grid.rowCount, 3);
    EXPECT_EQ(sheet->grid.columnCount, 3);
    zq::closeSheet(sheet);
}

// The letters behind '~' choose the plane: B is 2, so the cell start is sheetStarts[2] = 222, and
// two entries of objectPlanes equal 2. The width and height lines alternate in the text, so
// keeping a later line of either list would show as a different offset.
TEST(SheetOpen, PlaneCellStartObjectsAndListOffsets) {
    Layout layout;
    layout.sheetStarts = {0, 111, 222};
    layout.objectPlanes = {1, 2, 2, 3};
    const std::string text =
        std::string(kSignatureLine) +
        lines({"View Start, Name: Second~B", "View Column Widths: A:1", "View Row Heights: 1:1",
               "View Column Widths: B:2", "View Row Heights: 2:2", "View End,"});
    SheetDocument doc(text, layout);
    SheetContext *sheet = doc.openView();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->sheetPlane, 2);
    EXPECT_EQ(sheet->cellDataOffset, 222);
    EXPECT_EQ(sheet->objectsOnSheet, 2);
    // Only the first line of each list is kept; the sequencer reads on from it.
    EXPECT_EQ(sheet->axes[zq::AXIS_COLUMNS].extents.offset, doc.lineOffset("View Column Widths: "));
    EXPECT_EQ(sheet->axes[zq::AXIS_ROWS].extents.offset, doc.lineOffset("View Row Heights: "));
    // The open records where the lists begin but reads no entries from them, so both counts are
    // still 0.
    EXPECT_EQ(sheet->axes[zq::AXIS_COLUMNS].extents.count, 0);
    EXPECT_EQ(sheet->axes[zq::AXIS_ROWS].extents.count, 0);
    EXPECT_EQ(sheet->axes[zq::AXIS_ROWS].hiddenCursor, 1);
    EXPECT_EQ(sheet->formatWalkRow, 1);
    EXPECT_EQ(sheet->formatWalkColumn, 1);
    zq::closeSheet(sheet);
}

struct FormatCase {
    const char *name;
    const char *file;  // a fixture, or null for rowList
    std::string rowList;
    int view;                                         // which view block is opened
    // A row missing from the map must have no format list at all. A row mapped to zeros must have
    // a list with nothing set, as "Row List A!5" does: the line names a row but holds no complete
    // item.
    std::map<int32_t, std::vector<int32_t>> formats;  // grid row -> ids of columns 0..lastColumn
};

TEST(SheetOpen, RowListFormats) {
    // An item is first column, last column and id, with table columns counted from 0 while grid
    // columns start at 1. "A!3 0 2 7" therefore puts id 7 into entries 1 to 3 of row 3, and entry
    // 0 stays 0. A later line for the same row overwrites single entries, as 8 replaces 5 in
    // column 2.
    const std::vector<FormatCase> cases = {
        {"an item gives its table columns, counted from 0",
         nullptr,
         lines({"Row List A!3 0 2 7"}),
         0,
         {{3, {0, 7, 7, 7, 0, 0}}}},
        {"a range that reaches the last column fills it",
         nullptr,
         lines({"Row List A!2 3 4 9", "Row List A!4 0 99 1"}),
         0,
         {{2, {0, 0, 0, 0, 9, 9}}, {4, {0, 1, 1, 1, 1, 1}}}},
        {"several items on a line and several lines for a row",
         nullptr,
         lines({"Row List A!4 0 0 5 2 3 6", "Row List A!4 1 1 8"}),
         0,
         {{4, {0, 5, 8, 6, 6, 0}}}},
        {"rows outside the grid are passed over",
         nullptr,
         lines({"Row List A!13 0 0 1", "Row List A!99999999999 0 0 1", "Row List A!1 0 0 2"}),
         0,
         {{1, {0, 2, 0, 0, 0, 0}}}},
        {"a line without '!' keeps nothing", nullptr, lines({"Row List A 3 0 2 7"}), 0, {}},
        {"an item cut short ends the line",
         nullptr,
         lines({"Row List A!3 0 2 7 3 4", "Row List A!5"}),
         0,
         {{3, {0, 7, 7, 7, 0, 0}}, {5, {0, 0, 0, 0, 0, 0}}}},
        {"the table ends at a line of another kind",
         nullptr,
         lines({"Row List A!1 0 0 1", "Headers and Footers End", "Row List A!2 0 0 2"}),
         0,
         {{1, {0, 1, 0, 0, 0, 0}}}},
        {"a table cut by the end of the stream",
         nullptr,
         "Row List A!1 0 0 1\nRow List A!2 0 0 2",
         0,
         {{1, {0, 1, 0, 0, 0, 0}}}},
        {"format lines are passed over and a later plane ends the table",
         "sheet_row_list_planes.zqs",
         "",
         1,
         {{2, {0, 2, 2, 0, 0}}, {4, {0, 0, 0, 5, 5}}}},
        {"the first sheet takes only its own lines",
         "sheet_row_list_planes.zqs",
         "",
         0,
         {{1, {0, 1, 1, 1, 1}}}},
        {"lines of earlier planes are passed over",
         "sheet_row_list_planes.zqs",
         "",
         2,
         {{3, {0, 6, 6, 6, 6}}}},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        std::string text;
        if (c.file != nullptr) {
            text = zqhost::readWholeFile(std::string(ZQ_FIXTURES) + "/" + c.file);
            layout.lastRow = 5;
            layout.lastColumn = 4;
            // A plane has to be below the number of starts, so four entries admit planes up to 3.
            layout.sheetStarts = {0, 0, 0, 0};
        } else {
            text = std::string(kSignatureLine) + lines({"View Start, Name: S~A", "View End,"}) +
                   c.rowList;
        }
        SheetDocument doc(text, layout);
        const int64_t live = doc.env.stats().liveBlocks;
        SheetContext *sheet = doc.openView(c.view);
        ASSERT_NE(sheet, nullptr);
        // Row 0 is checked as well. No case lists it, so its format pointer must be null.
        for (int32_t r = 0; r <= layout.lastRow; ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            const int32_t *formats = sheet->grid.rows[r].formats;
            auto it = c.formats.find(r);
            if (it == c.formats.end()) {
                EXPECT_EQ(formats, nullptr);
                continue;
            }
            // The pointer must be known to be set before the vector is built from it, since that
            // reads lastColumn + 1 ids.
            ASSERT_NE(formats, nullptr);
            EXPECT_EQ(std::vector<int32_t>(formats, formats + layout.lastColumn + 1), it->second);
        }
        zq::closeSheet(sheet);
        EXPECT_EQ(doc.env.stats().liveBlocks, live);
    }
}

// The format table is optional to the open: when it cannot be reached or stored, the sheet still
// opens, and rows without a list keep a null pointer.
TEST(SheetOpen, RowListFailuresLeaveTheOpenStanding) {
    const std::string text =
        std::string(kSignatureLine) +
        lines({"View Start, Name: S~A", "View End,", "Row List A!1 0 0 1", "Row List A!2 0 0 2"});
    {
        SCOPED_TRACE("the seek to the table fails");
        SheetDocument doc(text);
        doc.stream.faults().failSeekAtCall = 2;  // the first seek goes to the view block
        SheetContext *sheet = doc.openView();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->grid.rows[1].formats, nullptr);
        zq::closeSheet(sheet);
    }
    {
        SCOPED_TRACE("the second format list cannot be allocated");
        SheetDocument doc(text);
        const int64_t live = doc.env.stats().liveBlocks;
        // The call number to refuse counts on from here. With the default corner at row 12 there
        // are 13 flag rows, so 2 + 13 = 15 calls come first, the 16th is the list of row 1 and the
        // 17th that of row 2. A change to the order or number of allocations in the open moves
        // this number.
        const int64_t before = doc.env.stats().calls;
        // context, row table, 13 flag rows, then the format lists
        doc.env.failAllocation(before + 2 + 13 + 2);
        SheetContext *sheet = doc.openView();
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(sheet->grid.rows[1].formats, nullptr);
        // The list made before the failure stays in use, and closeSheet must still free it.
        EXPECT_EQ(sheet->grid.rows[1].formats[1], 1);
        EXPECT_EQ(sheet->grid.rows[2].formats, nullptr);
        zq::closeSheet(sheet);
        EXPECT_EQ(doc.env.stats().liveBlocks, live);
    }
}

TEST(SheetOpen, ColumnWidthUnit) {
    struct Case {
        int32_t characters, fontSize, width;
    };
    // The widths fit characters * (14400 / (1200 / size)) with both divisions cut to whole
    // numbers. Size 11 gives 1200 / 11 = 109 and 14400 / 109 = 132. Size 600 gives 2 and so 7200,
    // but 601 gives 1 and jumps to 14400. From 1201 on the inner result is 0 and cannot divide.
    // Products outside int32_t are held at its limits.
    const std::vector<Case> cases = {
        {5, 10, 600},
        {1, 12, 144},
        {1, 11, 132},
        {1, 7, 84},
        {1, 600, 7200},
        {1, 601, 14400},
        {1, 1200, 14400},
        {-3, 10, -360},
        {0, 10, 0},
        {INT32_MAX, 10, INT32_MAX},
        {INT32_MIN, 12, INT32_MIN},
        // Sizes without a usable divisor are measured as the fallback size.
        {1, 0, 120},
        {1, 1201, 120},
        {1, -5, 120},
        {1, INT32_MIN, 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.characters) + " at " + std::to_string(c.fontSize));
        EXPECT_EQ(zq::widthFromCharacters(c.characters, c.fontSize), c.width);
    }
    // Ties the 120 expected for unusable sizes to the constant itself, so changing the fallback
    // size shows up here.
    EXPECT_EQ(zq::widthFromCharacters(1, zq::kFallbackFontSize), 120);
}

// A stream whose begin refuses; the other slots are the memory stream's.
int32_t refuseBegin(HostStream *) { return 0; }

struct FailureCase {
    const char *name;
    std::string text;
    Layout layout;
    int view;            // view block opened; -1: offset 0 (the signature line)
    int failAllocation;  // fail this allocation of the open (from 1), 0: none
    bool failViewSeek;
    bool refuseBegin;
    // False just for the case where the context itself is refused, since there is then nothing to
    // close and the stream's end is not called.
    bool madeContext;  // closeSheet runs (and calls end) on the failed context
};

TEST(SheetOpen, FailedOpensLeaveNothing) {
    const std::string good =
        std::string(kSignatureLine) + lines({"View Start, Name: S~A", "View End,"});
    // INT32_MAX - 1 keeps the row count, one more than the last row, inside int32_t, so it is the
    // table's size in bytes that overflows. For the columns the count itself becomes 2^31.
    Layout hugeRows;
    hugeRows.lastRow = INT32_MAX - 1;
    Layout hugeColumns;
    hugeColumns.lastColumn = INT32_MAX;
    Layout noStarts;
    noStarts.sheetStarts = {};
    // Allocation 1 is the context, 2 the row table, and the flag rows start at 3. Refusing number
    // 6 stops at the fourth flag row, so three finished rows, the table and the context have to be
    // released.
    const std::vector<FailureCase> cases = {
        {"the context cannot be allocated", good, Layout(), 0, 1, false, false, false},
        {"begin refuses", good, Layout(), 0, 0, false, true, true},
        {"the seek to the view block fails", good, Layout(), 0, 0, true, false, true},
        {"the row table cannot be allocated", good, Layout(), 0, 2, false, false, true},
        {"a flag row part-way cannot be allocated", good, Layout(), 0, 6, false, false, true},
        {"the row table size overflows", good, hugeRows, 0, 0, false, false, true},
        {"a flag row size overflows", good, hugeColumns, 0, 0, false, false, true},
        {"the first line is not a view start", good, Layout(), -1, 0, false, false, true},
        {"no '~' behind the view start", std::string(kSignatureLine) + "View Start, Name: S\n",
         Layout(), 0, 0, false, false, true},
        {"no plane letters behind the '~'", std::string(kSignatureLine) + "View Start, Name: S~1\n",
         Layout(), 0, 0, false, false, true},
        {"the plane is not below the start count",
         std::string(kSignatureLine) + "View Start, Name: S~D\n", Layout(), 0, 0, false, false,
         true},
        {"the document has no sheet start table", good, noStarts, 0, 0, false, false, true},
        {"the view line is cut by the end of the stream", "View Start, Name: S~A", Layout(), 0, 0,
         false, false, true},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        SheetDocument doc(c.text, c.layout);
        const zqhost::AllocatorStats before = doc.env.stats();
        const int64_t endsBefore = doc.stream.faults().ends;
        // The allocator's call count is added so that the case's number counts from the open's
        // first allocation, whatever building the document has already used.
        if (c.failAllocation > 0) doc.env.failAllocation(before.calls + c.failAllocation);
        if (c.failViewSeek) doc.stream.faults().failSeekAtCall = doc.stream.faults().seeks + 1;
        HostStream refusing = *doc.stream.host();
        refusing.begin = refuseBegin;
        if (c.refuseBegin) doc.document->stream = &refusing;
        const int32_t offset = c.view < 0 ? 0 : doc.lineOffset("View Start,", c.view);
        EXPECT_EQ(doc.open(offset), nullptr);
        // refusing is a local that is destroyed before doc, so the document must not keep pointing
        // at it. The real stream is put back in every case, changed or not.
        doc.document->stream = doc.stream.host();
        EXPECT_EQ(doc.env.stats().liveBlocks, before.liveBlocks);
        EXPECT_EQ(doc.env.stats().liveBytes, before.liveBytes);
        // Once the context exists, a failed open ends the stream exactly once, even when begin was
        // what refused.
        EXPECT_EQ(doc.stream.faults().ends - endsBefore, c.madeContext ? 1 : 0);
    }
}

// The overflowing size is not turned away before the allocator: it is requested as 2^31, one more
// than INT32_MAX, and the open fails when that request is refused. The row table reaches this
// value by its byte size, the flag row by its INT32_MAX + 1 columns.
TEST(SheetOpen, OverflowingGridIsRequestedAsTheLargestSize) {
    struct Case {
        const char *name;
        int32_t lastRow, lastColumn;
    };
    for (const Case &c : {Case{"row table", INT32_MAX - 1, 5}, Case{"flag row", 12, INT32_MAX}}) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.lastRow = c.lastRow;
        layout.lastColumn = c.lastColumn;
        SheetDocument doc(std::string(kSignatureLine) + "View Start, Name: S~A\n", layout);
        EXPECT_EQ(doc.openView(), nullptr);
        EXPECT_EQ(doc.env.stats().largestRequest, 0x80000000u);
    }
}

TEST(SheetOpen, NullArgumentsAndNullClose) {
    EXPECT_EQ(zq::openSheet(nullptr, 0, 0, nullptr, 0), nullptr);
    SheetDocument doc(std::string(kSignatureLine) + "View Start, Name: S~A\n");
    const int64_t calls = doc.env.stats().calls;
    HostEnvironment *environment = doc.document->environment;
    doc.document->environment = nullptr;
    EXPECT_EQ(doc.openView(), nullptr);
    doc.document->environment = environment;
    // Unchanged counters show that the missing environment is noticed before memory is requested
    // or the stream is begun.
    EXPECT_EQ(doc.env.stats().calls, calls);
    EXPECT_EQ(doc.stream.faults().begins, 0);
    zq::closeSheet(nullptr);
}

// A host that grants even the overflow request: the block cannot hold what
// was asked for, so it must be handed back and the allocation fail.
struct GenerousHost {
    // Must stay the first member. self() steps back from the allocator to the start of the
    // environment and takes that address as the host's own, which holds only at offset 0.
    HostEnvironment environment{};
    void *granted = nullptr;
    bool freed = false;
    char block[16] = {};
    static GenerousHost *self(HostAllocator *allocator) {
        return reinterpret_cast<GenerousHost *>(reinterpret_cast<char *>(allocator) -
                                                offsetof(HostEnvironment, allocator));
    }
    // The size is ignored, so even a request far beyond the 16 bytes of block is answered with a
    // pointer.
    static void *alloc(HostAllocator *allocator, uint32_t) {
        GenerousHost *host = self(allocator);
        host->granted = host->block;
        return host->block;
    }
    static int32_t free(HostAllocator *allocator, void *block) {
        GenerousHost *host = self(allocator);
        // Becomes true only if the pointer handed back is the one that was granted, so returning a
        // shifted address would fail the test.
        host->freed = block == host->granted;
        return 1;
    }
    GenerousHost() {
        environment.allocator.alloc = alloc;
        environment.allocator.free = free;
    }
};

TEST(SheetOpen, BlockGrantedForAnOverflowingSizeIsReturned) {
    GenerousHost host;
    // 2^31 elements of one byte, written as int64_t because the sum does not fit an int32_t. The
    // allocator answers with a block, yet the result must be null and the block freed.
    EXPECT_EQ(zq::allocateArray(&host.environment, int64_t{INT32_MAX} + 1, 1), nullptr);
    EXPECT_TRUE(host.freed);
    // Cleared so that the last check speaks for the second call alone. Its 16 bytes fit the block,
    // which must come back unchanged and not be freed.
    host.freed = false;
    EXPECT_EQ(zq::allocateArray(&host.environment, 16, 1), host.block);
    EXPECT_FALSE(host.freed);
}

}  // namespace
