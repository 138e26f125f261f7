// The sheet list handed to the host: one entry per view line with its name
// and view offset, and the names a "SHEETS TABLE" puts in their place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal.h"
#include "support/document_text.h"
#include "support/harness.h"

namespace {

using zqtest::documentOf;
using zqtest::lineOffset;

TEST(SheetList, EntriesOfThreeSheets) {
    const std::string text = zqtest::fixture("document_three_sheets.zqs");
    zqtest::Doc doc(text);
    ASSERT_EQ(doc.open(), 1);
    ASSERT_EQ(doc.info.sheetCount, 3);
    struct Expected {
        const char *name;
        int32_t nameLength;
        const char *viewLine;
    };
    const Expected expected[] = {
        {"Budget", 6, "View Start, Name:  Budget: Top A1"},
        // Renamed by the sheets table; the length stays that of the view line.
        {"Forecast 2025", 8, "View Start, Name:  Forecast: Top A1"},
        {"Notes", 5, "View Start, Name:  Notes: Top A1"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        const SheetEntry &entry = doc.info.sheets[i];
        EXPECT_STREQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.nameLength, expected[i].nameLength);
        EXPECT_EQ(entry.nameCount, expected[i].nameLength);
        EXPECT_EQ(entry.entryMark, 0);
        EXPECT_EQ(entry.entryFlags, 0x4000);
        EXPECT_EQ(entry.viewOffset, lineOffset(text, expected[i].viewLine));
    }
    EXPECT_EQ(doc.env.errorCode(), 0);
}

struct ViewLineCase {
    const char *name;
    std::string line;
    std::string sheetName;
};

TEST(SheetList, NameOfTheViewLine) {
    const std::string longName(230, 'n');
    const std::vector<ViewLineCase> cases = {
        {"up to the colon", "View Start, Name:  Budget: Top A1", "Budget"},
        {"any character before the name", "View Start, Name: XBudget:", "Budget"},
        {"keyword in lower case", "view start, name:  lower: x", "lower"},
        {"empty name", "View Start, Name:  : Top A1", ""},
        // Without a colon the name is the rest of the line.
        {"no colon", "View Start, Name:  No colon here", "No colon here"},
        {"line ends at the keyword", "View Start, Name: ", ""},
        {"line ends one behind the keyword", "View Start, Name: X", ""},
        // A line longer than the line buffer is cut at 198 characters; the
        // rest comes as a line of its own and names no sheet.
        {"longer than a line", "View Start, Name:  " + longName, std::string(179, 'n')},
    };
    // A full line in front leaves its bytes in the line buffer behind the
    // terminator of each shorter line: the name must stop at the terminator.
    const std::string filler(198, 'x');
    for (const ViewLineCase &c : cases) {
        SCOPED_TRACE(c.name);
        zqtest::Doc doc(documentOf({filler, c.line}));
        ASSERT_EQ(doc.open(), 1);
        ASSERT_EQ(doc.info.sheetCount, 1);
        EXPECT_EQ(doc.sheetName(0), c.sheetName);
        EXPECT_EQ(doc.info.sheets[0].nameLength, static_cast<int32_t>(c.sheetName.size()));
        EXPECT_EQ(doc.info.sheets[0].viewOffset,
                  static_cast<int32_t>(zqtest::kDocumentHead.size() + filler.size() + 1));
    }
}

struct NamesCase {
    const char *name;
    std::vector<std::string> table;  // the lines after "SHEETS TABLE"
    std::vector<std::string> names;
};

TEST(SheetList, SheetsTableNames) {
    const std::vector<NamesCase> cases = {
        {"second sheet renamed", {"SHEET B ~Second Quarter~"}, {"One", "Second Quarter"}},
        {"both, lower-case keyword", {"sheet A ~Alpha~", "SHEET B ~Beta~"}, {"Alpha", "Beta"}},
        {"empty name", {"SHEET A ~~"}, {"", "Two"}},
        {"first pair of tildes", {"SHEET A ~a~b~"}, {"a", "Two"}},
        {"one tilde changes nothing", {"SHEET B ~open"}, {"One", "Two"}},
        {"no tilde changes nothing", {"SHEET B Two"}, {"One", "Two"}},
        {"blanks before the letters", {"SHEET   B ~Far~"}, {"One", "Far"}},
        {"a later line for the same sheet wins", {"SHEET A ~x~", "SHEET A ~y~"}, {"y", "Two"}},
        // The line that ends the table is dropped: the next one is not a name.
        {"table ended", {"END", "SHEET A ~late~"}, {"One", "Two"}},
        {"longest name a line holds",
         {"SHEET A ~" + std::string(188, 'x') + "~"},
         {std::string(188, 'x'), "Two"}},
    };
    for (const NamesCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {"View Start, Name:  One: Top A1",
                                          "View Start, Name:  Two: Top A1", "SHEETS TABLE"};
        lines.insert(lines.end(), c.table.begin(), c.table.end());
        lines.push_back("SHEETS TABLE END");
        zqtest::Doc doc(documentOf(lines));
        ASSERT_EQ(doc.open(), 1);
        ASSERT_EQ(doc.info.sheetCount, 2);
        EXPECT_EQ(doc.sheetName(0), c.names[0]);
        EXPECT_EQ(doc.sheetName(1), c.names[1]);
        EXPECT_EQ(doc.info.sheets[0].nameLength, 3);
        EXPECT_EQ(doc.info.sheets[1].nameLength, 3);
    }
}

// The line that ends the sheets table is not dispatched, even when it is a
// keyword line; the scan goes on with the line after it.
TEST(SheetList, LineEndingTheTableIsDropped) {
    const std::vector<std::string> lines = {
        "View Start, Name:  One: Top A1", "SHEETS TABLE", "SHEET A ~Renamed~",
        "View Start, Name:  Dropped: x",  "Row List A 1", "Row List A 2"};
    const std::string text = documentOf(lines);
    zqtest::Doc doc(text);
    ASSERT_EQ(doc.open(), 1);
    ASSERT_EQ(doc.info.sheetCount, 1);
    EXPECT_EQ(doc.sheetName(0), "Renamed");
    EXPECT_EQ(doc.document->rowLists.firstOffset, lineOffset(text, "Row List A 1"));

    zqtest::Doc direct(documentOf(
        {"View Start, Name:  One: Top A1", "SHEETS TABLE", "Row List A 1", "Row List A 2"}));
    ASSERT_EQ(direct.open(), 1);
    EXPECT_EQ(direct.document->rowLists.firstOffset,
              lineOffset(direct.stream.bytes(), "Row List A 2"));
}

// Many sheets: the entry array grows one entry at a time and keeps every
// earlier entry as it was.
TEST(SheetList, ManySheets) {
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i)
        lines.push_back("View Start, Name:  S" + std::to_string(i) + ": x");
    const std::string text = documentOf(lines);
    zqtest::Doc doc(text);
    ASSERT_EQ(doc.open(), 1);
    ASSERT_EQ(doc.info.sheetCount, 300);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(doc.sheetName(i), "S" + std::to_string(i));
        EXPECT_EQ(doc.info.sheets[i].viewOffset, lineOffset(text, lines[i]));
    }
}

}  // namespace
