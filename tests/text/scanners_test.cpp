// Scanners: results and where each leaves its cursor.
#include "text/scanners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the zq text scanners on writable copies of short texts and checks both the value returned
// and where the cursor or index stops. The position matters as much as the value, because the
// scanners are chained and each starts where the one before stopped. The combined address scan is
// checked against such a chain, and the list scanners are called repeatedly until they report the
// end.
struct CursorCase {
    const char *text;
    int32_t result;
    int advanced;  // cursor offset after the call
};

TEST(Scanners, ColumnLetters) {
    // Letters count in base 26 with A as 1, so "IV" is 9 * 26 + 22 = 256. The digit is the
    // character code less 64, which makes "a" 97 - 64 = 33 and "[" 27. A third letter gives -1
    // with all three consumed. Leading blanks and line feeds are skipped, but a carriage return is
    // not.
    const std::vector<CursorCase> cases = {
        {"A", 1, 1},    {"Z", 26, 1},   {"AA", 27, 2},    {"AZ", 52, 2},  {"BA", 53, 2},
        {"IV", 256, 2}, {"ZZ", 702, 2}, {"  B12", 2, 3},  {"ABC", -1, 3}, {"12", -1, 0},
        {"   ", -1, 3}, {"", -1, 0},    {"a", 33, 1},     {"z", 58, 1},   {"[", 27, 1},
        {"\nC7", 3, 2}, {"\rC", -1, 0}, {"AB!C1", 28, 2}, {"~B", -1, 0},
    };
    for (const CursorCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The scanner takes a pointer to a char pointer, so it needs a writable copy, not the
        // literal.
        std::string text = c.text;
        char *cursor = text.data();
        EXPECT_EQ(zq::scanColumnLetters(&cursor), c.result);
        EXPECT_EQ(cursor - text.data(), c.advanced);
    }
}

TEST(Scanners, Integer) {
    // At the end of the text the result is -1, with leading blanks consumed. Another character
    // that is no digit gives 0 and stays unread, so "-5" is 0 with the cursor still on the minus
    // sign.
    const std::vector<CursorCase> cases = {
        {" 42 x", 42, 3},
        {"12:5", 12, 2},
        {"-5", 0, 0},
        {"", -1, 0},
        {"  ", -1, 2},
        {"x", 0, 0},
        {"007", 7, 3},
        {"\n9", 9, 2},
        {"2147483647", 2147483647, 10},
        // Digit runs beyond 32 bits saturate and the whole run is consumed.
        {"99999999999999999999z", 2147483647, 20},
    };
    for (const CursorCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        char *cursor = text.data();
        EXPECT_EQ(zq::scanInteger(&cursor), c.result);
        EXPECT_EQ(cursor - text.data(), c.advanced);
    }
}

TEST(Scanners, SheetPrefix) {
    // Without a '!' the answer is sheet 1 and the cursor goes back to the letters, as in "C7 5".
    // Skipped blanks stay skipped, and a '!' after a later blank, as in "C7 Hello!", does not
    // count. A bad prefix gives -1 but is consumed with its '!', so "ABC!A1" leaves the cursor at
    // 4.
    const std::vector<CursorCase> cases = {
        {"B!C7 5", 2, 2}, {"C7 5", 1, 0}, {"C7 Hello!", 1, 0}, {"  AA!B1", 27, 5}, {"\nB!C7", 2, 3},
        {"", 1, 0},       {" C7", 1, 1},  {"!A1", -1, 1},      {"ABC!A1", -1, 4},
    };
    for (const CursorCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        char *cursor = text.data();
        EXPECT_EQ(zq::scanSheetPrefix(&cursor), c.result);
        EXPECT_EQ(cursor - text.data(), c.advanced);
    }
}

