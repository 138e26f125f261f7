// Stored values as workbook values: each kind with the number format that
// shows its display text again; what an application shows of a number;
// sheet names made valid for a workbook.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "Host/api.h"
#include "xlsx_format.h"

namespace {

using zqconvert::XlsxValue;

// What a workbook application shows for a stored number under each number
// format, as LibreOffice showed it: 15 significant digits, a half rounded
// away from zero, no minus sign on a zero.
TEST(XlsxValues, WhatAnApplicationShows) {
    using zqhost::ShownForm;
    const struct {
        double number;
        ShownForm form;
        int16_t precision;
        const char *shown;
    } cases[] = {
        {0.125, ShownForm::Fixed, 2, "0.13"},
        {1.005, ShownForm::Fixed, 2, "1.01"},
        {2.675, ShownForm::Fixed, 2, "2.68"},
        {8.345, ShownForm::Fixed, 2, "8.35"},
        {1.45, ShownForm::Fixed, 1, "1.5"},
        {2.5, ShownForm::Fixed, 0, "3"},
        {-0.5, ShownForm::Fixed, 0, "-1"},
        {0.0000001, ShownForm::Fixed, 2, "0.00"},
        {-0.001, ShownForm::Fixed, 2, "?"},
        {-0.0, ShownForm::Fixed, 2, "0.00"},
        {0.3 + 0.0 + 0.1 - 0.1, ShownForm::General, 9, "0.300000000"},
        {123456789012345678.0, ShownForm::Fixed, 0, "123456789012346000"},
        {999.9996, ShownForm::Fixed, 3, "1000.000"},
        {1234567.891, ShownForm::Comma, 2, "1,234,567.89"},
        {999.5, ShownForm::Comma, 0, "1,000"},
        {-1234.5, ShownForm::Currency, 0, "$-1,235"},
        {0.82, ShownForm::Currency, 2, "$0.82"},
        {0.1405, ShownForm::Percent, 1, "14.1%"},
        {0.1403, ShownForm::Percent, 1, "14.0%"},
        {12345, ShownForm::Scientific, 2, "1.23E+04"},
        {0.000123456, ShownForm::Scientific, 2, "1.23E-04"},
        {1e-300, ShownForm::Scientific, 2, "1.00E-300"},
        {1.5e100, ShownForm::Scientific, 2, "1.50E+100"},
        {0, ShownForm::Scientific, 2, "0.00E+00"},
        {-0.0001, ShownForm::Scientific, 2, "-1.00E-04"},
        {9.996, ShownForm::Scientific, 2, "1.00E+01"},
        {1500, ShownForm::GeneralExponent, 3, "1.500e+03"},
        {3.14159, ShownForm::Fixed, -1, "3.141590"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        zqhost::StoredValue stored;
        stored.kind = zqhost::ValueKind::Number;
        stored.form = c.form;
        stored.precision = c.precision;
        stored.number = c.number;
        EXPECT_EQ(zqconvert::workbookShows(stored), c.shown);
    }
}

// Each kind of stored value as it goes into the workbook: the value with its
// format where an application shows the display text from it, the value
// with the display text for its format where it rounds otherwise, the text
// where no workbook cell holds the value as the reader shows it.
TEST(XlsxValues, EveryKindOfStoredValue) {
    auto library = zqhost::Library::load(ZQ_LIBRARY_FILE);
    ASSERT_TRUE(library.ok()) << library.error().message;
    const zqhost::Reader reader(library.value());
    auto document = reader.open(ZQ_FIXTURES "/host_values.zqs");
    ASSERT_TRUE(document.ok());
    auto sheet = document.value()->openSheet(0);
    ASSERT_TRUE(sheet.ok());
    const zqhost::Grid grid = sheet.value()->readGrid();
    constexpr auto kNumber = XlsxValue::Kind::Number;
    constexpr auto kText = XlsxValue::Kind::Text;
    constexpr auto kBoolean = XlsxValue::Kind::Boolean;
    const struct {
        int32_t row;
        XlsxValue::Kind kind;
        double number;
        const char *format;  // null: the display text as a literal
    } cases[] = {
        {1, kNumber, 3.14159, "0.00"},
        {2, kNumber, -1234.5, nullptr},  // printf shows -1234, an application -1235
        {3, kNumber, 1234567.891, "#,##0.00"},
        {4, kNumber, -1234, "\"$\"#,##0;\"$\"\\-#,##0"},
        {5, kNumber, 0.1403, "0.0%"},
        {6, kNumber, 12345, "0.00E+00"},
        {7, kNumber, 1500, "0.000e+00"},
        {9, kText, 0, nullptr},  // its digits are longer than a format
        {11, kNumber, -0.0, nullptr},
        {13, kText, 0, nullptr},
        {14, kNumber, 40000, "yyyy-mm-dd"},
        {15, kNumber, 40000.75, "[$-409]mmmm d, yyyy"},
        {16, kNumber, 36525, "yyyy-mm-dd"},
        {17, kText, 0, nullptr},  // before the workbook's calendar
        {19, kText, 0, nullptr},  // a day the applications count apart
        {21, kNumber, 61, "yyyy-mm-dd"},
        {23, kNumber, 146098, "yyyy-mm-dd"},
        {28, kNumber, 0.75, "hh:mm:ss"},
        {29, kNumber, 0, "[$-409]hh:mm:ss AM/PM"},
        {33, kNumber, 40000.75, "hh:mm:ss"},
        {35, kBoolean, 0, "\"TRUE\";\"TRUE\";\"FALSE\""},
        {36, kBoolean, 1, "\"TRUE\";\"TRUE\";\"FALSE\""},
        {37, kNumber, 3.9, "\"***\";\"***\";\"***\""},
        {38, kText, 0, nullptr},
        {44, kNumber, 0.125, nullptr},  // 0.12 shown, 0.13 by an application
        {46, kNumber, 43201.0 / 86400, "hh:mm:ss"},  // the second shown
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("A" + std::to_string(c.row));
        const zqhost::Cell *cell = grid.cell(c.row, 1);
        ASSERT_TRUE(cell != nullptr && cell->text.has_value());
        const XlsxValue value = zqconvert::xlsxValueOf(*cell);
        EXPECT_EQ(value.kind, c.kind);
        if (c.kind == kText) {
            EXPECT_EQ(value.text, *cell->text);
            continue;
        }
        EXPECT_EQ(value.number, c.number);
        const std::string literal = "\"" + *cell->text + "\"";
        EXPECT_EQ(value.numberFormat, c.format != nullptr ? std::string(c.format)
                                                          : literal + ";" + literal + ";" + literal);
    }
}

TEST(XlsxSheetNames, ValidUniqueIgnoringCase) {
    const struct {
        const char *name;
        const char *expected;
    } cases[] = {
        {"Summary", "Summary"},
        {"summary", "summary (2)"},
        {"SUMMARY", "SUMMARY (3)"},
        {"Q1/Q2 [draft]: *", "Q1_Q2 _draft__ _"},
        {"'quoted'", "quoted"},
        {"", "Sheet 6"},
        {"History", "Sheet 7"},
        {"A name that is far longer than thirty-one characters", "A name that is far longer than"},
        {"A name that is far longer than thirty-one", "A name that is far longer t (2)"},
        {"Übersicht für das Jahr zweitausendvierundzwanzig", "Übersicht für das Jahr zweitaus"},
    };
    zqconvert::XlsxSheetNames names;
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names.take(c.name, ++number), c.expected);
    }
}

}  // namespace

