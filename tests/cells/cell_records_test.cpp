// Cell records on hand-built sheets: finding cell lines and their addresses,
// the records of cell lines (addresses outside the grid, other sheets, hidden
// and empty cells, text blocks), and the walk over format-only cells.
#include "Readers/zqread/cells/cell_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/cells_sheet.h"

namespace {

using cellstest::HandSheet;

struct LocateCase {
    const char *line;
    int32_t sheet, column, row;
    int cursor;    // offset of the "(" in the line that was taken
    bool skipped;  // the line is passed over and the one after it taken
};

TEST(LocateCellLine, AddressesAndLineStarts) {
    const std::vector<LocateCase> cases = {
        {"(F2) A1 5", 1, 1, 1, 0, false},
        {"P (F2) A1 5", 1, 1, 1, 2, false},
        {"(F2) B!C7 5", 2, 3, 7, 0, false},
        {"(F2) C7 Hello!", 1, 3, 7, 0, false},
        {"(F2) AB!IV300 x", 28, 256, 300, 0, false},
        {"(F2)A1 5", 1, 1, 1, 0, false},
        {"(F2) ABC5 x", 1, -1, 5, 0, false},
        {"(F2)", 1, -1, -1, 0, false},
        {"Print (F2) A1 5", 1, 26, 9, 0, true},
        {"(F2 A1 5", 1, 26, 9, 0, true},
        {"P F2) A1 5", 1, 26, 9, 0, true},
        {" (F2) A1 5", 1, 26, 9, 0, true},
        {"", 1, 26, 9, 0, true},
    };
    for (const LocateCase &c : cases) {
        SCOPED_TRACE(c.line);
        HandSheet hand(std::string(c.line) + "\n(G) Z9 after\n", 10, 10);
        int32_t sheet = 0, row = 0, column = 0;
        char *code = nullptr;
        ASSERT_TRUE(zq::locateCellLine(hand.sheet, &sheet, &row, &column, &code));
        EXPECT_EQ(sheet, c.sheet);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(code - hand.sheet->lineBuffer, c.cursor);
        EXPECT_EQ(std::string(hand.sheet->lineBuffer), c.skipped ? "(G) Z9 after" : c.line);
    }
}

TEST(LocateCellLine, EndOfInput) {
    for (const char *text : {"", "Print\n", "(F2 A1 5\n", "(F2) A1 5"}) {
        SCOPED_TRACE(text);
        HandSheet hand(text, 10, 10);
        int32_t sheet = 0, row = 0, column = 0;
        char *code = nullptr;
        EXPECT_FALSE(zq::locateCellLine(hand.sheet, &sheet, &row, &column, &code));
    }
}

// A record of the kind the host reads, filled with a pattern first so that a
// field the emitter should write but does not stands out.
ReaderChunk staleChunk() {
    ReaderChunk chunk;
    std::memset(&chunk, 0xAB, sizeof(chunk));
    return chunk;
}

TEST(CellRecords, FieldsOfAVisibleCell) {
    HandSheet hand("(F2,1|B,P12|) B3 3.14159\n", 5, 5);
    const int64_t liveBefore = hand.env.stats().liveBlocks;
    ReaderChunk chunk = staleChunk();
    ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
    // The formatted text went back to the allocator once copied.
    EXPECT_EQ(hand.env.stats().liveBlocks, liveBefore);
    const CellChunkBody &cell = chunk.body.cell;
    EXPECT_EQ(chunk.kind, CHUNK_CELL);
    EXPECT_EQ(cell.column, 2);
    EXPECT_EQ(cell.row, 3);
    ASSERT_NE(cell.text, nullptr);
    EXPECT_STREQ(cell.text, "3.14");
    EXPECT_EQ(cell.textLength, 5);
    ASSERT_EQ(hand.callback.textBlockCount(), 1u);
    EXPECT_EQ(hand.callback.textBlockSize(0), 5u);
    EXPECT_EQ(cell.cellFlags, 0x0482);
    EXPECT_EQ(cell.backColour, 0xFFFFFF);
    EXPECT_EQ(cell.textColour, 0);
    EXPECT_EQ(cell.hasBorders, 0);
    EXPECT_EQ(cell.shadingId, 0);
    EXPECT_EQ(cell.fontChanged, 1);
    EXPECT_STREQ(cell.font.face, "Times");
    EXPECT_EQ(cell.font.size, 12);
    EXPECT_EQ(cell.font.bold, 1);
    EXPECT_EQ(cell.font.italic, 0);
    EXPECT_EQ(cell.font.familyFlags, 0x1200);
    EXPECT_EQ(cell.trailerFlag, 0);
    EXPECT_EQ(cell.trailerCode, 7);
    EXPECT_EQ(cell.trailerValue, 0);
    EXPECT_EQ(hand.cellFlags(3, 2) & zq::FLAG_EMITTED, zq::FLAG_EMITTED);
    EXPECT_EQ(zq::readCellChunk(hand.sheet, &chunk), 0);
}

TEST(CellRecords, BordersGoIntoTheRecordBySide) {
    HandSheet hand("(F2||L1R2T3B4) A1 1\n", 3, 3);
    ReaderChunk chunk = staleChunk();
    ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
    const CellChunkBody &cell = chunk.body.cell;
    EXPECT_NE(cell.hasBorders, 0);
    EXPECT_EQ(cell.leftBorderStyle, 5);
    EXPECT_EQ(cell.rightBorderStyle, 6);
    EXPECT_EQ(cell.topBorderStyle, 7);
    EXPECT_EQ(cell.bottomBorderStyle, 8);
    for (int32_t colour : {cell.leftBorderColour, cell.rightBorderColour, cell.topBorderColour,
                           cell.bottomBorderColour})
        EXPECT_EQ(colour, 0);
}

// What a cell record says about its code and value, to compare records of
// the same cell line read at different places in the line buffer.
std::string recordSummary(const ReaderChunk &chunk) {
    const CellChunkBody &cell = chunk.body.cell;
    std::string s = std::to_string(cell.column) + "," + std::to_string(cell.row);
    for (int32_t n : {int32_t{cell.cellFlags}, cell.backColour, cell.textColour, cell.shadingId,
                      int32_t{cell.hasBorders}, int32_t{cell.leftBorderStyle},
                      int32_t{cell.topBorderStyle}, cell.font.size, int32_t{cell.font.bold},
                      int32_t{cell.font.italic}, int32_t{cell.font.underline}})
        s += "," + std::to_string(n);
    return s + " [" + (cell.text != nullptr ? cell.text : "(null)") + "]";
}

// The code's parts and the value are found in one pass over the code, a word
// of the line at a time: every mark ("|", ",", a blank, the ")") must count
// wherever it falls within or across the words, and nothing behind the ")"
// may count, up to the end of the buffer. Each line's "#" takes a run of the
// alignment code ",1", which says the same however often it is repeated, so
// that the marks behind it move along the words while the record stays the
// same; "P " and blanks in front move the whole code along the buffer, up to
// the line reader's limit of 198 characters.
TEST(CellRecords, CodePartsWhereverTheyFallInTheLine) {
    const std::vector<std::string> lines = {
        "(F2#|B,P12|SH2) B3 3.14159",
        "(F2#|I|L1R2T3B4) A1 1",
        "(',3#|D|) A1 some text here",
        "(G#) A1 5",
        "(F2#,VC|BG5,FG2|SH3FG2) A1 7",
        "(F2# |B|) A1 7",
        "(T0#|P10|) C2 0.5",
        "(P2#|U|T1) B1 0.25",
        "(F1,2,3,4,VT#|B,I,U,P14,FG3|L2B1SH5BG2) C3 -1234.5",
        // A code with fewer than two bars takes its parts from bars behind
        // its ")" as well.
        "(G#) A1 ||B1",
        "(F2#|I) A1 |B1",
        "('#) A1 a|b|c,d",
    };
    for (const std::string &pattern : lines) {
        const size_t mark = pattern.find('#');
        auto withRun = [&](int runs) {
            std::string run;
            for (int i = 0; i < runs; ++i) run += ",1";
            return pattern.substr(0, mark) + run + pattern.substr(mark + 1);
        };
        std::string expected;
        {
            HandSheet hand(withRun(1) + "\n", 5, 5);
            ReaderChunk chunk = staleChunk();
            ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1) << pattern;
            expected = recordSummary(chunk);
        }
        for (int runs = 1; runs <= 12; ++runs) {
            const std::string line = withRun(runs);
            const int longest = 198 - 2 - static_cast<int>(line.size());
            for (int shift = -1; shift <= longest; ++shift) {
                SCOPED_TRACE(line + " moved by " + std::to_string(shift));
                HandSheet hand((shift < 0 ? "" : "P " + std::string(size_t(shift), ' ')) + line + "\n",
                               5, 5);
                ReaderChunk chunk = staleChunk();
                ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
                EXPECT_EQ(recordSummary(chunk), expected);
            }
        }
    }
    // A code that the buffer's end cuts before its ")" is no cell line, and
    // neither is the rest of its line.
    HandSheet cut("P " + std::string(190, ' ') + "(F2|B|SH2) A1 5\n(') A1 next\n", 5, 5);
    ReaderChunk chunk = staleChunk();
    ASSERT_EQ(zq::readCellChunk(cut.sheet, &chunk), 1);
    EXPECT_STREQ(chunk.body.cell.text, "next");
}

