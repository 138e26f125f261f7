// The number conversions behind the value text against the C library in the
// "C" locale (the test process never sets another), over many values: plain
// decimals and short fixed-point texts take quicker ways than the general
// conversions, and their borders are where a fault would show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "Readers/zqread/text/numbers.h"

namespace {

std::string viaLibrary(double value, int32_t precision) {
    char text[1600];
    snprintf(text, sizeof(text), "%.*f", precision, value);
    return text;
}

std::string viaModule(double value, int32_t precision) {
    char text[1600];
    zq::formatDouble(text, sizeof(text), value, 'f', precision);
    return text;
}

// Values that stress the rounding of "%.*f" with few decimals: exact halves
// at every precision (ties go to the even digit), values one step beside
// them, values around 2^52 scaled down by the precision, tiny and huge ones,
// and decimals as documents write them.
double nextValue(std::mt19937_64 &random, int32_t precision) {
    const double scale = std::pow(10.0, precision);
    switch (random() % 7) {
        case 0: {
            // k / 2^j: exact binary fractions, halves of the last digit among them.
            const double k =
                static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000);
            return std::ldexp(k, -static_cast<int>(random() % 14));
        }
        case 1: {
            const double tie =
                (std::floor(static_cast<double>(random() % 100000000)) + 0.5) / scale;
            return std::nextafter(tie, (random() & 1) != 0 ? 0.0 : 1e300);
        }
        case 2: {
            const double border = 4503599627370496.0 / scale;
            const double near =
                border * (1.0 + (static_cast<double>(random() % 201) - 100) * 1e-15);
            return (random() & 1) != 0 ? near : -near;
        }
        case 3: {
            const double mantissa = static_cast<double>(random() % 1000000) / 1000.0;
            return std::ldexp(mantissa, static_cast<int>(random() % 1400) - 1100);
        }
        case 4: {
            uint64_t bits = random();
            double value = 0;
            std::memcpy(&value, &bits, sizeof(value));
            return std::isfinite(value) ? value : 0.5;
        }
        case 5: {
            char text[48];
            snprintf(text, sizeof(text), "%lld.%0*llu",
                     static_cast<long long>(random() % 20000000) - 10000000,
                     static_cast<int>(random() % 12 + 1),
                     static_cast<unsigned long long>(random() % 1000000000000ull));
            return std::strtod(text, nullptr);
        }
        default: {
            const double special[] = {0.0,   -0.0,  0.5,  -0.5,   1.5,     2.5,    0.125, 0.375,
                                      0.005, 0.015, 1e22, 1e-300, -1e-300, 5e-324, 9.5,   -2.5};
            return special[random() % (sizeof(special) / sizeof(special[0]))];
        }
    }
}

