// Locale-free conversions agree with the C library's in the "C" locale and
// stay the same when the process has set another locale.
#include "text/numbers.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the number conversions of the zq module against snprintf, strtod and strtol, comparing
// the text or value and, for parsing, how far each one read. Fixed tables hold the edge cases and
// seeded random loops add many more inputs. The last test compares the module with its own earlier
// results while a decimal-comma locale is in force. The C functions serve as the reference under
// the "C" locale, so a test that switches locale has to switch back.
std::string viaPrintf(double value, char conversion, int precision) {
    // Gives "%.*f" or the like; the star takes the precision from the argument list.
    char format[8] = {'%', '.', '*', conversion, 0};
    // The longest text asked for here is 1/3 with 1200 decimals, 1202 characters.
    char out[2048];
    snprintf(out, sizeof(out), format, precision, value);
    return out;
}

// The capacity reaches formatDouble unchanged, so a small one shows where it cuts. The result is
// read up to its terminator, which must therefore lie within the capacity.
std::string viaModule(double value, char conversion, int precision, int capacity = 2048) {
    std::vector<char> out(static_cast<size_t>(capacity));
    zq::formatDouble(out.data(), capacity, value, conversion, precision);
    return out.data();
}

TEST(Numbers, FormatDoubleMatchesPrintfInTheCLocale) {
    // Several values test rounding: at precision 0 the exact ties 0.5, 1.5 and 2.5 go to the even
    // digit and give 0, 2 and 2, while 2.675 is stored slightly below its decimal form and gives
    // 2.67 at precision 2. 5e-324 is the smallest subnormal.
    const std::vector<double> values = {0.0,
                                        -0.0,
                                        1.0,
                                        -1.0,
                                        0.5,
                                        1.5,
                                        2.5,
                                        0.125,
                                        3.14159,
                                        1234567.891,
                                        -1234.0,
                                        1e-7,
                                        1e22,
                                        1e300,
                                        -1e308,
                                        5e-324,
                                        123456789012345678.0,
                                        0.1,
                                        0.3,
                                        2.675,
                                        1.005,
                                        HUGE_VAL,
                                        -HUGE_VAL};
    // printf treats a negative precision passed through the star as if none were given, so -1 and
    // -30 must both give six decimals.
    const std::vector<int> precisions = {0, 1, 2, 3, 6, 9, 10, 17, 30, 79, -1, -30};
    for (double v : values) {
        for (int p : precisions) {
            for (char c : {'f', 'e', 'E'}) {
                SCOPED_TRACE(viaPrintf(v, 'e', 20) + " %" + c + " precision " + std::to_string(p));
                EXPECT_EQ(viaModule(v, c, p), viaPrintf(v, c, p));
            }
        }
    }
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // Random bits used directly as a double reach exponents over the whole range, subnormals
        // included. Infinities and NaNs are skipped.
        const uint64_t bits = random();
        double v;
        memcpy(&v, &bits, sizeof(v));
        if (!std::isfinite(v)) continue;
        const int p = static_cast<int>(random() % 25);
        const char c = "feE"[random() % 3];
        ASSERT_EQ(viaModule(v, c, p), viaPrintf(v, c, p)) << v << " " << c << p;
    }
    // Values of the magnitudes cells hold, written with few digits (ties,
    // values next to a power of ten) and with many, in every short precision.
    for (int i = 0; i < 40000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 17);
        const int exponent = static_cast<int>(random() % 50) - 25;
        // Keeps the leading digits of a number below 10^17. If that number has fewer digits than
        // asked for, all of them stay.
        std::string text = std::to_string(random() % 100000000000000000ull).substr(0, digits);
        text += "e" + std::to_string(exponent);
        double v = strtod(text.c_str(), nullptr);
        if (random() % 2 == 0) v = -v;
        // About one value in eight moves to a neighbouring double, towards zero or positive
        // infinity, which puts it just beside a tie or a power of ten.
        if (random() % 8 == 0) v = std::nextafter(v, random() % 2 == 0 ? 0.0 : HUGE_VAL);
        const int p = static_cast<int>(random() % 17);
        const char c = "feE"[random() % 3];
        ASSERT_EQ(viaModule(v, c, p), viaPrintf(v, c, p)) << text << " " << c << p;
    }
}

