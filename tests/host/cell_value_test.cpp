// The stored value beside the display text: each kind a format code shows,
// with the edges of each (negative, zero, huge and tiny numbers, the ends of
// the calendar and of the day, booleans), read from a file and from bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/harness.h"
#include "zqread/host.h"

namespace {

using zqhost::ValueKind;

struct ValueCase {
    int32_t row;         // in column A of host_values.zqs
    const char *text;    // the display text (null: not compared; "-": none)
    ValueKind kind;
    const char *stored;  // the number as written, or the ISO date or time
    const char *format;  // numberFormat()
};

// The stored number of a case: what the document writes, as the nearest
// double.
double writtenNumber(const char *stored) { return std::strtod(stored, nullptr); }

const ValueCase kCases[] = {
    {1, "3.14", ValueKind::Number, "3.14159", "0.00"},
    {2, "-1234", ValueKind::Number, "-1234.5", "0"},
    {3, "1,234,567.89", ValueKind::Number, "1234567.891", "#,##0.00"},
    {4, "$-1,234", ValueKind::Number, "-1234", "\"$\"#,##0;\"$\"\\-#,##0"},
    {5, "14.0%", ValueKind::Number, "0.1403", "0.0%"},
    {6, "1.23E+04", ValueKind::Number, "12345", "0.00E+00"},
    {7, "1.500e+03", ValueKind::Number, "1.5e3", "0.000e+00"},
    {8, "0.000001234", ValueKind::Number, "0.000001234", "0.000000000"},
    {9, nullptr, ValueKind::Number, "1e300", "0.00"},
    {10, "0.00", ValueKind::Number, "5e-324", "0.00"},
    {11, "-0.00", ValueKind::Number, "-0", "0.00"},
    {12, "0.00", ValueKind::Number, "0", "0.00"},  // no number: 0, as shown
    {13, "inf", ValueKind::Text, nullptr, "@"},
    {14, "2009-07-06", ValueKind::Date, "2009-07-06", "yyyy-mm-dd"},
    {15, "July 6, 2009", ValueKind::Date, "2009-07-06", "mmmm d, yyyy"},
    {16, "1999-12-31", ValueKind::Date, "1999-12-31", "yyyy-mm-dd"},
    {17, "1776-07-04", ValueKind::Date, "1776-07-04", "yyyy-mm-dd"},
    {18, "1900-01-01", ValueKind::Date, "1900-01-01", "yyyy-mm-dd"},
    {19, "1900-02-28", ValueKind::Date, "1900-02-28", "yyyy-mm-dd"},
    {20, "1900-02-29", ValueKind::Text, nullptr, "@"},  // day 60, which never was
    {21, "1900-03-01", ValueKind::Date, "1900-03-01", "yyyy-mm-dd"},
    {22, "2100-01-01", ValueKind::Date, "2100-01-01", "yyyy-mm-dd"},
    {23, "2299-12-31", ValueKind::Date, "2299-12-31", "yyyy-mm-dd"},
    {24, "2300-02-29", ValueKind::Text, nullptr, "@"},  // the calendar's own leap day
    {25, "1900-00-00", ValueKind::Text, nullptr, "@"},
    {26, nullptr, ValueKind::Text, nullptr, "@"},
    {27, "40000", ValueKind::Text, nullptr, "@"},  // a form with no date text
    {28, "18:00:00", ValueKind::Time, "18:00:00", "hh:mm:ss"},
    {29, "12:00:00 AM", ValueKind::Time, "00:00:00", "hh:mm:ss AM/PM"},
    {30, "12:00 PM", ValueKind::Time, "12:00:00", "hh:mm AM/PM"},
    {31, "23:59", ValueKind::Time, "23:59:59", "hh:mm"},
    {32, "24:00:00", ValueKind::Text, nullptr, "@"},
    {33, "18:00:00", ValueKind::DateTime, "2009-07-06T18:00:00", "hh:mm:ss"},
    {34, nullptr, ValueKind::Text, nullptr, "@"},
    {35, "FALSE", ValueKind::Boolean, "false", "\"TRUE\";\"TRUE\";\"FALSE\""},
    {36, "TRUE", ValueKind::Boolean, "true", "\"TRUE\";\"TRUE\";\"FALSE\""},
    {37, "***", ValueKind::Number, "3.9", "\"***\";\"***\";\"***\""},
    {38, "hello world", ValueKind::Text, nullptr, "@"},
    {39, "quoted ^ string", ValueKind::Text, nullptr, "@"},
    {40, "", ValueKind::Empty, nullptr, "General"},
    {41, "2.2", ValueKind::Number, "2.25", "0.0"},  // DN: the attribute table's F1
    {42, "2.2", ValueKind::Number, "2.25", "0.0"},  // a "P " line
    {43, "a label that goeson in the next line", ValueKind::Text, nullptr, "@"},
    {44, "0.12", ValueKind::Number, "0.125", "0.00"},
    {45, "July 2009", ValueKind::Date, "2009-07-06", "mmmm yyyy"},
    {46, "12:00:01", ValueKind::Time, "12:00:01", "hh:mm:ss"},
    {50, "-", ValueKind::Empty, nullptr, "General"},  // in a hidden row
    {51, "12345678901234568.00", ValueKind::Number, "12345678901234567", "0.00"},
    {52, "06:00:00 PM", ValueKind::Time, "18:00:00", "hh:mm:ss AM/PM"},
};

void checkValues(const zqhost::Grid &grid) {
    for (const ValueCase &c : kCases) {
        SCOPED_TRACE("A" + std::to_string(c.row));
        const zqhost::Cell *cell = grid.cell(c.row, 1);
        ASSERT_NE(cell, nullptr);
        if (c.text != nullptr && std::string(c.text) == "-") {
            EXPECT_FALSE(cell->text.has_value());
        } else if (c.text != nullptr) {
            ASSERT_TRUE(cell->text.has_value());
            EXPECT_EQ(*cell->text, c.text);
        }
        const zqhost::Value value = cell->value();
        EXPECT_EQ(zqhost::valueKindName(value.kind()), std::string(zqhost::valueKindName(c.kind)));
        EXPECT_EQ(cell->numberFormat(), c.format);
        switch (c.kind) {
            case ValueKind::Number: {
                const double want = writtenNumber(c.stored);
                EXPECT_EQ(value.number(), want);
                EXPECT_EQ(std::signbit(value.number()), std::signbit(want));
                break;
            }
            case ValueKind::Date:
            case ValueKind::Time:
            case ValueKind::DateTime:
                EXPECT_EQ(value.iso(), c.stored);
                break;
            case ValueKind::Boolean:
                EXPECT_EQ(value.boolean(), std::string(c.stored) == "true");
                break;
            case ValueKind::Text:
                ASSERT_TRUE(cell->text.has_value());
                EXPECT_EQ(value.text(), *cell->text);
                break;
            case ValueKind::Empty:
                EXPECT_TRUE(value.empty());
                break;
        }
    }
}

zqhost::Grid readValues(bool fromFile) {
    zqhost::Reader reader(zqtest::moduleTable());
    auto document = fromFile ? reader.open(zqtest::fixturePath("host_values.zqs"))
                             : reader.openBytes(zqtest::fixture("host_values.zqs"), "values");
    EXPECT_TRUE(document.ok());
    if (!document.ok()) return {};
    auto sheet = document.value()->openSheet(0);
    EXPECT_TRUE(sheet.ok());
    if (!sheet.ok()) return {};
    zqhost::Grid grid = sheet.value()->readGrid();
    EXPECT_TRUE(grid.errors.empty());
    return grid;
}

TEST(CellValue, EveryKindFromBytes) { checkValues(readValues(false)); }
TEST(CellValue, EveryKindFromAFile) { checkValues(readValues(true)); }

// A host that wants the texts alone reads no value.
TEST(CellValue, NoValuesWhenNotAskedFor) {
    zqhost::Reader reader(zqtest::moduleTable());
    zqhost::DocumentOptions options;
    options.storedValues = false;
    auto document = reader.openBytes(zqtest::fixture("host_values.zqs"), "values", options);
    ASSERT_TRUE(document.ok());
    auto sheet = document.value()->openSheet(0);
    ASSERT_TRUE(sheet.ok());
    const zqhost::Grid grid = sheet.value()->readGrid();
    ASSERT_NE(grid.cell(1, 1), nullptr);
    EXPECT_EQ(*grid.cell(1, 1)->text, "3.14");
    for (const auto &placed : grid.cells) EXPECT_TRUE(placed.second.value().empty());
}

// Day counts as host.h describes them: a date's number is the day count it
// was stored as, and a month/day/year text counts its day the same way.
TEST(CellValue, DayCountsOfDates) {
    const zqhost::Grid grid = readValues(false);
    struct {
        int32_t row;
        double number;
    } const days[] = {{14, 40000}, {15, 40000.75}, {16, 36525}, {18, 1}, {19, 59}, {21, 61},
                      {23, 146098}, {17, -45104}};
    for (const auto &d : days) {
        const zqhost::Cell *cell = grid.cell(d.row, 1);
        ASSERT_NE(cell, nullptr) << d.row;
        EXPECT_EQ(cell->value().number(), d.number) << "A" << d.row;
    }
}

// Without an attribute table "DN" is a general number with the precision of
// its value; a later table's first line replaces the first one's default.
TEST(CellValue, DefaultFormatFollowsTheAttributeTables) {
    const std::string head =
        "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n";
    const std::string rest =
        "View Start, Name:  S: ~A\nView Rows Visible: :1:3\nView Columns Visible: :A:A\n"
        "View End,\nBottom right corner : A3\nHeaders and Footers End\n"
        "(DN) A1 2.125\n(DN) A2 40000\n";
    struct {
        const char *tables;
        const char *text1;
        const char *format1;
        ValueKind kind2;
    } const cases[] = {
        // The precision is searched behind the first ".", the value's own.
        {"", "2", "0", ValueKind::Number},
        {"Attr Table Start\n(CO1|P10|)\nAttr Table end\n", "2.1", "#,##0.0", ValueKind::Number},
        {"Attr Table Start\n(F2)\nAttr Table end\nAttr Table Start\n(D6)\nAttr Table end\n",
         "40000", "@", ValueKind::Date},
    };
    zqhost::Reader reader(zqtest::moduleTable());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tables);
        auto document = reader.openBytes(head + c.tables + rest, "dn");
        ASSERT_TRUE(document.ok()) << document.error().message;
        auto sheet = document.value()->openSheet(0);
        ASSERT_TRUE(sheet.ok());
        const zqhost::Grid grid = sheet.value()->readGrid();
        const zqhost::Cell *first = grid.cell(1, 1);
        const zqhost::Cell *second = grid.cell(2, 1);
        ASSERT_TRUE(first != nullptr && second != nullptr);
        if (c.kind2 == ValueKind::Date) {
            // A date default shows the number 2.125 as the date of day 2.
            EXPECT_EQ(first->value().kind(), ValueKind::Date);
            EXPECT_EQ(second->value().iso(), "2009-07-06");
            EXPECT_EQ(second->numberFormat(), "yyyy-mm-dd");
            continue;
        }
        EXPECT_EQ(*first->text, c.text1);
        EXPECT_EQ(first->numberFormat(), c.format1);
        EXPECT_EQ(first->value().number(), 2.125);
        EXPECT_EQ(second->value().kind(), c.kind2);
    }
}