struct AddressCase {
    const char *line;
    int32_t result;
    bool errorCode;
};

TEST(CellRecords, AddressesAgainstTheGrid) {
    const std::vector<AddressCase> cases = {
        {"(F2) C3 1", 1, false},    // the bottom-right corner
        {"(F2) A0 1", 1, false},    // row 0 is accepted (and hidden)
        {"(F2) D1 1", 0, true},     // column beyond the corner
        {"(F2) A4 1", 0, true},     // row beyond the corner
        {"(F2) ABC1 1", 0, true},   // no column
        {"(F2) 1 1", 0, true},      // no letters at all
        {"(F2) B!A1 1", 0, false},  // another sheet ends the cells quietly
    };
    for (const AddressCase &c : cases) {
        SCOPED_TRACE(c.line);
        HandSheet hand(std::string(c.line) + "\n(F2) A1 2\n", 3, 3);
        ReaderChunk chunk = staleChunk();
        EXPECT_EQ(zq::readCellChunk(hand.sheet, &chunk), c.result);
        EXPECT_EQ(hand.env.errorCode(), c.errorCode ? ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS : 0);
        // A line that ends the cells is consumed.
        ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
        EXPECT_EQ(chunk.body.cell.row, 1);
        EXPECT_STREQ(chunk.body.cell.text, "2.00");
    }
}