TEST(NumberText, FixedPointAgreesWithTheLibrary) {
    std::mt19937_64 random(20261222);
    int mismatches = 0;
    for (int i = 0; i < 60000; ++i) {
        // 0 to 9 decimals take the quick way, 10 and 11 the general one; a
        // negative precision is the default of six.
        const int32_t precision = static_cast<int32_t>(random() % 13) - 1;
        const double value = nextValue(random, precision < 0 ? 6 : precision);
        const std::string want = viaLibrary(value, precision < 0 ? 6 : precision);
        const std::string got = viaModule(value, precision);
        if (got != want && ++mismatches <= 5) {
            ADD_FAILURE() << "%." << precision << "f of " << std::hexfloat << value << " gives "
                          << got << ", want " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(NumberText, FixedPointCutToTheBuffer) {
    struct Case {
        double value;
        int32_t precision;
        int32_t capacity;
        const char *text;
    };
    const Case cases[] = {
        {-1234.5678, 2, 5, "-123"}, {-1234.5678, 2, 1, ""}, {0.125, 2, 4, "0.1"},
        {2.5, 0, 2, "2"},           {-0.0, 3, 3, "-0"},     {12.0, 9, 13, "12.000000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " precision " + std::to_string(c.precision) +
                     " capacity " + std::to_string(c.capacity));
        char text[64];
        std::memset(text, 'x', sizeof(text));
        const int32_t written = zq::formatDouble(text, c.capacity, c.value, 'f', c.precision);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(written, static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_EQ(text[c.capacity], 'x') << "wrote beyond the buffer";
    }
}

// Texts of digits, points, signs, blanks and exponents around the borders of
// the quick way: 19 and 20 digits, 2^53 and beyond, 22 and 23 decimals.
std::string nextDecimal(std::mt19937_64 &random) {
    std::string text;
    if (random() % 4 == 0) text += ' ';
    if (random() % 3 == 0) text += (random() & 1) != 0 ? '-' : '+';
    const int whole = static_cast<int>(random() % 22);
    for (int i = 0; i < whole; ++i) text += static_cast<char>('0' + random() % 10);
    if (random() % 3 != 0) {
        text += '.';
        const int fraction = static_cast<int>(random() % 26);
        for (int i = 0; i < fraction; ++i) text += static_cast<char>('0' + random() % 10);
    }
    switch (random() % 6) {
        case 0:
            text += (random() & 1) != 0 ? "e" : "E";
            text += std::to_string(static_cast<int>(random() % 80) - 40);
            break;
        case 1:
            text += " 12";
            break;
        case 2:
            text += "x";
            break;
        default:
            break;
    }
    return text;
}

TEST(NumberText, DecimalsAgreeWithTheLibrary) {
    std::mt19937_64 random(1900);
    const char *const fixed[] = {"9007199254740992",
                                 "9007199254740993",
                                 "1234567890123456789",
                                 "12345678901234567890",
                                 "0.1",
                                 "5.",
                                 ".5",
                                 "-.5",
                                 ".",
                                 "0x1p3",
                                 "0",
                                 "-0.0",
                                 "1e",
                                 "0.00000000000000000000001",
                                 "4503599627370497.5",
                                 "27.48 x"};
    int mismatches = 0;
    for (int i = 0; i < 60000 + static_cast<int>(sizeof(fixed) / sizeof(fixed[0])); ++i) {
        const std::string text = i < 60000 ? nextDecimal(random) : fixed[i - 60000];
        char *wantEnd = nullptr;
        const double want = std::strtod(text.c_str(), &wantEnd);
        const char *gotEnd = nullptr;
        const double got = zq::decimalToDouble(text.c_str(), &gotEnd);
        const bool same = std::memcmp(&want, &got, sizeof(got)) == 0 && gotEnd == wantEnd;
        if (!same && ++mismatches <= 5) {
            ADD_FAILURE() << "\"" << text << "\" gives " << std::hexfloat << got << " ending at "
                          << gotEnd - text.c_str() << ", want " << want << " ending at "
                          << wantEnd - text.c_str();
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Fixed-point texts written from the value's own digits: wherever that way
// answers, its text must be the library's "%.*f" of the double the text
// converts to, cut as formatDouble cuts; ties of the dropped digits, carries
// through nines, and the 15-digit border are where it would differ.
std::string nextFixedText(std::mt19937_64 &random) {
    std::string text;
    if (random() % 5 == 0) text += ' ';
    if (random() % 3 == 0) text += (random() & 1) != 0 ? '-' : '+';
    if (random() % 4 == 0) text += "00";
    const char fill = random() % 4 == 0 ? '9' : '\0';
    auto digit = [&] { return fill != '\0' && random() % 3 != 0 ? fill : char('0' + random() % 10); };
    const int whole = static_cast<int>(random() % 17);
    for (int i = 0; i < whole; ++i) text += digit();
    if (random() % 4 != 0) {
        text += '.';
        const int fraction = static_cast<int>(random() % 17);
        for (int i = 0; i < fraction; ++i) text += digit();
        // A half at some precision: a 5 and then only zeros.
        if (random() % 3 == 0) text += random() % 2 == 0 ? "5" : "500";
    }
    switch (random() % 5) {
        case 0:
            text += ' ';
            break;
        case 1:
            text += "x";
            break;
        case 2:
            text += "e2";
            break;
        default:
            break;
    }
    return text;
}

TEST(NumberText, FixedFromTheDigitsAgreesWithTheDouble) {
    struct Case {
        const char *text;
        int32_t precision;
        const char *quick;  // the text written from the digits, or null: the double's way
    };
    const Case cases[] = {
        {"123.456", 2, "123.46"},     {"-0.001", 2, "-0.00"},      {"0.996", 2, "1.00"},
        {"  +7", 3, "7.000"},         {"12.5000001", 0, "13"},     {"-0", 1, "-0.0"},
        {"007.50 ", 1, "7.5"},        {".26x", 1, "0.3"},          {"199.96", 1, "200.0"},
        {"2.5", 0, nullptr},          {"9.995", 2, nullptr},       {"99.999", 2, nullptr},
        {"1e3", 2, nullptr},          {"5.", 1, nullptr},          {"0x10", 0, nullptr},
        {"1234567890123456", 0, nullptr}, {"1.5", 10, nullptr},    {"1.5", -1, nullptr},
        {"", 2, nullptr},             {"-", 2, nullptr},           {".", 2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" precision " + std::to_string(c.precision));
        char text[64];
        const int32_t written = zq::fixedFromDecimalText(text, sizeof(text), c.text, c.precision);
        if (c.quick == nullptr) {
            EXPECT_EQ(written, -1);
        } else {
            ASSERT_EQ(written, static_cast<int32_t>(std::strlen(c.quick)));
            EXPECT_STREQ(text, c.quick);
            EXPECT_EQ(std::string(text), viaLibrary(std::strtod(c.text, nullptr), c.precision));
        }
    }

    std::mt19937_64 random(2026);
    int mismatches = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::string text = nextFixedText(random);
        const int32_t precision = static_cast<int32_t>(random() % 12) - 1;
        const int32_t capacity = random() % 8 == 0 ? static_cast<int32_t>(random() % 8) + 1 : 64;
        char quick[64];
        std::memset(quick, 'x', sizeof(quick));
        const int32_t written = zq::fixedFromDecimalText(quick, capacity, text.c_str(), precision);
        if (written < 0) continue;
        char want[64];
        std::memset(want, 'x', sizeof(want));
        const int32_t wantWritten =
            zq::formatDouble(want, capacity, zq::decimalToDouble(text.c_str()), 'f', precision);
        const bool same = written == wantWritten && std::memcmp(quick, want, sizeof(want)) == 0 &&
                          (capacity < 64 || std::string(quick) ==
                                                viaLibrary(std::strtod(text.c_str(), nullptr),
                                                           precision));
        if (!same && ++mismatches <= 5) {
            ADD_FAILURE() << "\"" << text << "\" precision " << precision << " capacity "
                          << capacity << ": \"" << quick << "\", want \"" << want << "\"";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
