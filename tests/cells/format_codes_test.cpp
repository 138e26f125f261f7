// The five format-code decoders: number format, alignment, font part,
// shading registration and borders, each against a table of codes.
#include "Readers/zqread/cells/format_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/cells_format_context.h"

namespace {

using zqtest::FormatContext;
using zqtest::testColour;

// ---- Number format ------------------------------------------------------

struct NumberFormatCase {
    const char *line;  // the code and, behind it, the rest of the cell line
    int32_t type;
    int32_t precision;  // preset 0, as the cell reader presets it
    int32_t dateForm;
};

const NumberFormatCase kNumberFormats[] = {
    {"(F2||) A1 3.14159", zq::FORMAT_FIXED, 2, 2},
    {"(Ff||) A1: 3.14159", zq::FORMAT_FIXED, 5, 2},
    // Without ":" the first "." found is the value's own.
    {"(Ff||) A1 3.14159", zq::FORMAT_FIXED, 0, 2},
    {"(FF||) A1; 2.50", zq::FORMAT_FIXED, 2, 2},
    {"(Pf||) A1: 0.125", zq::FORMAT_PERCENT, 1, 2},
    {"(Pf||) A1: 0.5", zq::FORMAT_PERCENT, 0, 2},
    {"(P1||) A1 0.5", zq::FORMAT_PERCENT, 1, 2},
    {"(S2||) A1 12345", zq::FORMAT_SCIENTIFIC, 2, 2},
    // Scientific takes the whole rest of the line behind the mark, uncapped.
    {"(Sf||) A1: 1.2345", zq::FORMAT_SCIENTIFIC, 5, 2},
    {"(Sf||) A1: 12345678901234 x", zq::FORMAT_SCIENTIFIC, 15, 2},
    {"(C2||) A1 5", zq::FORMAT_CURRENCY, 2, 2},
    {"(CO2||) A1 5", zq::FORMAT_COMMA, 2, 2},
    {"(COf||) A1: 1.5", zq::FORMAT_COMMA, 1, 2},
    {"(D5||) A1 40000", zq::FORMAT_DATE, 0, 6},
    {"(D||) A1 40000", zq::FORMAT_DATE, 0, 1},
    {"(D14||) A1 40000", zq::FORMAT_DATE, 0, 15},
    // The number after D runs to the next blank.
    {"(D 5||) A1 40000", zq::FORMAT_DATE, 0, 1},
    {"(T0||) A1 .5", zq::FORMAT_TIME12_SECONDS, 0, 2},
    {"(T1||) A1 .5", zq::FORMAT_TIME12, 0, 2},
    {"(T2||) A1 .5", zq::FORMAT_TIME24_SECONDS, 0, 2},
    {"(T3||) A1 .5", zq::FORMAT_TIME24, 0, 2},
    // After T any character gives its code minus 28.
    {"(T9||) A1 .5", zq::FORMAT_QUOTED, 0, 2},
    {"(T,||) A1 .5", 16, 0, 2},
    {"(T", -28, 0, 2},
    {"(GR||) A1 3", zq::FORMAT_BAR, 0, 2},
    {"(B||) A1 1", zq::FORMAT_BOOLEAN, 0, 2},
    {"('||) A1 text: 1.5", zq::FORMAT_TEXT, 0, 2},
    // Any other first character: general, precision from the value.
    {"(X||) A1: 3.25", zq::FORMAT_GENERAL, 2, 2},
    {"(X||) A1 3.25", zq::FORMAT_GENERAL, 0, 2},
    {"(||) A1: 1.5", zq::FORMAT_GENERAL, 1, 2},
    // General with an explicit precision takes the smaller of the two...
    {"(G3||) A1: 1.23456", zq::FORMAT_GENERAL, 3, 2},
    {"(G7||) A1: 1.23456", zq::FORMAT_GENERAL, 5, 2},
    // ...but an explicit 0 counts as none; the value's precision caps at 9.
    {"(G0||) A1: 1.23456", zq::FORMAT_GENERAL, 5, 2},
    {"(Gf||) A1: 1.234567890123", zq::FORMAT_GENERAL, 9, 2},
    {"<(F3||) A1 1", zq::FORMAT_FIXED, 3, 2},
    {"(   F3||) A1 1", zq::FORMAT_FIXED, 3, 2},
    // Letters are upper case only.
    {"(f2||) A1 1", zq::FORMAT_GENERAL, 0, 2},
    // A precision character that is no digit: its code minus that of '0'.
    {"(Fz||) A1 1", zq::FORMAT_FIXED, 74, 2},
    {"(F!||) A1 1", zq::FORMAT_FIXED, -15, 2},
    {"(F\xFF||) A1 1", zq::FORMAT_FIXED, 207, 2},
    // A code cut off behind its letter: the NUL is the precision character
    // and nothing behind it is read.
    {"(F", zq::FORMAT_FIXED, -48, 2},
    {"(G", zq::FORMAT_GENERAL, -48, 2},
};

TEST(NumberFormat, CodesGiveTypePrecisionAndDateForm) {
    FormatContext context;
    for (const NumberFormatCase &c : kNumberFormats) {
        SCOPED_TRACE(c.line);
        char *line = context.loadLine(c.line);
        int32_t type = -1, precision = 0, dateForm = -1;
        zq::decodeNumberFormat(context.document, line, zq::CodeSource::CellLine, &type, &precision,
                               &dateForm);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(precision, c.precision);
        EXPECT_EQ(dateForm, c.dateForm);
        EXPECT_STREQ(line, c.line) << "the decoder must not change the line";
    }
}

TEST(NumberFormat, CodesWithoutPrecisionLeaveThePreset) {
    FormatContext context;
    for (const char *code :
         {"('||) A1 x", "(D5||) A1 1", "(T2||) A1 1", "(GR||) A1 1", "(B||) A1 1"}) {
        SCOPED_TRACE(code);
        int32_t type = -1, precision = 4, dateForm = 0;
        zq::decodeNumberFormat(context.document, context.loadLine(code), zq::CodeSource::CellLine,
                               &type, &precision, &dateForm);
        EXPECT_EQ(precision, 4);
    }
}

TEST(NumberFormat, DefaultCodeTakesTheDocumentDefault) {
    struct Case {
        const char *line;
        int32_t defaultType, defaultPrecision, defaultDateForm;
        int32_t type, precision, dateForm;
    };
    const Case cases[] = {
        {"(DN||) A1 5", zq::FORMAT_FIXED, 3, 0, zq::FORMAT_FIXED, 3, 0},
        {"(DN||) A1 40000", zq::FORMAT_DATE, 0, 6, zq::FORMAT_DATE, 0, 6},
        // A default "from the value" is measured on this cell's value.
        {"(DN||) A1: 2.5", zq::FORMAT_FIXED, 10, 0, zq::FORMAT_FIXED, 1, 0},
        {"(DN||) A1: 2.125", zq::FORMAT_GENERAL, 2, 0, zq::FORMAT_GENERAL, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        FormatContext context;
        context.document->defaultFormatType = c.defaultType;
        context.document->defaultPrecision = c.defaultPrecision;
        context.document->defaultDateForm = c.defaultDateForm;
        int32_t type = -1, precision = 0, dateForm = -1;
        zq::decodeNumberFormat(context.document, context.loadLine(c.line), zq::CodeSource::CellLine,
                               &type, &precision, &dateForm);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(precision, c.precision);
        EXPECT_EQ(dateForm, c.dateForm);
    }
}

TEST(NumberFormat, AttributeScanDoesNotMeasureTheLine) {
    FormatContext context;
    int32_t type = -1, precision = 0, dateForm = -1;
    zq::decodeNumberFormat(context.document, context.loadLine("(Ff|P12,B|) A1: 3.14159"),
                           zq::CodeSource::AttributeTable, &type, &precision, &dateForm);
    EXPECT_EQ(type, zq::FORMAT_FIXED);
    EXPECT_EQ(precision, 10);
}

// ---- Alignment ----------------------------------------------------------

struct AlignmentCase {
    const char *code;
    int32_t type;
    uint16_t flags;
    int32_t result;
};

// Default text flags 0x0482 and number flags 0x82 (set below), so the
// starting point of each case shows.
const AlignmentCase kAlignments[] = {
    {"(F2,2||)", zq::FORMAT_FIXED, 0x008A, 1},
    {"(F2,2,VC||)", zq::FORMAT_FIXED, 0x0089, 1},
    {"(Gf,2,VC||)", zq::FORMAT_GENERAL, 0x0009, 1},
    {"(F2,1||)", zq::FORMAT_FIXED, 0x0482, 1},
    {"(F2,3||)", zq::FORMAT_FIXED, 0x0086, 1},
    {"(F2,4||)", zq::FORMAT_FIXED, 0x0092, 1},
    {"(F2,VB||)", zq::FORMAT_FIXED, 0x0082, 1},
    // 0x0200 and 0x0400 never stand together: the later code wins.
    {"(F2,1,VT||)", zq::FORMAT_FIXED, 0x0280, 1},
    {"(F2,VT,1||)", zq::FORMAT_FIXED, 0x0480, 1},
    {"(F2||)", zq::FORMAT_FIXED, 0x0082, 0},
    // Text types start from the text flags.
    {"('||)", zq::FORMAT_TEXT, 0x0482, 0},
    {"(',2||)", zq::FORMAT_TEXT, 0x008A, 1},
    {"(G,2||)", zq::FORMAT_QUOTED, 0x008A, 1},
    {"(GR,2||)", zq::FORMAT_BAR, 0x0482, 1},
    {"(GR||)", zq::FORMAT_BAR, 0x0482, 0},
    {"(D5,1||)", zq::FORMAT_DATE, 0x0002, 1},
    // A code must be followed by "," for the next one to count.
    {"(F2,2X,3||)", zq::FORMAT_FIXED, 0x008A, 1},
    {"(F2,|,2|)", zq::FORMAT_FIXED, 0x0082, 0},
    // The number part ends at ")": commas of the value are no codes.
    {"(F2) A1 1,2", zq::FORMAT_FIXED, 0x0082, 0},
    {"(F2,V", zq::FORMAT_FIXED, 0x0082, 1},
    {"(F2,", zq::FORMAT_FIXED, 0x0082, 0},
};

TEST(Alignment, CodesGiveCellFlags) {
    FormatContext context;
    context.document->defaultTextFlags = 0x0482;
    context.document->defaultNumberFlags = 0x82;
    for (const AlignmentCase &c : kAlignments) {
        SCOPED_TRACE(c.code);
        uint16_t flags = 0xFFFF;
        EXPECT_EQ(zq::decodeAlignment(context.document, c.code, &flags, c.type), c.result);
        EXPECT_EQ(flags, c.flags);
    }
}

// ---- Font part ----------------------------------------------------------

struct FontCase {
    const char *code;
    int32_t available;  // 0: the whole code and its NUL
    const char *face;
    int32_t size;
    uint8_t bold, italic, underline;
    int32_t backColour, textColour;
    uint16_t flags;
};

// Start: the default font (Times, size 11 here), background white, text
// colour 0x777777 and flags 0x04FF, so that every change shows.
constexpr int32_t kWhite = 0xFFFFFF;
constexpr int32_t kGrey = 0x777777;
constexpr uint16_t kFlags = 0x04FF;

const FontCase kFonts[] = {
    {"(F2|BG3,FG5|)", 0, "Times", 11, 0, 0, 0, testColour(3), testColour(5), kFlags},
    // A number runs to the next "," or "|": FG5 is part of BG's number.
    {"(F2|BG3FG5|)", 0, "Times", 11, 0, 0, 0, testColour(3), kGrey, kFlags},
    {"(F2|B|)", 0, "Times", 11, 1, 0, 0, kWhite, kGrey, kFlags},
    {"(F2|P10,I|)", 0, "Times", 10, 0, 1, 0, kWhite, kGrey, kFlags},
    {"(F2|P 12|)", 0, "Times", 12, 0, 0, 0, kWhite, kGrey, kFlags},
    {"(F2|U|)", 0, "Times", 11, 0, 0, 1, kWhite, kGrey, kFlags},
    {"(F2|D|)", 0, "Times", 11, 0, 0, 1, kWhite, kGrey, kFlags},
    {"(F2|TF1|)", 0, "Courier", 11, 0, 0, 0, kWhite, kGrey, kFlags},
    {"(F2|TX0,B|)", 0, "Arial", 11, 1, 0, 0, kWhite, kGrey, kFlags},
    // The character after F is not looked at.
    {"(F2|FX7|)", 0, "Times", 11, 0, 0, 0, kWhite, testColour(7), kFlags},
    {"(F2|WXO|)", 0, "Times", 11, 0, 0, 0, kWhite, kGrey, 0x00DF},
    {"(F2|WX|)", 0, "Times", 11, 0, 0, 0, kWhite, kGrey, 0x002F},
    {"(F2|B,I,U,P14,BG2,FG4,TF0|)", 0, "Arial", 14, 1, 1, 1, testColour(2), testColour(4), kFlags},
    // Lower-case letters are no codes; the part ends at its second "|".
    {"(F2|bgi|)", 0, "Times", 11, 0, 0, 0, kWhite, kGrey, kFlags},
    {"(F2|I|B)", 0, "Times", 11, 0, 1, 0, kWhite, kGrey, kFlags},
    {"(F2||)", 0, "Times", 11, 0, 0, 0, kWhite, kGrey, kFlags},
    {"(F2) A1 5", 0, "Times", 11, 0, 0, 0, kWhite, kGrey, kFlags},
    // Numbers beyond the colour map give colour 0, beyond the typeface table
    // the face stays.
    {"(F2|BG40,FG-1|)", 0, "Times", 11, 0, 0, 0, 0, 0, kFlags},
    {"(F2|BG99999999999|)", 0, "Times", 11, 0, 0, 0, 0, kGrey, kFlags},
    {"(F2|TF2|)", 0, "Times", 11, 0, 0, 0, kWhite, kGrey, kFlags},
    {"(F2|TF300|)", 0, "Times", 11, 0, 0, 0, kWhite, kGrey, kFlags},
    // The available bytes bound the search: "(F2|I," and "(F2".
    {"(F2|I,B|)", 6, "Times", 11, 0, 1, 0, kWhite, kGrey, kFlags},
    {"(F2|I,B|)", 3, "Times", 11, 0, 0, 0, kWhite, kGrey, kFlags},
    {"(F2|P12,B|)", 7, "Times", 12, 0, 0, 0, kWhite, kGrey, kFlags},
    // Codes cut off by the end of the text read nothing behind it.
    {"(F2|F", 0, "Times", 11, 0, 0, 0, kWhite, kGrey, kFlags},
    {"(F2|W", 0, "Times", 11, 0, 0, 0, kWhite, kGrey, kFlags},
    {"(F2|T", 0, "Times", 11, 0, 0, 0, kWhite, kGrey, kFlags},
    {"(F2|P", 0, "Times", 0, 0, 0, 0, kWhite, kGrey, kFlags},
    // Nor do they read on past the part's closing "|".
    {"(F2|F|SH2FG3)", 0, "Times", 11, 0, 0, 0, kWhite, kGrey, kFlags},
    {"(F2|B,T|L1)", 0, "Times", 11, 1, 0, 0, kWhite, kGrey, kFlags},
    {"(F2|W|)", 0, "Times", 11, 0, 0, 0, kWhite, kGrey, kFlags},
};

TEST(FontAttributes, CodesChangeFontColoursAndFlags) {
    FormatContext context;
    for (const FontCase &c : kFonts) {
        SCOPED_TRACE(c.code);
        FontSpec font = context.document->defaultFont;
        font.size = 11;
        int32_t back = kWhite, text = kGrey;
        uint16_t flags = kFlags;
        const int32_t available =
            c.available != 0 ? c.available : static_cast<int32_t>(std::strlen(c.code)) + 1;
        zq::decodeFontAttributes(context.document, c.code, available, &font, &back, &text, &flags);
        EXPECT_STREQ(font.face, c.face);
        EXPECT_EQ(font.size, c.size);
        EXPECT_EQ(font.bold, c.bold);
        EXPECT_EQ(font.italic, c.italic);
        EXPECT_EQ(font.underline, c.underline);
        EXPECT_EQ(font.familyFlags, 0x1200);
        EXPECT_EQ(back, c.backColour);
        EXPECT_EQ(text, c.textColour);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(FontAttributes, AvailableBytesBoundTheReadInAnUnterminatedBuffer) {
    // No NUL anywhere: only the available bytes may be read (checked by the
    // sanitizer build; here, by the result).
    FormatContext context;
    char buffer[9];
    std::memcpy(buffer, "(F2|P123", 8);
    buffer[8] = '4';
    FontSpec font = context.document->defaultFont;
    int32_t back = kWhite, text = kGrey;
    uint16_t flags = 0;
    zq::decodeFontAttributes(context.document, buffer, 8, &font, &back, &text, &flags);
    EXPECT_EQ(font.size, 123);
}

TEST(FontAttributes, LongFaceNameIsCutToTheFaceField) {
    const std::string longFace = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    FormatContext context("", {longFace});
    FontSpec font = context.document->defaultFont;
    std::memset(font.face, 'x', sizeof(font.face));
    int32_t back = kWhite, text = kGrey;
    uint16_t flags = 0;
    zq::decodeFontAttributes(context.document, "(F2|TF0|)", 10, &font, &back, &text, &flags);
    EXPECT_EQ(std::string(font.face), longFace.substr(0, 31));
    EXPECT_EQ(font.size, context.document->defaultFont.size) << "bytes behind face untouched";
    EXPECT_EQ(font.familyFlags, 0x1200);
}

TEST(FontAttributes, NoColourMapGivesColourZero) {
    FormatContext context;
    context.document->colourMaps.count = 0;
    FontSpec font = context.document->defaultFont;
    int32_t back = kWhite, text = kGrey;
    uint16_t flags = 0;
    zq::decodeFontAttributes(context.document, "(F2|BG3,FG1|)", 14, &font, &back, &text, &flags);
    EXPECT_EQ(back, 0);
    EXPECT_EQ(text, 0);
}

// ---- Shading ------------------------------------------------------------

struct ShadingCase {
    const char *code;
    bool registers;
    ShadingSpec shading;  // pattern, percent, foreground, background
};

const ShadingCase kShadings[] = {
    {"(F2||SH1)", false, {}},
    {"(F2||SH2)", true, {0, 15, 0, kWhite}},
    {"(F2||SH8)", true, {0, 100, 0, kWhite}},
    {"(F2||SH9)", true, {2, 0, 0, kWhite}},
    {"(F2||SH15)", true, {29, 0, 0, kWhite}},
    {"(F2||SH19)", true, {23, 0, 0, kWhite}},
    {"(F2||SH20)", true, {20, 0, 0, kWhite}},
    {"(F2||SH0)", false, {}},
    {"(F2||SH1FG3)", true, {0, 0, testColour(3), kWhite}},
    {"(F2||SH1BG4)", true, {0, 0, 0, testColour(4)}},
    {"(F2||sh7fg2bg5)", true, {0, 90, testColour(2), testColour(5)}},
    {"(F2||SH3FG1BG6L1)", true, {0, 25, testColour(1), testColour(6)}},
    // Colour 0 of the map as background is no longer white.
    {"(F2||SH1BG0)", true, {0, 0, 0, 0}},
    // A colour number beyond the map gives 0.
    {"(F2||SH2FG99)", true, {0, 15, 0, kWhite}},
    {"(F2||SH1FG99)", false, {}},
    {"(F2||SH)", false, {}},
    {"(F2||SH", false, {}},
    {"(F2||S", false, {}},
    {"(F2||L1SH2)", false, {}},
    {"(F2|SH2)", false, {}},
    {"(F2)", false, {}},
};

TEST(Shading, CodesGiveTheShadingToRegister) {
    FormatContext context;
    for (const ShadingCase &c : kShadings) {
        SCOPED_TRACE(c.code);
        ShadingSpec got{};
        ASSERT_EQ(zq::decodeShading(context.document, c.code, &got), c.registers);
        if (!c.registers) continue;
        EXPECT_EQ(got.pattern, c.shading.pattern);
        EXPECT_EQ(got.percent, c.shading.percent);
        EXPECT_EQ(got.foreground, c.shading.foreground);
        EXPECT_EQ(got.background, c.shading.background);
    }
}

// ---- Borders ------------------------------------------------------------

struct BorderCase {
    const char *code;
    int32_t result;
    uint8_t styles[4];   // left, right, top, bottom
    int32_t colours[4];  // same order
};

const BorderCase kBorders[] = {
    {"(F2||L3FG2)", 1, {7, 0, 0, 0}, {testColour(2), 0, 0, 0}},
    {"(F2||B3)", 1, {0, 0, 0, 8}, {0, 0, 0, 0}},
    {"(F2||B0FG9)", 1, {0, 0, 0, 8}, {0, 0, 0, testColour(9)}},
    {"(F2||L9)", 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"(F2||T1R2L4B5)", 1, {1, 6, 5, 8}, {0, 0, 0, 0}},
    {"(F2||l5fg7r0)", 1, {8, 0, 0, 0}, {testColour(7), 0, 0, 0}},
    // Numbers outside the style map give style 0.
    {"(F2||L17R18T99999999999)", 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"(F2||L-1)", 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"(F2||R2FG99)", 1, {0, 6, 0, 0}, {0, 0, 0, 0}},
    // BG belongs to the shading: its B is no bottom border.
    {"(F2||SH2BG3L1)", 1, {5, 0, 0, 0}, {0, 0, 0, 0}},
    {"(F2||SH2BG3)", 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    // The part ends at ")".
    {"(F2||L1) R2", 1, {5, 0, 0, 0}, {0, 0, 0, 0}},
    {"(F2||)", 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"(F2|L1)", 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"(F2)", 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    // The text ends right behind the last side letter: no result.
    {"(F2||L", 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"(F2||L2B", 0, {6, 0, 0, 8}, {0, 0, 0, 0}},
    {"(F2||L2FG", 1, {6, 0, 0, 0}, {0, 0, 0, 0}},
};

TEST(Borders, CodesGiveEverySide) {
    FormatContext context;
    for (const BorderCase &c : kBorders) {
        SCOPED_TRACE(c.code);
        // Leftovers of an earlier cell must not survive.
        zq::BorderSpec borders;
        std::memset(&borders, 0x5A, sizeof(borders));
        EXPECT_EQ(zq::decodeBorders(context.document, c.code, &borders) ? 1 : 0, c.result);
        for (int side = 0; side < 4; ++side) {
            SCOPED_TRACE(side);
            EXPECT_EQ(borders.styles[side], c.styles[side]);
            EXPECT_EQ(borders.colours[side], c.colours[side]);
        }
    }
}

}  // namespace
