// Decoders of the format code "(number part|font part|shading and borders)"
// that every cell line and attribute entry carries.
#include "format_codes.h"

#include <string.h>

#include "../text/keywords.h"
#include "../text/numbers.h"
#include "../text/scanners.h"
#include "table_lookups.h"

namespace zq {

namespace {

// The style of a left, right or top border by the number the code gives it;
// numbers 6 to 17 (and any other) draw none.
constexpr int32_t kBorderStyleCount = 6;
constexpr uint8_t kBorderStyles[kBorderStyleCount] = {ZQ_BORDER_NONE,   ZQ_BORDER_THIN,
                                                      ZQ_BORDER_MEDIUM, ZQ_BORDER_THICK,
                                                      ZQ_BORDER_DOTTED, ZQ_BORDER_SINGLE};
// The bottom border is always drawn in this style, whatever its number says.
constexpr uint8_t kBottomBorderStyle = ZQ_BORDER_SINGLE;

enum BorderSide { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3 };
static_assert(kBottom < kBorderSides, "a side per BorderSpec entry");

// Shading numbers 1 to 19; any other number n gives percent 0 and pattern n.
constexpr int32_t kShadingCount = 20;
constexpr int32_t kShadingPercent[kShadingCount] = {0, 0, 15, 25, 35, 60, 75, 90, 100, 0,
                                                    0, 0, 0,  0,  0,  0,  0,  0,  0,   0};
constexpr int32_t kShadingPattern[kShadingCount] = {0, 0, 0, 0, 0, 0,  0,  0,  0,  2,
                                                    1, 5, 4, 3, 6, 29, 26, 27, 29, 23};
constexpr int32_t kWhite = 0xFFFFFF;

// The bound for codes that are read up to the end of their text.
constexpr int32_t kWholeText = INT32_MAX;

bool isPair(const char *p, char first, char second) {
    return asciiLower(p[0]) == first && asciiLower(p[1]) == second;
}

// The integer scanner of the text scanners, on a code that this file only
// reads: scanInteger moves the cursor and never writes through it.
int32_t scanNumber(const char **cursor) {
    char *p = const_cast<char *>(*cursor);
    const int32_t value = scanInteger(&p);
    *cursor = p;
    return value;
}

uint8_t borderStyle(int32_t number) {
    return (number >= 0 && number < kBorderStyleCount) ? kBorderStyles[number] : ZQ_BORDER_NONE;
}

// Every alignment and wrap code clears the high byte of the flags (the top and
// left bits among them) and the bits of its own kind before it sets its bit.
// The justified bit is not of the kind of ,1 ,2 and ,3: it stays beside them.
constexpr uint16_t kHighByte = 0xFF00;
constexpr uint16_t kHorizontalBits = ZQ_CELL_CENTRE | ZQ_CELL_RIGHT;
constexpr uint16_t kVerticalBits = ZQ_CELL_MIDDLE | ZQ_CELL_BOTTOM;
constexpr uint16_t kWrapBits = ZQ_CELL_WRAP | ZQ_CELL_NO_WRAP;

uint16_t replaceBits(uint16_t flags, uint16_t cleared, uint16_t set) {
    return static_cast<uint16_t>((flags & ~(kHighByte | cleared)) | set);
}

uint16_t applyAlignment(uint16_t flags, char code, char vertical) {
    switch (code) {
        case '1':
            return replaceBits(flags, kHorizontalBits, ZQ_CELL_LEFT);
        case '2':
            return replaceBits(flags, kHorizontalBits, ZQ_CELL_RIGHT);
        case '3':
            return replaceBits(flags, kHorizontalBits, ZQ_CELL_CENTRE);
        case '4':
            return replaceBits(flags, kHorizontalBits | ZQ_CELL_JUSTIFY, ZQ_CELL_JUSTIFY);
        case 'V':
            if (vertical == 'B') return replaceBits(flags, kVerticalBits, ZQ_CELL_BOTTOM);
            if (vertical == 'C') return replaceBits(flags, kVerticalBits, ZQ_CELL_MIDDLE);
            if (vertical == 'T') return replaceBits(flags, kVerticalBits, ZQ_CELL_TOP);
            return flags;
        default:
            return flags;
    }
}

}  // namespace

void decodeNumberFormat(const DocumentContext *document, const char *code, CodeSource source,
                        int32_t *type, int32_t *precision, int32_t *dateForm) {
    const NumberFormat documentDefault{document->defaultFormatType, document->defaultPrecision,
                                       document->defaultDateForm};
    decodeNumberPart(code, source, documentDefault, type, precision, dateForm);
}

FormatCodeParts findFormatCodeParts(const char *code, int32_t available) {
    FormatCodeParts parts{code, available, nullptr, nullptr, nullptr};
    int32_t i = 0;
    auto atEnd = [code, available](int32_t k) { return k >= available || code[k] == '\0'; };
    // The number part ends at the first "|"; a code without one ends at its
    // ")", so commas in the cell's value are never read as alignment codes.
    while (!atEnd(i) && code[i] != ',' && code[i] != '|' && code[i] != ')') ++i;
    if (i >= available) return parts;
    parts.numberPartEnd = code + i;
    while (!atEnd(i) && code[i] != '|') ++i;
    if (atEnd(i)) return parts;
    parts.fontPart = code + i + 1;
    ++i;
    while (!atEnd(i) && code[i] != '|') ++i;
    if (!atEnd(i)) parts.shadingPart = code + i + 1;
    return parts;
}

FormatCodeParts findFormatCodeParts(const char *code) {
    return findFormatCodeParts(code, kWholeText);
}

bool decodeAlignment(const DocumentContext *document, const FormatCodeParts &parts,
                     uint16_t *cellFlags, int32_t type) {
    uint16_t flags = (type == FORMAT_TEXT || type == FORMAT_QUOTED)
                         ? document->defaultTextFlags
                         : static_cast<uint16_t>(document->defaultNumberFlags);
    const char *p = parts.numberPartEnd;
    bool read = false;
    while (p != nullptr && *p == ',') {
        const char c = p[1];
        if (c == '\0' || c == '|') break;
        const char vertical = c == 'V' ? p[2] : '\0';
        flags = applyAlignment(flags, c, vertical);
        read = true;
        p += 2;
        if (c == 'V' && vertical != '\0') ++p;
    }

    if (type == FORMAT_BAR) {
        // A bar keeps its vertical place and is drawn from the left, unwrapped.
        flags = static_cast<uint16_t>((flags & kVerticalBits) | ZQ_CELL_LEFT | ZQ_CELL_NO_WRAP);
    } else if (type == FORMAT_DATE || type == FORMAT_GENERAL) {
        flags = replaceBits(flags, ZQ_CELL_NO_WRAP, 0);
    }
    *cellFlags = flags;
    return read;
}

bool decodeAlignment(const DocumentContext *document, const char *code, uint16_t *cellFlags,
                     int32_t type) {
    return decodeAlignment(document, findFormatCodeParts(code), cellFlags, type);
}

void decodeFontAttributes(const DocumentContext *document, const FormatCodeParts &parts,
                          ZqFontSpec *font, int32_t *backColour, int32_t *textColour,
                          uint16_t *cellFlags) {
    if (parts.fontPart == nullptr) return;
    // Every read below stays in front of limit, the end of the code's buffer.
    const char *limit = parts.code + parts.available;
    const char *p = parts.fontPart;

    auto at = [limit](const char *q) { return q < limit ? *q : '\0'; };
    // F, T and W skip one character; a "|" there still closes the part, so
    // no code reads on into the shading and border part.
    auto partEndsAt = [&at](const char *q) { return at(q) == '\0' || at(q) == '|'; };
    // A number runs from behind its code to the next "," or "|"; decoding goes
    // on at that delimiter.
    auto number = [&](const char *from) { return decimalUpTo(from, limit, ',', '|', &p); };

    while (p < limit && *p != '\0' && *p != '|') {
        switch (*p) {
            case 'B':
                if (at(p + 1) == 'G') {
                    *backColour = colourNumber(document, number(p + 2));
                    continue;
                }
                font->bold = 1;
                break;
            case 'F':
                // F, one character that is not looked at (G in practice), n.
                if (partEndsAt(p + 1)) return;
                *textColour = colourNumber(document, number(p + 2));
                continue;
            case 'D':
            case 'U':
                font->underline = 1;
                break;
            case 'I':
                font->italic = 1;
                break;
            case 'P':
                font->size = number(p + 1);
                continue;
            case 'T': {
                if (partEndsAt(p + 1)) return;
                // A number beyond the typeface table leaves the face as it is.
                const char *face = typefaceName(document, number(p + 2));
                if (face != nullptr) setFontFace(font, face);
                continue;
            }
            case 'W':
                if (partEndsAt(p + 1)) return;
                if (at(p + 2) == 'O') {
                    *cellFlags = replaceBits(*cellFlags, kWrapBits, ZQ_CELL_NO_WRAP);
                    p += 3;
                } else {
                    // Wrapping keeps only the vertical and the centred and
                    // right bits: it also clears justified.
                    *cellFlags = static_cast<uint16_t>(
                        (*cellFlags & (kVerticalBits | kHorizontalBits)) | ZQ_CELL_WRAP);
                    p += 2;
                }
                continue;
            default:
                break;
        }
        ++p;
    }
}

void decodeFontAttributes(const DocumentContext *document, const char *code, int32_t available,
                          ZqFontSpec *font, int32_t *backColour, int32_t *textColour,
                          uint16_t *cellFlags) {
    decodeFontAttributes(document, findFormatCodeParts(code, available), font, backColour,
                         textColour, cellFlags);
}

bool decodeShading(const DocumentContext *document, const FormatCodeParts &parts,
                   ZqShadingSpec *shading) {
    const char *p = parts.shadingPart;
    if (p == nullptr || !isPair(p, 's', 'h')) return false;
    p += 2;
    const int32_t n = scanNumber(&p);
    if (n == -1) return false;

    int32_t foreground = 0;
    int32_t background = kWhite;
    if (isPair(p, 'f', 'g')) {
        p += 2;
        foreground = colourNumber(document, scanNumber(&p));
    }
    if (isPair(p, 'b', 'g')) {
        p += 2;
        background = colourNumber(document, scanNumber(&p));
    }

    const bool known = n >= 1 && n < kShadingCount;
    shading->pattern = known ? kShadingPattern[n] : n;
    shading->percent = known ? kShadingPercent[n] : 0;
    shading->foreground = foreground;
    shading->background = background;
    return !(shading->pattern == 0 && shading->percent == 0 && foreground == 0 &&
             background == kWhite);
}

bool decodeShading(const DocumentContext *document, const char *code, ZqShadingSpec *shading) {
    return decodeShading(document, findFormatCodeParts(code), shading);
}

bool decodeBorders(const DocumentContext *document, const FormatCodeParts &parts,
                   BorderSpec *borders) {
    memset(borders, 0, sizeof(BorderSpec));
    const char *p = parts.shadingPart;
    if (p == nullptr || *p == ')') return false;

    bool sideRead = false;
    int32_t lastNumber = 0;
    while (*p != '\0' && *p != ')') {
        const char c = asciiLower(*p);
        int32_t side = -1;
        if (c == 'l') side = kLeft;
        if (c == 'r') side = kRight;
        if (c == 't') side = kTop;
        // "BG" is a shading background; its B is no bottom border.
        if (c == 'b' && asciiLower(p[1]) != 'g') side = kBottom;
        if (side < 0) {
            ++p;
            continue;
        }
        ++p;
        lastNumber = scanNumber(&p);
        sideRead = true;
        borders->styles[side] = side == kBottom ? kBottomBorderStyle : borderStyle(lastNumber);
        if (isPair(p, 'f', 'g')) {
            p += 2;
            borders->colours[side] = colourNumber(document, scanNumber(&p));
        }
    }
    return sideRead && lastNumber != -1;
}

bool decodeBorders(const DocumentContext *document, const char *code, BorderSpec *borders) {
    return decodeBorders(document, findFormatCodeParts(code), borders);
}

}  // namespace zq