TEST(CellRecords, SheetPrefixesOnALaterSheet) {
    HandSheet hand("(F2) B!A1 1\n(F2) B!B2 2\n(F2) C!A1 3\n", 3, 3, 2);
    ReaderChunk chunk = staleChunk();
    ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
    EXPECT_EQ(chunk.body.cell.column, 1);
    ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
    EXPECT_EQ(chunk.body.cell.column, 2);
    EXPECT_EQ(chunk.body.cell.row, 2);
    EXPECT_EQ(zq::readCellChunk(hand.sheet, &chunk), 0);
    EXPECT_EQ(hand.env.errorCode(), 0);
}

struct HiddenCase {
    const char *name;
    uint8_t rowFlags, columnFlags;
    bool hidden;
};

TEST(CellRecords, HiddenCellsKeepTheirFormatButNoText) {
    const std::vector<HiddenCase> cases = {
        {"visible row and column", zq::FLAG_VISIBLE, zq::FLAG_VISIBLE, false},
        {"title row that is not visible", zq::FLAG_TITLE, zq::FLAG_VISIBLE, false},
        {"title column that is not visible", zq::FLAG_VISIBLE, zq::FLAG_TITLE, false},
        {"hidden row", 0, zq::FLAG_VISIBLE, true},
        {"hidden column", zq::FLAG_VISIBLE, 0, true},
        {"only the emitted bit on the row byte", zq::FLAG_EMITTED, zq::FLAG_VISIBLE, true},
    };
    for (const HiddenCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A label whose string goes on over the next line; a hidden cell's value
        // is never read, so that line is passed over by the next search.
        HandSheet hand("('||L3) B2 first\n (F2) C3 9\n(F2) C3 5\n", 3, 3);
        hand.rowFlags(2) = c.rowFlags;
        hand.columnFlags(2) = c.columnFlags;
        ReaderChunk chunk = staleChunk();
        ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
        const CellChunkBody &cell = chunk.body.cell;
        EXPECT_EQ(cell.column, 2);
        EXPECT_EQ(cell.row, 2);
        EXPECT_EQ(cell.cellFlags, 0x0082);
        EXPECT_NE(cell.hasBorders, 0);
        EXPECT_EQ(cell.leftBorderStyle, 7);
        EXPECT_EQ(cell.fontChanged, 1);
        EXPECT_EQ(hand.cellFlags(2, 2) & zq::FLAG_EMITTED, zq::FLAG_EMITTED);
        if (c.hidden) {
            EXPECT_EQ(cell.text, nullptr);
            EXPECT_EQ(cell.textLength, 0);
            EXPECT_EQ(hand.callback.textBlockCount(), 0u);
        } else {
            ASSERT_NE(cell.text, nullptr);
            EXPECT_STREQ(cell.text, "first(F2) C3 9");
            EXPECT_EQ(cell.textLength, 15);
        }
        ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
        EXPECT_STREQ(chunk.body.cell.text, "5.00");
    }
}

