// The chunk sequencer: which records a view block yields, in which order and
// numbering, the header and option records, and how failures end a sheet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/sheet_document.h"

namespace {

using zqsheet::columns;
using zqsheet::kSignatureLine;
using zqsheet::Layout;
using zqsheet::lines;
using zqsheet::pullRecords;
using zqsheet::Record;
using zqsheet::rows;
using zqsheet::SheetDocument;

// Covers the default grid of ViewCase, 12 rows and columns A to E, so a case built on it gets no
// hidden ranges and lists just the records of its own lines.
const std::string kAllVisible = lines({"View Rows Visible: :1:12", "View Columns Visible: :A:E"});

// n items of a list line: "A:v B:v ..." or "1:v 2:v ...".
std::string items(int n, bool letters, int value) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        if (!s.empty()) s += ' ';
        // Letters work up to i = 26, which is Z; a larger count would run past the alphabet. The
        // cases below go up to 25, which is Y.
        s += letters ? std::string(1, char('A' + i - 1)) : std::to_string(i);
        s += ':' + std::to_string(value);
    }
    return s;
}

// One view block and the records it must yield. The last three fields have defaults, so a case
// names them only when it needs another font size or grid; they are given by position, so a case
// that changes the corner must also give the font size. A corner of -1 stands for a grid without
// rows or columns.
struct ViewCase {
    const char *name;
    std::string block;            // lines after "View Start, Name: S~A"
    std::vector<Record> records;  // after the header and the option record
    int32_t fontSize = 10;
    int32_t lastRow = 12, lastColumn = 5;
};

