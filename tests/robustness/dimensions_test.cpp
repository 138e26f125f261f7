// Sizes that come from the file: grid corners whose tables do not fit, row and
// column numbers near the ends of int32, thousands of sheets, long lines in
// every place. The module asks the host only for what the document needs (a
// size that overflows as exactly 0x80000000 bytes) and ends cleanly when the
// host refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Readers/zqread/internal.h"
#include "support/robustness_drive.h"

namespace {

using zqrobust::DriveResult;

constexpr uint32_t kOverflowRequest = 0x80000000u;

// One sheet on plane A; the parts that the cases vary are put in their places.
struct Parts {
    std::string corner = "J20";
    std::string view = "View Rows Visible: :1:20\nView Columns Visible: :A:J\n";
    std::string tables;  // between the sheet names and the corner
    std::string beforeCells;
    std::string cells = "(G||) A1 1\n";
    int fontSize = 10;
};

std::string documentOf(const Parts &parts) {
    return "*BEGIN SPREADSHEETS VERSION=4400000 ENCODING=ASCII\n"
           "Symbols         0 0 0 0 0 " +
           std::to_string(parts.fontSize) +
           " 0 0 0 0\n"
           "View Start, Name: 'Sheet1:~A'\n" +
           parts.view +
           "View End,\n"
           "SHEETS TABLE\n"
           "SHEET A ~Sheet1~\n"
           "Sheets Table End\n" +
           parts.tables + "Bottom right corner : " + parts.corner + "\n" + parts.beforeCells +
           "Headers and Footers End\n" + parts.cells;
}

struct Read {
    DriveResult result;  // with the digest of every record
    zqhost::AllocatorStats stats;
    int32_t errorCode = 0;
};

Read readDocument(const std::string &bytes, int64_t capBytes = 0) {
    zqhost::Environment env;
    zqhost::MemoryStream stream(bytes);
    env.capBytes(capBytes);
    Read read;
    zqrobust::DriveOptions options;
    options.keepDigest = true;
    read.result = zqrobust::driveDocument(env, stream, options);
    read.stats = env.stats();
    read.errorCode = env.errorCode();
    return read;
}

std::string letters(int plane) {  // 1 = A, 27 = AA
    std::string text;
    if (plane > 26) text += static_cast<char>('A' + (plane - 1) / 26 - 1);
    text += static_cast<char>('A' + (plane - 1) % 26);
    return text;
}

TEST(Dimensions, GridThatCannotBeAddressedIsAskedForAsTheOverflowSize) {
    // The row table alone needs (lastRow + 1) entries of a row record.
    const char *const corners[] = {"ZZ2147483647", "A2147483647", "IV2147483646", "ZZ2147483648",
                                   "ZZ99999999999999999999"};
    for (const char *corner : corners) {
        SCOPED_TRACE(corner);
        Parts parts;
        parts.corner = corner;
        const Read read = readDocument(documentOf(parts));
        EXPECT_EQ(read.result.problem, "");
        EXPECT_EQ(read.result.sheetCount, 1);
        EXPECT_EQ(read.result.records, 0) << "the sheet opened without its grid";
        EXPECT_EQ(read.stats.largestRequest, kOverflowRequest);
    }
}

TEST(Dimensions, LargeGridIsAskedForExactlyAndRefusedCleanly) {
    Parts parts;
    parts.corner = "ZZ3000";
    const std::string bytes = documentOf(parts);
    const uint32_t rowTable = 3001 * sizeof(zq::CellFlagRow);
    const Read whole = readDocument(bytes);
    ASSERT_EQ(whole.result.problem, "");
    EXPECT_GT(whole.result.records, 2);
    EXPECT_EQ(whole.stats.largestRequest,
              std::max<uint32_t>({rowTable, sizeof(DocumentContext), sizeof(SheetContext)}));

    // The grid takes 3001 rows of 703 flag bytes; caps that stop it at the
    // row table and part-way through the rows.
    for (int64_t cap : {int64_t{64} << 10, int64_t{1} << 20, int64_t{2} << 20}) {
        SCOPED_TRACE("cap " + std::to_string(cap));
        const Read refused = readDocument(bytes, cap);
        EXPECT_EQ(refused.result.problem, "");
        EXPECT_EQ(refused.result.records, 0);
        EXPECT_GE(refused.stats.failures, 1);
    }
}

TEST(Dimensions, NumbersNearTheEndsOfInt32StayInsideTheGrid) {
    Parts parts;
    parts.view =
        "View Title Row: 2147483647\n"
        "View Title Row: -2147483648\n"
        "View Title Column: ZZ\n"
        "View Rows Visible: :-5:2147483647\n"
        "View Rows Visible: :2147483647:-2147483648\n"
        "View Columns Visible: :A:ZZ\n"
        "View Default Column Width 2147483647\n"
        "View Row Heights: 2147483647:2147483647-2147483648:32768 0:99999999999 21:5\n"
        "View Column Widths: ZZ:2147483647 A:99999999999 ABC:5 K:7\n";
    parts.beforeCells =
        "Row List A 2147483647 ! 2147483647 0 2147483647 7 -5 -1 7\n"
        "Row List A 3 ! 3 2147483647 0 7 4 99999999999 7\n"
        "Graphic Obj Start: 1\n"
        "Object Type: Graphics\n"
        "Object Plane: A\n"
        "Top corner A:ZZ2147483647 X = 1e30 Y = -1e30\n"
        "Bot corner A:A99999999999 X = 3.4e38 Y = nan\n"
        "Graphic Obj End: 1\n";
    // The first address outside the grid ends the cells: it comes last.
    parts.cells =
        "(D1||) A1 99999999999\n"
        "(GR||) A2 2147483648\n"
        "(T0||) A3 -1e300\n"
        "(S9||) B1 1e308\n"
        "(F2||) ZZ1 2\n"
        "(G||) A2147483647 1\n";
    // A default font size outside 1 to 1200 leaves the width formula without
    // a divisor.
    for (int fontSize : {10, 0, 1200, 1201, 2147483647}) {
        SCOPED_TRACE("font size " + std::to_string(fontSize));
        parts.fontSize = fontSize;
        const Read read = readDocument(documentOf(parts));
        EXPECT_EQ(read.result.problem, "");
        EXPECT_NE(read.result.digest.find("\nV "), std::string::npos) << "no cell came out";
        EXPECT_EQ(read.errorCode, ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS)
            << "the cell at row 2147483647 lies outside the grid";
    }
}

TEST(Dimensions, CornerWithoutAUsableRowOrColumn) {
    for (const char *corner : {"ABC20", "ZZ", "", "-5", "A0"}) {
        SCOPED_TRACE(std::string("corner '") + corner + "'");
        Parts parts;
        parts.corner = corner;
        const Read read = readDocument(documentOf(parts));
        EXPECT_EQ(read.result.problem, "");
        EXPECT_LE(read.stats.largestRequest, sizeof(DocumentContext));
    }
}

TEST(Dimensions, ThousandsOfSheets) {
    // More sheets than two letters can name planes: planes repeat, and only
    // the first 702 sheets have a name line.
    const int sheets = 2000;
    std::string views;
    std::string names = "SHEETS TABLE\n";
    std::string cells;
    for (int i = 1; i <= sheets; ++i) {
        const std::string plane = letters((i - 1) % 702 + 1);
        views += "View Start, Name: 'S" + std::to_string(i) + ":~" + plane +
                 "'\nView Rows Visible: :1:3\nView Columns Visible: :A:C\nView End,\n";
        if (i <= 702) {
            names += "SHEET " + plane + " ~Sheet " + std::to_string(i) + "~\n";
            cells += "(G||) " + plane + "!A1 " + std::to_string(i) + "\n";
        }
    }
    const std::string bytes = "*BEGIN SPREADSHEETS VERSION=4400000 ENCODING=ASCII\n" + views +
                              names +
                              "Sheets Table End\nBottom right corner : C3\n"
                              "Headers and Footers End\n" +
                              cells;
    const Read read = readDocument(bytes);
    ASSERT_EQ(read.result.problem, "");
    EXPECT_EQ(read.result.sheetCount, sheets);
    EXPECT_EQ(read.stats.largestRequest, sheets * sizeof(SheetEntry));
    EXPECT_GE(read.result.records, 3 * sheets) << "header, option and a cell per sheet";

    // A host that cannot hold the sheet list: the sheets found so far stay
    // usable.
    const Read capped = readDocument(bytes, int64_t{sheets} * sizeof(SheetEntry));
    EXPECT_EQ(capped.result.problem, "");
    EXPECT_GT(capped.result.sheetCount, 0);
    EXPECT_LT(capped.result.sheetCount, sheets);
}

// The number of cells in a digest whose text is longer than length.
int cellsWithTextLongerThan(const std::string &digest, size_t length) {
    int count = 0;
    for (size_t at = digest.find("\nV "); at != std::string::npos;
         at = digest.find("\nV ", at + 1)) {
        const size_t open = digest.find('\'', at);
        const size_t end = digest.find('\n', at + 1);
        if (open < end && digest.rfind('\'', end) - open - 1 > length) ++count;
    }
    return count;
}

TEST(Dimensions, LongLinesEverywhere) {
    const std::string pad(1000, 'x');
    Parts parts;
    parts.view = "View Rows Visible: :1:20 " + pad + "\nView Columns Visible: :A:J " + pad +
                 "\nView Title Row: 3 " + pad + "\nView Column Widths:";
    for (int i = 0; i < 100; ++i) parts.view += " " + letters(i % 10 + 1) + ":" + std::to_string(i);
    parts.view += "\nView Row Heights:";
    for (int i = 0; i < 100; ++i) parts.view += " " + std::to_string(i % 20 + 1) + ":300";
    parts.view += "\n";
    parts.tables = "COLORMAP" + pad + "\nRed " + pad + "\nEND COLORMAP" + pad +
                   "\nTYPEFACE TABLE\n" + pad + "\nEND TYPEFACE TABLE\nAttr Table Start\n(F2|" +
                   pad + "|" + pad + ")\nAttr Table end\n";
    parts.beforeCells = "Row List A 1 !";
    for (int i = 0; i < 200; ++i) parts.beforeCells += " 0 5 1";
    parts.beforeCells += "\nGraphic Obj Start: 1\nObject Type: Graphics" + pad +
                         "\nObject Plane: A" + pad + "\nObject Source Width : " + pad +
                         "\nObject Source Height : " + pad + "\n*BEGIN GRAPHICS VERSION" + pad +
                         "\n" + pad + "\n*END GRAPHICS\nGraphic Obj End: 1\n";
    // A format code that does not close within the line buffer, a long
    // value, a label over 50 continuation lines longer than their buffer, and
    // a quoted string that never closes, up to a last line without line feed.
    parts.cells =
        "(G|" + pad + "|" + pad + ") A4 5\n(G||) A1 " + pad + "\n('||) A2 label" + pad + "\n";
    for (int i = 0; i < 50; ++i) parts.cells += " " + std::string(700, 'c') + "\n";
    parts.cells += "(G||) A3 \"never closed " + pad + "\n";
    for (int i = 0; i < 50; ++i) parts.cells += std::string(700, 'q') + "\n";
    parts.cells += std::string(100000, 'z');
    const std::string bytes = documentOf(parts);
    const Read read = readDocument(bytes);
    EXPECT_EQ(read.result.problem, "");
    EXPECT_EQ(read.result.sheetCount, 1);
    EXPECT_EQ(cellsWithTextLongerThan(read.result.digest, 50 * 690), 1)
        << "the quoted string takes every line to the end of the document";
    // No request beyond what the document's text needs.
    EXPECT_LE(read.stats.largestRequest, bytes.size());

    // A view line far longer than its buffer: the sheet's name is cut, its
    // plane letters are lost, and the sheet does not open.
    const Read longName =
        readDocument("*BEGIN SPREADSHEETS VERSION=4400000 ENCODING=ASCII\nView Start, Name: '" +
                     std::string(3000, 'n') + ":~A'\nView End,\n");
    EXPECT_EQ(longName.result.problem, "");
    EXPECT_EQ(longName.result.sheetCount, 1);
    EXPECT_EQ(longName.result.records, 0);
    EXPECT_EQ(longName.stats.largestRequest, sizeof(DocumentContext));
}

}  // namespace
