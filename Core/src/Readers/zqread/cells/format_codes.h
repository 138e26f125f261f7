// Decoders of the format code in parentheses that every cell line and
// attribute entry carries.
#ifndef ZQREAD_FORMAT_CODES_H
#define ZQREAD_FORMAT_CODES_H

#include "../internal.h"

namespace zq {

void decodeNumberFormat(DocumentContext *document, char *code, int32_t *type, int32_t *precision,
                        int32_t *dateForm);
int32_t decodeAlignment(DocumentContext *document, const char *code, uint16_t *cellFlags,
                        int32_t type);
void decodeFontAttributes(DocumentContext *document, const char *code, int32_t available,
                          FontSpec *font, int32_t *backColour, int32_t *textColour,
                          uint16_t *cellFlags);
int32_t registerShading(SheetContext *sheet, const char *code);
int32_t decodeBorders(SheetContext *sheet, const char *code);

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
int32_t decodeAlignment(DocumentContext *document, const FormatCodeParts &parts,
                        uint16_t *cellFlags, int32_t type);
void decodeFontAttributes(DocumentContext *document, const FormatCodeParts &parts, FontSpec *font,
                          int32_t *backColour, int32_t *textColour, uint16_t *cellFlags);
int32_t registerShading(SheetContext *sheet, const FormatCodeParts &parts);
int32_t decodeBorders(SheetContext *sheet, const FormatCodeParts &parts);

}  // namespace zq

#endif