// The cell's shading id is what the host's registration returns, taken
// unread; the request carries the shading's address and nothing else.
TEST(CellRecords, ShadingIdIsTheHostsAnswer) {
    HandSheet hand("(F2||SH2) A1 1\n(F2||SH3) A2 2\n", 3, 3);
    zqhost::SheetCallback callback(-7);
    hand.sheet->hostCookie = callback.cookie();
    ReaderChunk chunk = staleChunk();
    ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
    EXPECT_EQ(chunk.body.cell.shadingId, -7);
    ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
    EXPECT_EQ(chunk.body.cell.shadingId, -6);
    ASSERT_EQ(callback.shadings().size(), 2u);
    EXPECT_EQ(callback.shadings()[1].percent, 25);
    for (const auto &request : callback.requests()) {
        if (request.request != REQUEST_REGISTER_SHADING) continue;
        EXPECT_EQ(request.reserved, 0);
    }
}

TEST(CellRecords, EmptyValuesWithoutShadingOrBordersMakeNoRecord) {
    HandSheet hand("(F2) A1\n(F2) A2 \n(F2||SH2) A3\n(F2||L3) B1\n(F2) B2 7\n", 3, 3);
    ReaderChunk chunk = staleChunk();

    ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
    EXPECT_EQ(chunk.body.cell.row, 3);
    EXPECT_EQ(chunk.body.cell.shadingId, hand.callback.firstShadingId());
    EXPECT_EQ(chunk.body.cell.hasBorders, 0);
    ASSERT_NE(chunk.body.cell.text, nullptr);
    EXPECT_STREQ(chunk.body.cell.text, "");
    EXPECT_EQ(chunk.body.cell.textLength, 1);

    ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
    EXPECT_EQ(chunk.body.cell.column, 2);
    EXPECT_EQ(chunk.body.cell.row, 1);
    EXPECT_EQ(chunk.body.cell.shadingId, 0);
    EXPECT_NE(chunk.body.cell.hasBorders, 0);

    ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
    EXPECT_STREQ(chunk.body.cell.text, "7.00");

    // The passed-over cells are not marked, so their format ids still count.
    EXPECT_EQ(hand.cellFlags(1, 1), 0);
    EXPECT_EQ(hand.cellFlags(2, 1), 0);
    EXPECT_EQ(hand.cellFlags(3, 1), zq::FLAG_EMITTED);
}

struct TypeCase {
    const char *line;
    const char *text;
};

TEST(CellRecords, GeneralFormatWithAQuotedValueIsAQuotedString) {
    const std::vector<TypeCase> cases = {
        {"(Gf) A1 \"two words\"", "two words"},
        {"(Gf) A1  \"after a blank\"", "after a blank"},
        {"(F2) A1 \"x\"", "0.00"},
        {"(') A1 \"kept\"", "\"kept\""},
    };
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(c.line);
        HandSheet hand(std::string(c.line) + "\n", 2, 2);
        ReaderChunk chunk = staleChunk();
        ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
        ASSERT_NE(chunk.body.cell.text, nullptr);
        EXPECT_STREQ(chunk.body.cell.text, c.text);
    }
}

TEST(CellRecords, MissingTextBlocks) {
    // The host refuses the block: the size it was asked for stays.
    {
        HandSheet hand("(') A1 Hello\n", 2, 2);
        hand.callback.failTextRequest(1);
        const int64_t liveBefore = hand.env.stats().liveBlocks;
        ReaderChunk chunk = staleChunk();
        ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
        EXPECT_EQ(chunk.body.cell.text, nullptr);
        EXPECT_EQ(chunk.body.cell.textLength, 6);
        EXPECT_EQ(hand.env.stats().liveBlocks, liveBefore);
    }
    // The value cannot be formatted: a cell without text, and no block asked for.
    {
        HandSheet hand("(F2) A1 12.5\n", 2, 2);
        hand.env.failAllocation(hand.env.stats().calls + 1);
        const int64_t liveBefore = hand.env.stats().liveBlocks;
        ReaderChunk chunk = staleChunk();
        ASSERT_EQ(zq::readCellChunk(hand.sheet, &chunk), 1);
        EXPECT_EQ(hand.env.stats().failures, 1);
        EXPECT_EQ(chunk.body.cell.text, nullptr);
        EXPECT_EQ(chunk.body.cell.textLength, 0);
        EXPECT_EQ(hand.callback.textBlockCount(), 0u);
        EXPECT_EQ(hand.env.stats().liveBlocks, liveBefore);
    }
}