TEST(Numbers, FormatDoubleCutsToCapacityAndKeepsHugePrecisions) {
    // Precisions far beyond what a double can carry still give printf's digits.
    EXPECT_EQ(viaModule(1.0 / 3.0, 'f', 1200), viaPrintf(1.0 / 3.0, 'f', 1200));
    // 1e308 has 309 digits before the point, so with 207 decimals the text is 309 + 1 + 207 = 517
    // characters long.
    EXPECT_EQ(viaModule(1e308, 'f', 207), viaPrintf(1e308, 'f', 207));
    const std::string cut = viaModule(1e308, 'f', 207, 512);
    // Capacity 512 leaves 511 characters and the terminator, so the last six of the 517 are
    // dropped without rounding again.
    EXPECT_EQ(cut.size(), 511u);
    EXPECT_EQ(cut, viaPrintf(1e308, 'f', 207).substr(0, 511));
    // "2.500" in three bytes keeps two characters, even though the cut falls right after the
    // point.
    EXPECT_EQ(viaModule(2.5, 'f', 3, 3), "2.");
}

TEST(Numbers, DecimalToDoubleMatchesStrtod) {
    // Many texts are valid only in part. "1e" and "1e+" must stop after the 1, "0x" and "0xg"
    // after the 0, and "abc" must consume nothing.
    const std::vector<std::string> texts = {
        "3.14159",   "  -2.5e3x", "+7",
        ".5",        "1.",        "1e",
        "1e+",       "abc",       "",
        "-",         "0x1p3",     "0x.8",
        "0x",        "0xg",       "inf",
        "-Infinity", "nan",       "1e400",
        "-1e400",    "1e-400",    "4.9e-324",
        "12/31/99",  "1,5",       "00012",
        "1.5E3",     "\t\n 42",   "0.000000000000000000000000000001e-300",
        "1.5e-3",    "123e22",    "123e23",
        "0e999",     "-0e5",      "1.5e+x",
        "2.5E-22",   "9007199254740993e0", "12345678901234567e-5",
    };
    for (const std::string &t : texts) {
        SCOPED_TRACE(t);
        char *cEnd = nullptr;
        const double expected = strtod(t.c_str(), &cEnd);
        const char *end = nullptr;
        const double got = zq::decimalToDouble(t.c_str(), &end);
        // A NaN is not equal to itself, so it needs its own check.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(got, expected);
        }
        // Offsets from the start of the text show how much each parser consumed; for a text
        // without a number both are 0.
        EXPECT_EQ(end - t.c_str(), cEnd - t.c_str());
    }
    // Mantissas and exponents at random, in the notations cells use.
    std::mt19937_64 random(11);
    for (int i = 0; i < 40000; ++i) {
        std::string t = std::to_string(random() % 10000000000000000000ull);
        // Keeps between one digit and the whole number, which has at most 19 digits.
        t = t.substr(0, 1 + random() % t.size());
        // The point may land before the first digit or after the last, giving forms such as ".5"
        // and "5.".
        if (random() % 2 == 0) t.insert(random() % (t.size() + 1), ".");
        if (random() % 3 != 0) {
            t += "eE"[random() % 2];
            if (random() % 2 == 0) t += "+-"[random() % 2];
            // The exponent runs from -10 to 49. After a sign already added, a negative one gives
            // text such as "e+-5", which is no exponent, so both parsers must stop before the 'e'.
            t += std::to_string(static_cast<int>(random() % 60) - 10);
        }
        char *cEnd = nullptr;
        const double expected = strtod(t.c_str(), &cEnd);
        const char *end = nullptr;
        ASSERT_EQ(zq::decimalToDouble(t.c_str(), &end), expected) << t;
        ASSERT_EQ(end - t.c_str(), cEnd - t.c_str()) << t;
    }
}