// Builds the table of cases. Heights come before widths and hidden rows before hidden columns.
// Heights count 22 per unit: 30 gives 660, and 32778 less the flag 32768 leaves 10, so 220. The
// flag is taken off once, so 65536 leaves 32768 and gives 720896. Widths count 12 per unit and
// point of font size: 10 units at 10 points give 1200, 1 unit at 12 points gives 144.
std::vector<ViewCase> viewCases() {
    // Expected records of the case with more than 20 items on a line, built in loops because it
    // has 48 of them.
    std::vector<Record> batches;
    // Neighbours of equal height are not joined: 22 items give 22 records of one row each.
    for (int i = 1; i <= 22; ++i) batches.push_back(rows(i, i, 22));
    for (int i = 1; i <= 25; ++i) batches.push_back(columns(i, i, 120));
    // Column Z stands on a second width line, with 2 units for 240. It shows that the list goes on
    // to the next line after a line that needed more than one batch.
    batches.push_back(columns(26, 26, 240));
    // Title rows and columns are numbered first and the others follow in their old order. With
    // title row 5, row 5 becomes 1, row 1 becomes 2, row 4 becomes 5 and row 6 stays 6; the hidden
    // rows 2 and 3 become 3 and 4. Records keep the order of the list line, so the new numbers
    // need not rise. A title row outside the grid still counts as one in front: with title row 40,
    // row 12 becomes 13.
    return {
        {"no visible lines: every row, then every column hidden",
         lines({"View End,"}),
         {rows(1, 12, 0), columns(1, 5, 0)}},
        {"hidden rows below and columns right of the visible ranges",
         lines({"View Rows Visible: :1:10", "View Columns Visible: :A:C", "View End,"}),
         {rows(11, 12, 0), columns(4, 5, 0)}},
        {"heights in units of 22, the 32768 flag dropped once",
         kAllVisible + lines({"View Row Heights: 3:30 5:32778 7:65536", "View End,"}),
         {rows(3, 3, 660), rows(5, 5, 220), rows(7, 7, 720896)}},
        {"widths at font size 10",
         kAllVisible + lines({"View Column Widths: A:10 B:5", "View End,"}),
         {columns(1, 1, 1200), columns(2, 2, 600)}},
        {"consecutive width lines in file order",
         kAllVisible +
             lines({"View Column Widths: A:1 B:2 C:3", "View Column Widths: D:4 E:5", "View End,"}),
         {columns(1, 1, 120), columns(2, 2, 240), columns(3, 3, 360), columns(4, 4, 480),
          columns(5, 5, 600)}},
        {"a line of another kind ends a list",
         kAllVisible + lines({"View Column Widths: A:1 B:2 C:3", "View Default Row Height: 12",
                              "View Column Widths: D:4 E:5", "View End,"}),
         {columns(1, 1, 120), columns(2, 2, 240), columns(3, 3, 360)}},
        {"heights come before widths whatever the block's order",
         kAllVisible + lines({"View Column Widths: B:1", "View Row Heights: 2:1", "View End,"}),
         {rows(2, 2, 22), columns(2, 2, 120)}},
        {"title row 5 comes first, the rows above it move down",
         lines({"View Rows Visible: :1", "View Rows Visible: :4:12", "View Columns Visible: :A:E",
                "View Title Row: 5", "View Row Heights: 5:10 1:10 4:10 6:10", "View End,"}),
         {rows(1, 1, 220), rows(2, 2, 220), rows(5, 5, 220), rows(6, 6, 220), rows(3, 4, 0)}},
        {"title rows that lead the sheet change no number",
         kAllVisible + lines({"View Title Row: 1", "View Title Row: 2",
                              "View Row Heights: 1:1 2:1 3:1", "View End,"}),
         {rows(1, 1, 22), rows(2, 2, 22), rows(3, 3, 22)}},
        {"title column C comes first",
         kAllVisible +
             lines({"View Title Column: C", "View Column Widths: A:1 C:1 D:1", "View End,"}),
         {columns(2, 2, 120), columns(1, 1, 120), columns(4, 4, 120)}},
        {"hidden columns move past the title column",
         lines({"View Rows Visible: :1:12", "View Columns Visible: :A:B",
                "View Columns Visible: :E", "View Title Column: E", "View End,"}),
         {columns(4, 5, 0)}},
        {"a title row that lost its mark still moves the others",
         lines({"View Title Row: 3"}) + kAllVisible +
             lines({"View Row Heights: 3:1 4:1", "View End,"}),
         {rows(4, 4, 22), rows(5, 5, 22)}},
        {"a title row beyond the corner still moves the others",
         kAllVisible + lines({"View Title Row: 40", "View Row Heights: 1:1 12:1", "View End,"}),
         {rows(2, 2, 22), rows(13, 13, 22)}},
        {"list numbers outside the grid count as rows without title",
         kAllVisible + lines({"View Title Row: 2", "View Row Heights: 0:1 99:1 2:1",
                              "View Column Widths: Z:1", "View End,"}),
         {rows(1, 1, 22), rows(99, 99, 22), rows(1, 1, 22), columns(26, 26, 120)}},
        {"lines of more than 20 items come in batches",
         kAllVisible + "View Row Heights: " + items(22, false, 1) + "\nView Column Widths: " +
             items(25, true, 1) + "\n" + lines({"View Column Widths: Z:2", "View End,"}),
         batches},
        {"a list line without items ends its list",
         kAllVisible + lines({"View Row Heights: 2:1", "View Row Heights: ",
                              "View Row Heights: 4:1", "View Column Widths: A:1", "View End,"}),
         {rows(2, 2, 22), columns(1, 1, 120)}},
        {"an item without ':' is no item",
         kAllVisible + lines({"View Row Heights: 7", "View Column Widths: A:1", "View End,"}),
         {columns(1, 1, 120)}},
        {"the stream ends after a list line",
         kAllVisible + lines({"View Row Heights: 1:1"}),
         {rows(1, 1, 22)}},
        {"the stream ends inside the only list line", kAllVisible + "View Row Heights: 1:1", {}},
        {"keywords in any case",
         lines({"view rows visible: :1:12", "VIEW COLUMNS VISIBLE: :A:E", "view row heights: 1:5",
                "View column widths: B:1", "view end,"}),
         {rows(1, 1, 110), columns(2, 2, 120)}},
        {"widths at font size 12",
         kAllVisible + lines({"View Column Widths: A:1", "View End,"}),
         {columns(1, 1, 144)},
         12},
        {"widths without a font size are measured at 10 points",
         kAllVisible + lines({"View Column Widths: A:2", "View End,"}),
         {columns(1, 1, 240)},
         0},
        {"a corner without a column: the rows have no flag byte and are hidden together",
         lines({"View Rows Visible: :1:12", "View End,"}),
         {rows(1, 12, 0)},
         10,
         12,
         -1},
        {"a corner without a row: the columns are hidden together",
         lines({"View Columns Visible: :A:E", "View End,"}),
         {columns(1, 5, 0)},
         10,
         -1,
         5},
        {"widths with a font size above 1200 are measured at 10 points",
         kAllVisible + lines({"View Column Widths: A:2", "View End,"}),
         {columns(1, 1, 240)},
         1201},
    };
}