// The file stream reads a window at a time: a cell line that runs across
// the window's edge, or starts right at it, is still read whole.
TEST(CellValue, LinesAcrossTheFileWindow) {
    std::string document =
        "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n"
        "View Start, Name:  S: ~A\nView Rows Visible: :1:9000\nView Columns Visible: :A:A\n"
        "View End,\nBottom right corner : A9000\nHeaders and Footers End\n";
    for (int row = 1; row <= 9000; ++row) {
        // Lines of different lengths put line starts on every offset near
        // the window's edge.
        document += "(F4) A" + std::to_string(row) + " " + std::to_string(row) + "." +
                    std::string(static_cast<size_t>(row % 7), '0') + "625\n";
    }
    const std::string path = ::testing::TempDir() + "zq_window_" + std::to_string(::getpid()) + ".zqs";
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(document.data(), 1, document.size(), f);
        std::fclose(f);
    }
    zqhost::Reader reader(zqtest::moduleTable());
    auto opened = reader.open(path);
    ASSERT_TRUE(opened.ok());
    auto sheet = opened.value()->openSheet(0);
    ASSERT_TRUE(sheet.ok());
    const zqhost::Grid grid = sheet.value()->readGrid();
    std::remove(path.c_str());
    for (int row = 1; row <= 9000; ++row) {
        const zqhost::Cell *cell = grid.cell(row, 1);
        ASSERT_NE(cell, nullptr) << row;
        const std::string written =
            std::to_string(row) + "." + std::string(static_cast<size_t>(row % 7), '0') + "625";
        ASSERT_EQ(cell->value().kind(), ValueKind::Number) << row;
        ASSERT_EQ(cell->value().number(), std::strtod(written.c_str(), nullptr)) << row;
    }
}

}  // namespace