TEST(Numbers, IntegerConversionsMatchStrtolWithinInt32) {
    const std::vector<std::string> texts = {"12",         " -7",         "+3x", "",   "x",
                                            "0x1F",       "017",         "0",   "08", "0x",
                                            "2147483647", "-2147483648", "  +0"};
    for (const std::string &t : texts) {
        SCOPED_TRACE(t);
        char *cEnd = nullptr;
        long expected = strtol(t.c_str(), &cEnd, 10);
        const char *end = nullptr;
        EXPECT_EQ(zq::decimalToInt(t.c_str(), &end), expected);
        EXPECT_EQ(end - t.c_str(), cEnd - t.c_str());
        // Base 0 reads the prefix: "0x1F" is 31 and "017" is 15, while "08" gives 0 and stops
        // before the 8. In base 10 the same texts give 0, 17 and 8.
        expected = strtol(t.c_str(), &cEnd, 0);
        EXPECT_EQ(zq::integerToInt(t.c_str(), &end), expected);
        EXPECT_EQ(end - t.c_str(), cEnd - t.c_str());
    }
    // Out of the int32 range the value saturates.
    EXPECT_EQ(zq::decimalToInt("99999999999"), INT32_MAX);
    EXPECT_EQ(zq::decimalToInt("-99999999999"), INT32_MIN);
}

TEST(Numbers, FormatInt) {
    char out[16];
    // digits is a minimum count that leaves out the sign: -5 with 2 gives "-05", and 123 with 2
    // stays whole. INT32_MIN is listed because its magnitude does not fit in an int32_t.
    const struct {
        int32_t value, digits;
        const char *text;
    } cases[] = {{5, 2, "05"}, {-5, 2, "-05"}, {123, 2, "123"},
                 {0, 1, "0"},  {0, 2, "00"},   {INT32_MIN, 1, "-2147483648"},
                 {7, 1, "7"}};
    for (const auto &c : cases) {
        zq::formatInt(out, sizeof(out), c.value, c.digits);
        EXPECT_STREQ(out, c.text);
    }
    // Three bytes hold two digits and the terminator, so 12345 is cut to its leading digits.
    zq::formatInt(out, 3, 12345, 1);
    EXPECT_STREQ(out, "12");
}

TEST(Numbers, CommaLocaleChangesNothing) {
    // newlocale returns a null locale when the system lacks this one, and the test then stops
    // instead of passing without a comma locale.
    locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    ASSERT_NE(comma, static_cast<locale_t>(0))
        << "the de_DE.UTF-8 locale is missing: run scripts/setup.sh";
    // Short texts and the general conversions (long precisions, exponents,
    // hexadecimal, many digits) alike.
    const struct {
        double value;
        char conversion;
        int32_t precision;
    } formatted[] = {{1234.5, 'f', 2}, {1234.5, 'f', 17}, {1234.5, 'e', 3}, {-0.000123, 'E', 12}};
    const char *parsed[] = {"3.75",     "1.5e3", "0x1.8p1", "3.14159265358979323846264338327950288",
                            "2.5e-320", "1e999"};
    // Recorded before the switch, these results are what the same calls must give again under the
    // other locale.
    std::vector<std::string> textsBefore;
    for (const auto &f : formatted)
        textsBefore.push_back(viaModule(f.value, f.conversion, f.precision));
    std::vector<double> valuesBefore;
    std::vector<size_t> lengthsBefore;
    for (const char *text : parsed) {
        const char *end = nullptr;
        valuesBefore.push_back(zq::decimalToDouble(text, &end));
        lengthsBefore.push_back(static_cast<size_t>(end - text));
        // Each text must be read to its end. Under a decimal comma a parser that followed the
        // locale would stop at the point, after one character of "3.75".
        EXPECT_EQ(lengthsBefore.back(), strlen(text)) << text;
    }
    // uselocale changes the locale of the calling thread and returns the one to restore.
    locale_t previous = uselocale(comma);
    char check[32];
    // Proves that the switch took effect; without it the comparisons below could pass with the old
    // locale still in force.
    snprintf(check, sizeof(check), "%.1f", 0.5);
    EXPECT_STREQ(check, "0,5") << "the locale in force must use a decimal comma";
    for (size_t i = 0; i < std::size(formatted); ++i)
        EXPECT_EQ(viaModule(formatted[i].value, formatted[i].conversion, formatted[i].precision),
                  textsBefore[i]);
    for (size_t i = 0; i < std::size(parsed); ++i) {
        const char *end = nullptr;
        EXPECT_EQ(zq::decimalToDouble(parsed[i], &end), valuesBefore[i]) << parsed[i];
        EXPECT_EQ(static_cast<size_t>(end - parsed[i]), lengthsBefore[i]) << parsed[i];
    }
    // The old locale must be back before comma is freed, since a locale in use must not be freed,
    // and later printf comparisons need it too.
    uselocale(previous);
    freelocale(comma);
}

}  // namespace