TEST(Sequencer, ViewBlocksYieldTheirRecords) {
    for (const ViewCase &c : viewCases()) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.fontSize = c.fontSize;
        layout.lastRow = c.lastRow;
        layout.lastColumn = c.lastColumn;
        // The helper lines up the signature and the start of the view, so a case holds only what
        // follows them.
        SheetDocument doc(std::string(kSignatureLine) + "View Start, Name: S~A\n" + c.block,
                          layout);
        SheetContext *sheet = doc.openView();
        ASSERT_NE(sheet, nullptr);
        int32_t end = 0;
        const std::vector<Record> all = pullRecords(sheet, &end);
        // Must stop the test here, as the next lines index the first two records.
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[0].kind, CHUNK_SHEET);
        EXPECT_EQ(all[1].kind, CHUNK_SHEET_OPTION);
        EXPECT_EQ(zqsheet::bodyRecords(all), c.records);
        EXPECT_EQ(end, 1);
        // A null chunk is answered with -1 even though the records have ended, so the argument
        // check comes before the end state.
        EXPECT_EQ(zq::nextChunk(sheet, nullptr), -1);
        zq::closeSheet(sheet);
    }
}

TEST(Sequencer, FixtureWithTitleRowsAndColumns) {
    // The grid corner is set by hand here, where the document test gets it by opening the same
    // fixture through the module's table. Both compare with the same expected records, so the two
    // ways must agree.
    Layout layout;
    layout.lastRow = 10;
    layout.lastColumn = 6;
    SheetDocument doc(zqhost::readWholeFile(std::string(ZQ_FIXTURES) + "/sheet_titles_first.zqs"),
                      layout);
    SheetContext *sheet = doc.openView();
    ASSERT_NE(sheet, nullptr);
    const std::vector<Record> expected = zqsheet::titlesFirstRecords();
    int32_t end = 0;
    EXPECT_EQ(pullRecords(sheet, &end), expected);
    EXPECT_EQ(end, 1);
    zq::closeSheet(sheet);
}

TEST(Sequencer, SheetWithNothingEndsAfterHeaderAndOption) {
    Layout layout;
    layout.lastRow = 4;
    layout.lastColumn = 3;
    SheetDocument doc(zqhost::readWholeFile(std::string(ZQ_FIXTURES) + "/sheet_nothing.zqs"),
                      layout);
    SheetContext *sheet = doc.openView();
    ASSERT_NE(sheet, nullptr);
    ReaderChunk chunk;
    std::memset(&chunk, 0, sizeof(chunk));
    EXPECT_EQ(zq::nextChunk(sheet, &chunk), 0);
    EXPECT_EQ(chunk.kind, CHUNK_SHEET);
    EXPECT_EQ(zq::nextChunk(sheet, &chunk), 0);
    EXPECT_EQ(chunk.kind, CHUNK_SHEET_OPTION);
    // Filled with a pattern, so that a write by one of the end calls would show in the comparison
    // below.
    std::memset(&chunk, 0x5A, sizeof(chunk));
    const ReaderChunk untouched = chunk;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(zq::nextChunk(sheet, &chunk), 1) << "call " << i;
    EXPECT_EQ(std::memcmp(&chunk, &untouched, sizeof(chunk)), 0);
    zq::closeSheet(sheet);
}

