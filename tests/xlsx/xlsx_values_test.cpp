// Display texts as workbook values: each form the reader prints becomes the
// number behind it with the number format that prints it again; a text that
// would come back otherwise stays text. Sheet names made valid for a workbook.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "Host/api.h"
#include "xlsx_format.h"

namespace {

using zqconvert::XlsxValue;

struct ValueCase {
    const char *text;
    XlsxValue::Kind kind;
    double number;
    const char *format;
};

constexpr XlsxValue::Kind kText = XlsxValue::Kind::Text;
constexpr XlsxValue::Kind kNumber = XlsxValue::Kind::Number;
constexpr XlsxValue::Kind kBoolean = XlsxValue::Kind::Boolean;

const ValueCase kValueCases[] = {
    // Fixed and comma numbers.
    {"3.14", kNumber, 3.14, "0.00"},
    {"-3.14", kNumber, -3.14, "0.00"},
    {"1001", kNumber, 1001, "0"},
    {"0", kNumber, 0, "0"},
    {"0.000000", kNumber, 0, "0.000000"},
    {"1234.5", kNumber, 1234.5, "0.0"},
    {"1,234,567.89", kNumber, 1234567.89, "#,##0.00"},
    {"-1,234", kNumber, -1234, "#,##0"},
    {"123,456", kNumber, 123456, "#,##0"},
    {"999999999999999", kNumber, 999999999999999, "0"},
    // Currency: the minus behind the dollar sign.
    {"$1,234.00", kNumber, 1234, "\"$\"#,##0.00;\"$\"\\-#,##0.00"},
    {"$-1,234", kNumber, -1234, "\"$\"#,##0;\"$\"\\-#,##0"},
    {"$0.82", kNumber, 0.82, "\"$\"#,##0.00;\"$\"\\-#,##0.00"},
    // Percentages and scientific notation.
    {"12.5%", kNumber, 0.125, "0.0%"},
    {"-5%", kNumber, -0.05, "0%"},
    {"1.23E+04", kNumber, 12300, "0.00E+00"},
    {"1E+100", kNumber, 1e100, "0E+00"},
    {"-4.5E-07", kNumber, -4.5e-7, "0.0E+00"},
    {"0.00E+00", kNumber, 0, "0.00E+00"},
    {"1.500e+03", kNumber, 1500, "0.000e+00"},
    // Times.
    {"06:00:00 PM", kNumber, 0.75, "[$-409]hh:mm:ss AM/PM"},
    {"12:00 AM", kNumber, 0, "[$-409]hh:mm AM/PM"},
    {"12:00 PM", kNumber, 0.5, "[$-409]hh:mm AM/PM"},
    {"18:00:00", kNumber, 0.75, "hh:mm:ss"},
    {"16:30", kNumber, 0.6875, "hh:mm"},
    // Dates, 6 July 2009 (40000) in every form.
    {"July 6, 2009", kNumber, 40000, "[$-409]mmmm\\ d\\,\\ yyyy"},
    {"Jul 06, 2009", kNumber, 40000, "[$-409]mmm\\ dd\\,\\ yyyy"},
    {"06 Jul 09", kNumber, 40000, "[$-409]dd\\ mmm\\ yy"},
    {"07/06/09", kNumber, 40000, "mm\\/dd\\/yy"},
    {"06.07.09", kNumber, 40000, "dd\\.mm\\.yy"},
    {"2009-07-06", kNumber, 40000, "yyyy\\-mm\\-dd"},
    {"09-07-06", kNumber, 40000, "yy\\-mm\\-dd"},
    {"2009 07 06", kNumber, 40000, "yyyy\\ mm\\ dd"},
    {"09 07 06", kNumber, 40000, "yy\\ mm\\ dd"},
    {"090706", kNumber, 40000, "yymmdd"},
    {"06.07.2009", kNumber, 40000, "dd\\.mm\\.yyyy"},
    {"July 2009", kNumber, 39995, "[$-409]mmmm\\ yyyy"},
    {"31/12/99", kNumber, 36525, "dd\\/mm\\/yy"},
    {"December 31, 1999", kNumber, 36525, "[$-409]mmmm\\ d\\,\\ yyyy"},
    {"February 29, 2000", kNumber, 36585, "[$-409]mmmm\\ d\\,\\ yyyy"},
    {"1900-03-01", kNumber, 61, "yyyy\\-mm\\-dd"},
    // Booleans.
    {"TRUE", kBoolean, 1, "\"TRUE\";\"TRUE\";\"FALSE\""},
    {"FALSE", kBoolean, 0, "\"TRUE\";\"TRUE\";\"FALSE\""},
    // Texts that would come back otherwise.
    {"007", kText, 0, ""},
    {"-0.00", kText, 0, ""},
    {"$-0", kText, 0, ""},
    {"+5", kText, 0, ""},
    {"5 ", kText, 0, ""},
    {"1.", kText, 0, ""},
    {".5", kText, 0, ""},
    {"1,23", kText, 0, ""},
    {"12,3456", kText, 0, ""},
    {"$1234", kText, 0, ""},
    {"1234567890123456", kText, 0, ""},
    {"1.23E+4", kText, 0, ""},
    {"1.23E+400", kText, 0, ""},
    {"12.3E+04", kText, 0, ""},
    {"24:00:00", kNumber, 1, "[hh]:mm:ss"},
    {"24:00", kNumber, 1, "[hh]:mm"},
    {"24:00:01", kText, 0, ""},
    {"13:00 PM", kText, 0, ""},
    {"12:60", kText, 0, ""},
    {"00/00/00", kText, 0, ""},
    {"February 29, 2300", kText, 0, ""},
    {"1900-01-01", kText, 0, ""},
    {"Jully 6, 2009", kText, 0, ""},
    {"July 06, 2009", kText, 0, ""},
    {"inf", kText, 0, ""},
    {"***", kText, 0, ""},
    {"True", kText, 0, ""},
    {"Region", kText, 0, ""},
};

TEST(XlsxValues, EveryReaderFormAndTheTextsThatStayText) {
    for (const ValueCase &c : kValueCases) {
        SCOPED_TRACE(c.text);
        const XlsxValue value = zqconvert::xlsxValueOf(c.text);
        EXPECT_EQ(value.kind, c.kind);
        if (value.kind == c.kind && c.kind != kText) {
            EXPECT_DOUBLE_EQ(value.number, c.number);
            EXPECT_EQ(value.numberFormat, c.format);
        }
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