struct Position {
    int32_t column, row;
    bool operator==(const Position &o) const { return column == o.column && row == o.row; }
};

TEST(FormatOnlyCells, WalkOverFormatIds) {
    HandSheet hand("", 4, 4);
    hand.addAttribute(2, "(G||SH2)");
    hand.addAttribute(3, "(G||L3FG0)");
    hand.setFormat(1, 2, 2);
    hand.setFormat(1, 3, 9);  // no entry with this id: passed over
    hand.setFormat(2, 1, 3);
    hand.setFormat(3, 3, 2);
    hand.cellFlags(3, 3) |= zq::FLAG_EMITTED;  // came from a cell line
    hand.setFormat(4, 4, 3);
    hand.rowFlags(4) = 0;  // visibility plays no part in the walk

    ReaderChunk chunk = staleChunk();
    std::vector<Position> positions;
    std::vector<int32_t> shadings;
    std::vector<int32_t> borders;
    while (positions.size() < 10 && zq::readFormatOnlyCell(hand.sheet, &chunk) == 1) {
        const CellChunkBody &cell = chunk.body.cell;
        positions.push_back({cell.column, cell.row});
        shadings.push_back(cell.shadingId);
        borders.push_back(cell.hasBorders != 0 ? cell.leftBorderStyle : -1);
        // The first record is reset in full; later ones rely on the host
        // handing the same record back.
        EXPECT_EQ(chunk.kind, CHUNK_CELL);
        EXPECT_EQ(cell.text, nullptr);
        EXPECT_EQ(cell.textLength, 0);
        EXPECT_EQ(cell.cellFlags, 0);
        EXPECT_EQ(cell.fontChanged, 0);
        EXPECT_EQ(cell.backColour, 0xFFFFFF);
        EXPECT_EQ(cell.textColour, 0);
        EXPECT_EQ(cell.trailerValue, 0);
    }
    EXPECT_EQ(positions, (std::vector<Position>{{2, 1}, {1, 2}, {4, 4}}));
    EXPECT_EQ(shadings, (std::vector<int32_t>{hand.callback.firstShadingId(), 0, 0}));
    EXPECT_EQ(borders, (std::vector<int32_t>{-1, 7, 7}));
    ASSERT_EQ(hand.callback.shadings().size(), 1u);
    EXPECT_EQ(hand.callback.shadings()[0].percent, 15);
    // The walk is over for good; it marks nothing.
    EXPECT_EQ(zq::readFormatOnlyCell(hand.sheet, &chunk), 0);
    EXPECT_EQ(hand.sheet->formatWalkRow, 5);
    EXPECT_EQ(hand.sheet->formatWalkColumn, 1);
    EXPECT_EQ(hand.cellFlags(1, 2), 0);
}

TEST(FormatOnlyCells, NothingToWalk) {
    {
        SCOPED_TRACE("format ids but an empty attribute table");
        HandSheet hand("", 3, 3);
        hand.setFormat(1, 1, 1);
        ReaderChunk chunk = staleChunk();
        EXPECT_EQ(zq::readFormatOnlyCell(hand.sheet, &chunk), 0);
        EXPECT_EQ(hand.sheet->formatWalkRow, 0);
        EXPECT_EQ(hand.sheet->formatWalkColumn, 0);
        EXPECT_EQ(zq::readFormatOnlyCell(hand.sheet, &chunk), 0);
    }
    {
        SCOPED_TRACE("attributes but no format ids");
        HandSheet hand("", 3, 3);
        hand.addAttribute(1, "(G||SH2)");
        ReaderChunk chunk = staleChunk();
        EXPECT_EQ(zq::readFormatOnlyCell(hand.sheet, &chunk), 0);
        EXPECT_EQ(zq::readFormatOnlyCell(hand.sheet, &chunk), 0);
        EXPECT_TRUE(hand.callback.requests().empty());
    }
}

}  // namespace
