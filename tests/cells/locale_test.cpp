// A host that has set a locale with a decimal comma sees the same cell text
// as one in the "C" locale: numbers are read and written with a point.
#include <gtest/gtest.h>
#include <locale.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Readers/zqread/cells/format_codes.h"
#include "Readers/zqread/cells/cell_records.h"
#include "support/cells_format_context.h"

namespace {

using zqtest::FormatContext;

// A cell line through the number-format decoder and the value formatting, as
// the cell reader runs them.
std::string cellText(FormatContext &context, const std::string &line) {
    char *buffer = context.loadLine(line);
    int32_t type = 0, precision = 0, dateForm = 0;
    // The type, precision and date form decoded here from the code in parentheses steer
    // formatCellValue below, so this call has to come first.
    zq::decodeNumberFormat(context.document, buffer, zq::CodeSource::CellLine, &type,
                               &precision, &dateForm);
    // The value starts behind the blank that ends the cell name. In "(F2||) A1 3.14159" the ")" is
    // at 5, the search from 7 passes the blank at 6 and finds the one at 9, so the value starts at
    // 10.
    char *value = buffer + line.find(' ', line.find(')') + 2) + 1;
    char *block = zq::formatCellValue(context.sheet, value, type, precision, dateForm);
    if (block == nullptr) return "(null)";
    std::string text(block);
    zq::hostFree(context.env.host(), block);
    return text;
}

struct LocaleCase {
    const char *line;
    const char *text;
};

// A number read with a decimal comma would stop at the point: 0.75 would become 0 and the time
// 00:00:00 instead of 18:00:00.
const LocaleCase kCells[] = {
    {"(F2||) A1 3.14159", "3.14"},
    {"(Ff||) A1: 2.71828", "2.71828"},
    {"(CO2||) A1 1234567.891", "1,234,567.89"},
    {"(C2||) A1 -1234.5", "$-1,234.50"},
    {"(P1||) A1 0.125", "12.5%"},
    {"(S2||) A1 12345", "1.23E+04"},
    {"(G3||) A1: 1.5e3", "1.500e+03"},
    {"(X||) A1: 0.25", "0.25"},
    {"(T2||) A1 0.75", "18:00:00"},
    {"(D5||) A1 40000.5", "06.07.09"},
    {"(GR||) A1 2.5", "**"},
    {"(B||) A1 0.0", "FALSE"},
};

TEST(Locale, DecimalCommaLocaleChangesNoCellText) {
    locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (comma == static_cast<locale_t>(0)) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is missing (scripts/setup.sh generates it with "
                        "localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    }
    FormatContext context;
    std::vector<std::string> inC;
    for (const LocaleCase &c : kCells) inC.push_back(cellText(context, c.line));

    // uselocale switches the calling thread only, so both passes must run on this thread.
    locale_t previous = uselocale(comma);
    char check[16];
    // Without this probe, a locale that did not take effect would let the second pass repeat the
    // first and prove nothing.
    std::snprintf(check, sizeof(check), "%.1f", 0.5);
    const std::string inForce = check;
    std::vector<std::string> inComma;
    for (const LocaleCase &c : kCells) inComma.push_back(cellText(context, c.line));
    // The old locale returns before the other is freed, and before the ASSERT below, which leaves
    // the test on failure.
    uselocale(previous);
    freelocale(comma);

    ASSERT_EQ(inForce, "0,5") << "the locale in force must use a decimal comma";
    for (size_t i = 0; i < std::size(kCells); ++i) {
        SCOPED_TRACE(kCells[i].line);
        EXPECT_EQ(inC[i], kCells[i].text);
        EXPECT_EQ(inComma[i], kCells[i].text);
    }
}

}  // namespace
