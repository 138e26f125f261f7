// Decoders of the format code in parentheses that every cell line and
// attribute entry carries.
#ifndef ZQREAD_FORMAT_CODES_H
#define ZQREAD_FORMAT_CODES_H

#include "../internal.h"
#include "../text/number_format.h"

namespace zq {

// Decoders of a format code: each computes what the code says from the code
// and the document's tables, and reads or registers nothing.

// decodeNumberPart with the document's default format for "DN".
void decodeNumberFormat(const DocumentContext *document, const char *code, CodeSource source,
                        int32_t *type, int32_t *precision, int32_t *dateForm);
bool decodeAlignment(const DocumentContext *document, const char *code, uint16_t *cellFlags,
                     int32_t type);
void decodeFontAttributes(const DocumentContext *document, const char *code, int32_t available,
                          ZqFontSpec *font, int32_t *backColour, int32_t *textColour,
                          uint16_t *cellFlags);

// The four borders of a cell, in the order left, right, top, bottom.
constexpr int32_t kBorderSides = 4;
struct BorderSpec {
    uint8_t styles[kBorderSides];
    int32_t colours[kBorderSides];
};

// True when the code's shading and border part holds a shading worth
// registering (one that is not plain white).
bool decodeShading(const DocumentContext *document, const char *code, ZqShadingSpec *shading);
// True when the part draws borders; *borders is filled either way (0 for the
// sides it does not name).
bool decodeBorders(const DocumentContext *document, const char *code, BorderSpec *borders);

// Where the parts of a format code start, found in one pass so that a cell
// line's five decoders need not each search the code again.
// available is the count of bytes from code to the end of its buffer: the
// search stops there and at the end of the text, and so does the font part's
// decoder; the number part's alignment codes and the shading and border part
// are read up to the end of the text.
struct FormatCodeParts {
    const char *code;
    int32_t available;
    // The first ",", "|" or ")" of the code, or the end of its text: the
    // alignment codes begin here when it is a ",". Null when the buffer ends
    // first.
    const char *numberPartEnd;
    // Behind the first "|" (the font part); null without one.
    const char *fontPart;
    // Behind the second "|" (the shading and border part); null when the code
    // has fewer than two.
    const char *shadingPart;
};

FormatCodeParts findFormatCodeParts(const char *code, int32_t available);
// The same for a code that is read up to the end of its text.
FormatCodeParts findFormatCodeParts(const char *code);
bool decodeAlignment(const DocumentContext *document, const FormatCodeParts &parts,
                     uint16_t *cellFlags, int32_t type);
void decodeFontAttributes(const DocumentContext *document, const FormatCodeParts &parts,
                          ZqFontSpec *font, int32_t *backColour, int32_t *textColour,
                          uint16_t *cellFlags);
bool decodeShading(const DocumentContext *document, const FormatCodeParts &parts,
                   ZqShadingSpec *shading);
bool decodeBorders(const DocumentContext *document, const FormatCodeParts &parts,
                   BorderSpec *borders);

}  // namespace zq

#endif