// The one-pass address scan gives what the three scanners give in turn, on
// the common address and on every form that leaves the common way.
TEST(Scanners, CellAddressAsTheScannersInTurn) {
    const std::vector<std::string> texts = {
        "C7 5",  "AA12",  "B!C7 5", "C7 Hello!", "  AA!B1 x", "\nB!C7", "",   " C7", "!A1",
        "ABC9 1", "C 7",  "C\n7",   "C7!x",      "C7\n5",     "7",      "C",   "Cx7 1",
        "z9 1",  "C99999999999 1", "A1!", "A1B2 3", "[9 1",     "IV65536", "  ",
        "AB!CD12 x", "B!C7x", "B! C7", "B!7 1", "B!C 7", "B!", "!", "B!C7!D", "ABC!C7 1",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        // Each way of scanning gets its own copy, so neither can affect the other's input.
        std::string a = text, b = text;
        char *chained = a.data();
        const int32_t sheet = zq::scanSheetPrefix(&chained);
        const int32_t column = zq::scanColumnLetters(&chained);
        const int32_t row = zq::scanInteger(&chained);
        char *cursor = b.data();
        int32_t got[3] = {0, 0, 0};
        zq::scanCellAddress(&cursor, &got[0], &got[1], &got[2]);
        EXPECT_EQ(got[0], sheet);
        EXPECT_EQ(got[1], column);
        EXPECT_EQ(got[2], row);
        // The cursors point into different strings, so their offsets are compared.
        EXPECT_EQ(cursor - b.data(), chained - a.data());
    }
}

// Holds a column and its value from columnItems, or the first and second number from numberPairs.
struct Item {
    int32_t a, b;
};

std::vector<Item> columnItems(std::string text) {
    std::vector<Item> items;
    char *cursor = text.data();
    int32_t column = 0, value = 0;
    // The limit of 50 ends the loop if a scanner reports items without moving on.
    while (items.size() < 50 && zq::scanColumnItem(&cursor, &column, &value))
        items.push_back({column, value});
    return items;
}

std::vector<Item> numberPairs(std::string text, int32_t from = 0) {
    std::vector<Item> items;
    std::string copy = text;
    int32_t index = from, first = 0, second = 0;
    while (items.size() < 50 && zq::scanNumberPair(text.data(), &index, &first, &second))
        items.push_back({first, second});
    // scanNumberPair gets a writable pointer, so this shows that it left the text as it was.
    EXPECT_EQ(text, copy) << "the text must be unchanged";
    return items;
}

struct ListCase {
    const char *text;
    std::vector<Item> items;
};

TEST(Scanners, ColumnItems) {
    // Nothing after the colon still makes an item, with -1 as its value, whereas letters with no
    // colon before the end of the text make none.
    const std::vector<ListCase> cases = {
        {"A:120 IV:88", {{1, 120}, {256, 88}}},
        {"", {}},
        {"   ", {}},
        {"B:5", {{2, 5}}},
        {"C:", {{3, -1}}},
        // Letters that run to the end of the text end the list.
        {"A:1 BC", {{1, 1}}},
        {"D", {}},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<Item> got = columnItems(c.text);
        ASSERT_EQ(got.size(), c.items.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].a, c.items[i].a);
            EXPECT_EQ(got[i].b, c.items[i].b);
        }
    }
}

TEST(Scanners, NumberPairs) {
    // A minus sign ends one number and begins the next: "12:300-13:200" gives 12:300 and then
    // -13:200. A missing second number is 0 here, where a column item has -1.
    const std::vector<ListCase> cases = {
        {"3:300 5:250", {{3, 300}, {5, 250}}},
        {"12:300-13:200", {{12, 300}, {-13, 200}}},
        {"1:", {{1, 0}}},
        {"1: 5", {{1, 0}}},  // the blank ends the second number; "5" has no colon
        {" \r\n7:+8", {{7, 8}}},
        // No ':' before the end of the text: the list ends there.
        {"4:40 99", {{4, 40}}},
        {"", {}},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<Item> got = numberPairs(c.text);
        ASSERT_EQ(got.size(), c.items.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].a, c.items[i].a);
            EXPECT_EQ(got[i].b, c.items[i].b);
        }
    }
}

TEST(Scanners, NumberPairLeavesIndexOnTheEndingCharacter) {
    std::string text = "3:300 5:250";
    int32_t index = 0, first = 0, second = 0;
    ASSERT_EQ(zq::scanNumberPair(text.data(), &index, &first, &second), 1);
    // Index 5 is the blank after "3:300"; the next call skips it and ends at 11, the length of the
    // text. A call from there returns 0 and leaves the index alone.
    EXPECT_EQ(index, 5);
    ASSERT_EQ(zq::scanNumberPair(text.data(), &index, &first, &second), 1);
    EXPECT_EQ(index, 11);
    EXPECT_EQ(zq::scanNumberPair(text.data(), &index, &first, &second), 0);
    EXPECT_EQ(index, 11);
}

}  // namespace