TEST(Sequencer, HeaderAndOptionFields) {
    Layout layout;
    layout.lastRow = 9;
    layout.lastColumn = 4;
    // The font size enters two header fields: the default column width of 5 gives 5 * 12 * 12 =
    // 720, and the default font size gives 12 * 20 = 240.
    layout.fontSize = 12;
    layout.symbolsOption = 77;
    SheetDocument doc(
        std::string(kSignatureLine) + lines({"View Start, Name: S~A", "View Default Column Width 5",
                                             "View Rows Visible: :1:9", "View Title Row: 3",
                                             "View Title Column: B", "View End,"}),
        layout);
    // A reference into the document, changed before the sheet is opened. The header must later
    // carry this font byte for byte.
    FontSpec &font = doc.document->defaultFont;
    std::strcpy(font.face, "Courier");
    font.bold = 1;
    font.familyFlags = 0x1200;
    SheetContext *sheet = doc.openView();
    ASSERT_NE(sheet, nullptr);

    ReaderChunk chunk;
    std::memset(&chunk, 0x5A, sizeof(chunk));
    // What a 32-bit field holds after the fill with 0x5A. A field that still has this value was
    // not written, which is how the reserved words are checked.
    const int32_t stale = 0x5A5A5A5A;
    ASSERT_EQ(zq::nextChunk(sheet, &chunk), 0);
    // Refers into the chunk itself, so these checks must come before the chunk is filled again for
    // the next record.
    const SheetChunkBody &h = chunk.body.sheet;
    EXPECT_EQ(chunk.kind, CHUNK_SHEET);
    EXPECT_EQ(chunk.reserved4, stale);
    EXPECT_EQ(h.sheetType, 2);
    EXPECT_EQ(h.lastRow, 9) << "the grid size is not remapped";
    EXPECT_EQ(h.lastColumn, 4);
    EXPECT_EQ(h.sheetFlag1, 1);
    EXPECT_EQ(h.sheetFlag2, 1);
    EXPECT_EQ(h.defaultColumnWidth, 720);
    EXPECT_EQ(h.defaultFontSize, 240);
    EXPECT_EQ(std::vector<int32_t>(h.pageSettings, h.pageSettings + 5),
              (std::vector<int32_t>{576, 576, 480, 480, 0}));
    EXPECT_EQ(h.defaultFontFlag, 1);
    EXPECT_EQ(std::memcmp(&h.defaultFont, &font, sizeof(FontSpec)), 0);
    EXPECT_EQ(h.defaultShadingId, -1);
    EXPECT_EQ(h.sheetFlag3, 1);
    for (int32_t word : h.reserved108) EXPECT_EQ(word, stale);
    for (int32_t word : h.reserved128) EXPECT_EQ(word, stale);

    std::memset(&chunk, 0x5A, sizeof(chunk));
    ASSERT_EQ(zq::nextChunk(sheet, &chunk), 0);
    EXPECT_EQ(chunk.kind, CHUNK_SHEET_OPTION);
    EXPECT_EQ(chunk.body.option.optionValue, 77);
    EXPECT_EQ(chunk.reserved4, stale);
    for (int32_t word : chunk.body.option.reserved12) EXPECT_EQ(word, stale);

    // The hidden columns (all but the title column B): only first, last and
    // extent are written.
    std::memset(&chunk, 0x5A, sizeof(chunk));
    // All 9 rows are visible, so the third record is already one of columns. Title column B takes
    // number 1 and A moves to 2. B also parts A from C and D, so this first hidden range is A
    // alone, from 2 to 2.
    ASSERT_EQ(zq::nextChunk(sheet, &chunk), 0);
    EXPECT_EQ(chunk.kind, CHUNK_COLUMNS);
    EXPECT_EQ(chunk.body.extent.first, 2);
    EXPECT_EQ(chunk.body.extent.last, 2);
    EXPECT_EQ(chunk.body.extent.extent, 0);
    EXPECT_EQ(chunk.reserved4, stale);
    for (int32_t word : chunk.body.extent.reserved20) EXPECT_EQ(word, stale);
    zq::closeSheet(sheet);
}

TEST(Sequencer, WithoutSheetOrDocument) {
    ReaderChunk chunk;
    std::memset(&chunk, 0x33, sizeof(chunk));
    const ReaderChunk untouched = chunk;
    EXPECT_EQ(zq::nextChunk(nullptr, &chunk), -1);
    // A zeroed context has no document, which must be answered like a missing sheet, with the
    // chunk left as it was.
    SheetContext orphan{};
    EXPECT_EQ(zq::nextChunk(&orphan, &chunk), -1);
    EXPECT_EQ(std::memcmp(&chunk, &untouched, sizeof(chunk)), 0);
}

// After a failure has ended the records, every later call answers 1, also
// when the stream would serve again.
void expectEndedForGood(SheetContext *sheet) {
    ReaderChunk chunk;
    std::memset(&chunk, 0, sizeof(chunk));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(zq::nextChunk(sheet, &chunk), 1) << "call " << i;
}