// Every fixture through both ways of writing (the first read that finds the
// late cells, and one read holding each sheet), so that the sanitizer build
// sees the writer's whole path; what the workbooks show is
// check_workbooks.py's.
TEST(XlsxWorkbooks, EveryFixtureBothWays) {
    auto library = zqhost::Library::load(ZQ_LIBRARY_FILE);
    ASSERT_TRUE(library.ok()) << library.error().message;
    const zqhost::Reader reader(library.value());
    const std::string folder = ::testing::TempDir();
    const std::string documents[] = {
        ZQ_EXAMPLES "/quarterly_report.zqs", ZQ_FIXTURES "/xlsx_dates.zqs",
        ZQ_FIXTURES "/xlsx_numbers.zqs",     ZQ_FIXTURES "/xlsx_styles.zqs",
        ZQ_FIXTURES "/xlsx_times.zqs",       ZQ_FIXTURES "/sheet_titles_first.zqs",
        ZQ_FIXTURES "/tool_two_sheets.zqs",  ZQ_FIXTURES "/tool_cell_outside_grid.zqs",
        ZQ_FIXTURES "/xlsx_pictures.zqs"};
    for (const std::string &document : documents) {
        SCOPED_TRACE(document);
        const std::string path = folder + "/zq-xlsx-test.xlsx";
        const zqconvert::ReadSettings settings;
        for (const bool oneRead : {false, true}) {
            const zqconvert::DocumentData data =
                zqconvert::writeWorkbook(reader, document, nullptr, settings, path, oneRead);
            EXPECT_FALSE(data.openError);
            EXPECT_TRUE(std::ifstream(path).good());
            // The reader's refused link is the only warning; none is the writer's.
            for (const std::string &warning : data.warnings)
                EXPECT_NE(warning.find("linked object path"), std::string::npos) << warning;
        }
        std::remove(path.c_str());
    }
}
