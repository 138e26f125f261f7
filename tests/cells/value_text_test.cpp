// Raw values against the text a cell shows, for every number-format type and
// date form, and the helpers behind them: the date serial and time-of-day
// split, thousands separators and string escapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Readers/zqread/cells/format_codes.h"
#include "Readers/zqread/cells/cell_records.h"
#include "support/cells_format_context.h"

namespace {

using zqtest::FormatContext;

struct ValueCase {
    const char *value;
    int32_t type;
    int32_t precision;
    const char *text;
};

const ValueCase kValues[] = {
    {"3.14159", zq::FORMAT_FIXED, 2, "3.14"},
    {"2.5", zq::FORMAT_FIXED, 0, "2"},
    {"-0.004", zq::FORMAT_FIXED, 2, "-0.00"},
    // A negative precision is the default of six decimals.
    {"2.5", zq::FORMAT_FIXED, -15, "2.500000"},
    {"abc", zq::FORMAT_FIXED, 2, "0.00"},
    // Only the value's first token counts.
    {"7.25 trailing words", zq::FORMAT_FIXED, 1, "7.2"},
    {"1234567.891", zq::FORMAT_COMMA, 2, "1,234,567.89"},
    {"-123", zq::FORMAT_COMMA, 0, "-123"},
    {"-1234", zq::FORMAT_COMMA, 1, "-1,234.0"},
    {"999.5", zq::FORMAT_COMMA, 0, "1,000"},
    {"-1234", zq::FORMAT_CURRENCY, 0, "$-1,234"},
    {"1234567.5", zq::FORMAT_CURRENCY, 2, "$1,234,567.50"},
    {"12", zq::FORMAT_CURRENCY, 2, "$12.00"},
    {"0.125", zq::FORMAT_PERCENT, 1, "12.5%"},
    {"1", zq::FORMAT_PERCENT, 0, "100%"},
    {"12345", zq::FORMAT_SCIENTIFIC, 2, "1.23E+04"},
    {"0.000123", zq::FORMAT_SCIENTIFIC, 1, "1.2E-04"},
    {"1e300", zq::FORMAT_SCIENTIFIC, 0, "1E+300"},
    {"1.5e3", zq::FORMAT_GENERAL, 3, "1.500e+03"},
    {"1.5E3", zq::FORMAT_GENERAL, 3, "1500.000"},
    {"42", zq::FORMAT_GENERAL, 0, "42"},
    {"0", zq::FORMAT_BOOLEAN, 0, "FALSE"},
    {"abc", zq::FORMAT_BOOLEAN, 0, "FALSE"},
    {"-0.5", zq::FORMAT_BOOLEAN, 0, "TRUE"},
    {"3.9", zq::FORMAT_BAR, 0, "***"},
    {"-3.9", zq::FORMAT_BAR, 0, ""},
    {"0.75", zq::FORMAT_TIME12_SECONDS, 0, "06:00:00 PM"},
    {"0.75", zq::FORMAT_TIME12, 0, "06:00 PM"},
    {"0.75", zq::FORMAT_TIME24_SECONDS, 0, "18:00:00"},
    {"0.75", zq::FORMAT_TIME24, 0, "18:00"},
    {"0.0", zq::FORMAT_TIME12_SECONDS, 0, "12:00:00 AM"},
    {"0.0", zq::FORMAT_TIME24_SECONDS, 0, "00:00:00"},
    {"0.5", zq::FORMAT_TIME12, 0, "12:00 PM"},
    {"0.25", zq::FORMAT_TIME12, 0, "06:00 AM"},
    // Only the fraction of the day counts.
    {"40000.5625", zq::FORMAT_TIME24, 0, "13:30"},
    {"0.0000116", zq::FORMAT_TIME24_SECONDS, 0, "00:00:01"},
    // Within half a second of a whole day: hour 24, which is 12 PM.
    {"0.999996", zq::FORMAT_TIME24_SECONDS, 0, "24:00:00"},
    {"0.999996", zq::FORMAT_TIME12_SECONDS, 0, "12:00:00 PM"},
    {"Hello world", zq::FORMAT_TEXT, 0, "Hello world"},
    {"a^DBb", zq::FORMAT_TEXT, 0, "a1b"},
    {"say \"hi\"", zq::FORMAT_TEXT, 0, "say \"hi\""},
    {"\"quoted\" behind", zq::FORMAT_QUOTED, 0, "quoted"},
    {"\"caf^OJ\"", zq::FORMAT_QUOTED, 0, "caf\xE9"},
    // Leading blanks are skipped for every type.
    {"   5", zq::FORMAT_FIXED, 1, "5.0"},
    {"  text", zq::FORMAT_TEXT, 0, "text"},
    // Types no code defines show the token with the blank that ended it.
    {"12.5 rest", 7, 2, "12.5 "},
    {"12.5", 40, 2, "12.5"},
    {"x y", -28, 2, "x "},
    {"", zq::FORMAT_FIXED, 2, ""},
    {"", zq::FORMAT_BOOLEAN, 2, ""},
};

TEST(ValueText, RawValuesGiveDisplayText) {
    FormatContext context;
    for (const ValueCase &c : kValues) {
        SCOPED_TRACE(std::string(c.value) + " type " + std::to_string(c.type));
        bool ok = false;
        EXPECT_EQ(context.format(c.value, c.type, c.precision, 2, &ok), c.text);
        EXPECT_TRUE(ok);
        EXPECT_EQ(context.extraBlocks(), 0);
    }
}

// ---- Dates --------------------------------------------------------------

struct DateCase {
    const char *value;
    int32_t form;
    const char *text;
};

const DateCase kDates[] = {
    // Serial 40000 is 6 July 2009, in every form.
    {"40000", 2, "July 6, 2009"},
    {"40000", 3, "Jul 06, 2009"},
    {"40000", 4, "06 Jul 09"},
    {"40000", 5, "07/06/09"},
    {"40000", 6, "06.07.09"},
    {"40000", 7, "2009-07-06"},
    {"40000", 8, "09-07-06"},
    {"40000", 9, "2009 07 06"},
    {"40000", 10, "09 07 06"},
    {"40000", 11, "20090706"},
    {"40000", 12, "090706"},
    {"40000", 13, "06/07/09"},
    {"40000", 14, "06.07.2009"},
    {"40000", 15, "Jul 06, 2009"},
    {"40000", 16, "July 2009"},
    {"40000.99", 7, "2009-07-06"},
    // The serials that the calendar's corners fall on.
    {"1", 7, "1900-01-01"},
    {"59", 7, "1900-02-28"},
    {"60", 7, "1900-02-29"},
    {"61", 7, "1900-03-01"},
    {"366", 7, "1900-12-31"},
    {"367", 7, "1901-01-01"},
    {"36526", 7, "2000-01-01"},
    {"36585", 7, "2000-02-29"},
    {"36586", 7, "2000-03-01"},
    {"36891", 7, "2000-12-31"},
    {"36892", 7, "2001-01-01"},
    {"73051", 7, "2100-01-01"},
    {"146098", 7, "2299-12-31"},
    // Year offset 400 passes the walk's leap test: a day that does not exist.
    {"146158", 7, "2300-02-29"},
    {"146158", 2, "February 29, 2300"},
    {"0", 2, " 0, 1900"},
    {"0", 7, "1900-00-00"},
    // Below 1 the walk never leaves January 1900.
    {"-5", 7, "1900-01--05"},
    // Month/day/year texts are taken as written.
    {"12/31/99", 7, "1999-12-31"},
    {"1/2/2003", 7, "2003-01-02"},
    {"1/2/2003", 2, "January 2, 2003"},
    {"7/4/76 more", 4, "04 Jul 76"},
    // Two-digit years belong to the 1900s; other years show their own
    // century.
    {"1/1/5", 7, "1905-01-01"},
    {"1/2/1850", 7, "1850-01-02"},
    {"2/3/2150", 14, "03.02.2150"},
    // Month numbers without a name: the name is empty, the number as written.
    {"13/5/99", 2, " 5, 1999"},
    {"13/5/99", 5, "13/05/99"},
    {"-1/5/99", 3, " 05, 1999"},
    {"70000/5/99", 16, " 1999"},
    // One "/": no year.
    {"5/7", 7, "1900-05-07"},
    // Forms outside 2 to 16 show the value as written.
    {"40000", 1, "40000"},
    {"40000", 0, "40000"},
    {"40000 x", 17, "40000 "},
    {"12/31/99", -3, "12/31/99"},
    {"40000", 2147483647, "40000"},
};

TEST(ValueText, DateFormsAndSerials) {
    FormatContext context;
    for (const DateCase &c : kDates) {
        SCOPED_TRACE(std::string(c.value) + " form " + std::to_string(c.form));
        EXPECT_EQ(FormatContext::text(c.value, zq::FORMAT_DATE, 0, c.form), c.text);
    }
}

// Reference: serial 1 is 1 January 1900, 60 the 29 February 1900 that the
// format counts, and every later serial one day further on the calendar.
TEST(DateSerial, AgreesWithTheCalendarForEverySerialUpTo146098) {
    const int daysInMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = 1900, month = 1, day = 1;
    int mismatches = 0;
    for (int serial = 1; serial <= 146098; ++serial) {
        int16_t y = 0, m = 0, d = 0;
        zq::splitDateSerial(nullptr, serial, &y, &m, &d);
        const bool counted29February1900 = serial == 60;
        const int wantMonth = counted29February1900 ? 2 : month;
        const int wantDay = counted29February1900 ? 29 : day;
        if ((y != year || m != wantMonth || d != wantDay) && ++mismatches <= 5) {
            ADD_FAILURE() << "serial " << serial << " gives " << y << "-" << m << "-" << d
                          << ", want " << year << "-" << wantMonth << "-" << wantDay;
        }
        if (counted29February1900) continue;
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int length = daysInMonth[month] + (month == 2 && leap ? 1 : 0);
        if (++day > length) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(year, 2300) << "the sweep must end on 1 January 2300";
}

// The walk as the format defines it, one year at a time: the fast walk over
// whole 400-year cycles must land on the same day.
void slowWalk(int64_t n, int64_t extra, int16_t *year, int16_t *month, int16_t *day) {
    static const int kDays[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                     {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
    auto leap = [extra](int64_t y) {
        return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 || y == extra;
    };
    int64_t y = 0;
    *month = 0;
    *day = 0;
    if (n != 0) {
        while (n > (leap(y) ? 366 : 365)) n -= leap(y++) ? 366 : 365;
        int m = 1;
        while (m < 12 && n > kDays[leap(y)][m]) n -= kDays[leap(y)][m++];
        *month = static_cast<int16_t>(m);
        *day = static_cast<int16_t>(n);
    }
    *year = static_cast<int16_t>(static_cast<uint16_t>(y + 1900));
}

void slowSplit(int64_t n, int16_t *year, int16_t *month, int16_t *day) {
    slowWalk(n, -1, year, month, day);
    if (*year < 2000) return;
    if (*year % 2000 != 0) {
        slowWalk(n - 1, -1, year, month, day);
    } else if (*year == 2000) {
        slowWalk(n, 100, year, month, day);
    } else {
        const int64_t extra = (int64_t{1} << (*year / 2000 - 1)) * 1000 + 100;
        slowWalk(n, static_cast<int16_t>(static_cast<uint16_t>(extra)), year, month, day);
    }
}

TEST(DateSerial, HugeSerialsWrapTheYearAsTheWalkDoes) {
    // Around the years 4000 and 6000 (the extra leap years 2100 and 4100);
    // in the year 24000 (its extra leap year kept to 16 bits, 16484, is a
    // leap year anyway) and the years 28000, 30000 and 32000, whose kept
    // extra leap year is 100, in a cycle long passed; where the year leaves
    // 16 bits, and far beyond.
    const int64_t serials[] = {766645, 767011, 767070, 1497116, 1497500, 2227600, 2958000,
                               8071861, 8071920, 8072061, 8072225, 9532890, 9533195, 10263375,
                               10263516, 10993801, 10994001, 11967900, 11968000, 12000000,
                               25000000, 123456789, 2147483647};
    for (int64_t serial : serials) {
        SCOPED_TRACE(serial);
        int16_t y = 0, m = 0, d = 0, wantY = 0, wantM = 0, wantD = 0;
        zq::splitDateSerial(nullptr, static_cast<double>(serial), &y, &m, &d);
        slowSplit(serial, &wantY, &wantM, &wantD);
        EXPECT_EQ(y, wantY);
        EXPECT_EQ(m, wantM);
        EXPECT_EQ(d, wantD);
        EXPECT_GE(m, 1);
        EXPECT_LE(m, 12);
    }
}

TEST(DateSerial, OutOfRangeNumbersStayInTheTables) {
    FormatContext context;
    for (const char *value : {"1e300", "-1e300", "nan", "inf", "4294967296", "-2147483649"}) {
        SCOPED_TRACE(value);
        for (int32_t form = 2; form <= 16; ++form) {
            bool ok = false;
            const std::string text = context.format(value, zq::FORMAT_DATE, 0, form, &ok);
            EXPECT_TRUE(ok);
            EXPECT_LT(text.size(), 40u);
        }
    }
    int16_t y = 0, m = 0, d = 0;
    zq::splitDateSerial(nullptr, 1e300, &y, &m, &d);
    EXPECT_GE(m, 1);
    EXPECT_LE(m, 12);
}

TEST(DateSerial, MonthDayYearTextOverwritesItsSlashes) {
    char text[] = "12/31/99";
    int16_t y = 0, m = 0, d = 0;
    zq::splitDateSerial(text, 12, &y, &m, &d);
    EXPECT_EQ(y, 99);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 31);
    EXPECT_EQ(std::memchr(text, '/', sizeof(text) - 1), nullptr);
}

// ---- Time of day --------------------------------------------------------

TEST(TimeOfDay, FractionOfTheDaySplitsIntoHoursMinutesSeconds) {
    struct Case {
        double value;
        int16_t hours, minutes, seconds;
    };
    const Case cases[] = {
        {0.0, 0, 0, 0},
        {0.5, 12, 0, 0},
        {0.75, 18, 0, 0},
        {1.75, 18, 0, 0},
        {0.5 + 61.0 / 86400, 12, 1, 1},
        {0.9999943, 24, 0, 0},
        {0.999994, 23, 59, 59},
        // Negative values keep C's truncating division.
        {-0.25, -5, -59, -59},
        {1e300, 0, 0, 0},
        {__builtin_nan(""), 0, 0, 0},
        {__builtin_inf(), 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        int16_t h = -1, m = -1, s = -1;
        zq::splitTimeOfDay(c.value, &h, &m, &s);
        EXPECT_EQ(h, c.hours);
        EXPECT_EQ(m, c.minutes);
        EXPECT_EQ(s, c.seconds);
    }
}

// ---- Thousands separators -----------------------------------------------

TEST(ThousandsSeparators, GroupTheIntegerPart) {
    struct Case {
        const char *text;
        const char *result;
    };
    const Case cases[] = {
        {"1234", "1,234"},
        {"123456", "123,456"},
        {"-123", "-123"},
        {"-1234567.5", "-1,234,567.5"},
        {"1000000", "1,000,000"},
        {"1234.5678", "1,234.5678"},
        {"12", "12"},
        {"123", "123"},
        {"-12", "-12"},
        {".5", ".5"},
        {"", ""},
        {"inf", "inf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char text[512];
        std::strcpy(text, c.text);
        zq::insertThousandsSeparators(text);
        EXPECT_STREQ(text, c.result);
    }
}

TEST(ThousandsSeparators, ResultIsCutToItsBuffer) {
    // 400 digits grow by 133 commas: the result keeps its first 511
    // characters.
    char text[512];
    std::memset(text, '9', 400);
    text[400] = '\0';
    zq::insertThousandsSeparators(text);
    ASSERT_EQ(std::strlen(text), 511u);
    EXPECT_EQ(std::string(text, 6), "9,999,");

    char small[8] = "1234567";
    zq::insertThousandsSeparators(small, sizeof(small));
    EXPECT_STREQ(small, "1,234,5");
}

// ---- Escapes ------------------------------------------------------------

TEST(UnescapeCellString, EscapesAndQuotes) {
    struct Case {
        const char *text;
        int32_t type;
        const char *result;
        int32_t complete;
    };
    const Case cases[] = {
        {"a^DBb", zq::FORMAT_TEXT, "a1b", 1},
        {"^^", zq::FORMAT_TEXT, "^", 1},
        {"x^^^EAy", zq::FORMAT_TEXT, "x^@y", 1},
        {"^EA", zq::FORMAT_TEXT, "@", 1},
        {"^PP", zq::FORMAT_TEXT, "\xFF", 1},
        // The letters count modulo 16: a is A.
        {"^ea", zq::FORMAT_TEXT, "\x40", 1},
        // An escape cut short by the end of the text is kept as written.
        {"x^", zq::FORMAT_TEXT, "x^", 1},
        {"x^E", zq::FORMAT_TEXT, "x^E", 1},
        // A zero byte from an escape ends the text.
        {"ab^AAcd", zq::FORMAT_TEXT, "ab", 1},
        {"\"abc\" tail", zq::FORMAT_QUOTED, "abc", 1},
        {"\"abc", zq::FORMAT_QUOTED, "abc", 0},
        {"abc\"", zq::FORMAT_QUOTED, "abc", 1},
        {"\"a^^b\"", zq::FORMAT_QUOTED, "a^b", 1},
        {"\"ab^\"", zq::FORMAT_QUOTED, "ab^", 1},
        {"\"\"", zq::FORMAT_QUOTED, "", 1},
        {"\"", zq::FORMAT_QUOTED, "", 0},
        {"", zq::FORMAT_QUOTED, "", 0},
        {"\"x\"", zq::FORMAT_TEXT, "\"x\"", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char text[64];
        std::strcpy(text, c.text);
        EXPECT_EQ(zq::unescapeCellString(text, c.type), c.complete);
        EXPECT_STREQ(text, c.result);
    }
}

// ---- Bounds of the 512-byte texts ---------------------------------------

TEST(ValueText, LongResultsStayWithin511Characters) {
    struct Case {
        const char *value;
        int32_t type;
        int32_t precision;
        const char *prefix;
    };
    const Case cases[] = {
        {"1e300", zq::FORMAT_FIXED, 207,
         "1000000000000000052504760255204420248704468581108159154915"},
        {"1e300", zq::FORMAT_COMMA, 207, "1,000,000,000,000,000,052,504,760"},
        {"-1e300", zq::FORMAT_CURRENCY, 207, "$-1,000,000,000,000"},
        {"1e300", zq::FORMAT_PERCENT, 207, "10000000000000000762970307908489492534734685515065"},
        {"1e300", zq::FORMAT_GENERAL, 207,
         "1.00000000000000005250476025520442024870446858110815915491585411551180"},
        {"1.5", zq::FORMAT_SCIENTIFIC, 207, "1.5000"},
        {"1e300", zq::FORMAT_BAR, 0, "*****"},
    };
    FormatContext context;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " type " + std::to_string(c.type));
        bool ok = false;
        const std::string text = context.format(c.value, c.type, c.precision, 2, &ok);
        EXPECT_TRUE(ok);
        EXPECT_LE(text.size(), 511u);
        EXPECT_EQ(text.substr(0, std::strlen(c.prefix)), c.prefix);
    }
    EXPECT_EQ(FormatContext::text("600", zq::FORMAT_BAR), std::string(511, '*'));
    EXPECT_EQ(FormatContext::text("511.9", zq::FORMAT_BAR), std::string(511, '*'));
    EXPECT_EQ(FormatContext::text("510", zq::FORMAT_BAR), std::string(510, '*'));
}

TEST(ValueText, PrecisionFromAnOddCodeCharacterStaysInBounds) {
    // The precision byte 0xFF gives 207 decimals; the text must still fit.
    FormatContext context;
    char *line = context.loadLine("(F\xFF||) A1 1e300");
    int32_t type = 0, precision = 0, dateForm = 0;
    zq::decodeNumberFormat(context.document, line, zq::CodeSource::CellLine, &type,
                               &precision, &dateForm);
    ASSERT_EQ(precision, 207);
    char *block = zq::formatCellValue(context.sheet, line + 10, type, precision, dateForm);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::strlen(block), 509u);  // 301 digits, the point, 207 decimals
    zq::hostFree(context.env.host(), block);
}

TEST(ValueText, ValueTokenEndsBehindItsBlank) {
    // The call may write into the line: one NUL behind the blank that ends
    // the token, nothing beyond.
    FormatContext context;
    char *line = context.loadLine("(F2||) A1 5.5 tail");
    char *block = zq::formatCellValue(context.sheet, line + 10, zq::FORMAT_FIXED, 1, 2);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "5.5");
    EXPECT_EQ(std::string(line + 10, 4), "5.5 ");
    EXPECT_EQ(line[14], '\0');
    EXPECT_EQ(std::string(line + 15), "ail");
    zq::hostFree(context.env.host(), block);
}

TEST(ValueText, NumberTypesLeaveTheStreamAlone) {
    FormatContext context(" looks like a continuation\n");
    for (int32_t type :
         {int32_t{zq::FORMAT_FIXED}, int32_t{zq::FORMAT_DATE}, int32_t{zq::FORMAT_GENERAL}, 7}) {
        SCOPED_TRACE(type);
        context.format("5", type, 2, 7);
        EXPECT_EQ(context.stream.position(), 0);
        EXPECT_EQ(context.stream.faults().reads, 0);
    }
}

}  // namespace