TEST(Sequencer, FailuresEndTheSheetForGood) {
    // Yields four records before the cells: header, option, and one for each of the two heights.
    // The blocks below place their faults by this count.
    const std::string text = std::string(kSignatureLine) + "View Start, Name: S~A\n" + kAllVisible +
                             lines({"View Row Heights: 1:1 2:1", "View End,", "(F2) A1 5"});
    ReaderChunk chunk;
    std::memset(&chunk, 0, sizeof(chunk));
    {
        SCOPED_TRACE("the seek to a list line fails");
        SheetDocument doc(text);
        SheetContext *sheet = doc.openView();
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(zq::nextChunk(sheet, &chunk), 0);
        ASSERT_EQ(zq::nextChunk(sheet, &chunk), 0);
        // Seeks are counted from the creation of the stream, so the number to fail is one above
        // the count so far. It is set after the header and option, which makes the seek to the row
        // list the one that fails.
        doc.stream.faults().failSeekAtCall = doc.stream.faults().seeks + 1;
        EXPECT_EQ(zq::nextChunk(sheet, &chunk), 1);
        expectEndedForGood(sheet);
        zq::closeSheet(sheet);
    }
    {
        SCOPED_TRACE("the line at the list offset is no list line");
        SheetDocument doc(text);
        SheetContext *sheet = doc.openView();
        ASSERT_NE(sheet, nullptr);
        // Set after the open, which has stored the true offset of the row list. The seek and the
        // read now succeed, but the line found has another keyword.
        sheet->axes[zq::AXIS_ROWS].extents.offset = doc.lineOffset("View End,");
        ASSERT_EQ(zq::nextChunk(sheet, &chunk), 0);
        ASSERT_EQ(zq::nextChunk(sheet, &chunk), 0);
        EXPECT_EQ(zq::nextChunk(sheet, &chunk), 1);
        expectEndedForGood(sheet);
        zq::closeSheet(sheet);
    }
    {
        SCOPED_TRACE("the seek to the cell lines fails");
        // Used only to find the offset of the cell line, which the layout must hold before the
        // real document is built from the same text.
        SheetDocument probe(text);
        Layout layout;
        layout.sheetStarts = {0, probe.lineOffset("(F2)")};
        SheetDocument doc(text, layout);
        SheetContext *sheet = doc.openView();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->cellDataOffset, layout.sheetStarts[1]);
        // Takes the header, the option and both row records, so the next pull is the one that
        // seeks to the cells.
        for (int i = 0; i < 4; ++i) ASSERT_EQ(zq::nextChunk(sheet, &chunk), 0);
        doc.stream.faults().failSeekAtCall = doc.stream.faults().seeks + 1;
        EXPECT_EQ(zq::nextChunk(sheet, &chunk), 1);
        expectEndedForGood(sheet);
        zq::closeSheet(sheet);
    }
}

TEST(Sequencer, OptionFlagSuppressesObjects) {
    Layout layout;
    layout.objectPlanes = {1, 1};
    layout.optionFlags = ZQ_OPTION_NO_OBJECTS;
    SheetDocument doc(std::string(kSignatureLine) + "View Start, Name: S~A\n" + kAllVisible +
                          lines({"View Row Heights: 4:1", "View End,"}),
                      layout);
    SheetContext *sheet = doc.openView();
    ASSERT_NE(sheet, nullptr);
    // The flag does not change the count: both objects are still counted at the open, but the
    // pulls give no record for them and the done counter stays at 0. Both fields are read before
    // the sheet is closed.
    EXPECT_EQ(sheet->objectsOnSheet, 2);
    int32_t end = 0;
    const std::vector<Record> all = pullRecords(sheet, &end);
    EXPECT_EQ(zqsheet::bodyRecords(all), std::vector<Record>{rows(4, 4, 22)});
    EXPECT_EQ(end, 1);
    EXPECT_EQ(sheet->objectsDone, 0);
    zq::closeSheet(sheet);
}

TEST(Sequencer, ReopeningASheetRebuildsIt) {
    SheetDocument doc(std::string(kSignatureLine) + "View Start, Name: S~A\n" + kAllVisible +
                      lines({"View Title Row: 6", "View Row Heights: 6:1 2:1", "View End,"}));
    std::vector<Record> first;
    // The same document is opened twice. Title row 6 becomes 1 and row 2 becomes 3. A title row
    // left over from the first round and counted again would shift these numbers in the second.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SheetContext *sheet = doc.openView();
        ASSERT_NE(sheet, nullptr);
        const std::vector<Record> all = pullRecords(sheet);
        if (round == 0)
            first = all;
        else
            EXPECT_EQ(all, first);
        EXPECT_EQ(zqsheet::bodyRecords(all), (std::vector<Record>{rows(1, 1, 22), rows(3, 3, 22)}));
        zq::closeSheet(sheet);
    }
}

}  // namespace
