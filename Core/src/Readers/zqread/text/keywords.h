// Keyword tests: a case-insensitive comparison of exactly the keyword's own
// length of leading characters, the length taken from the literal.
#ifndef ZQREAD_KEYWORDS_H
#define ZQREAD_KEYWORDS_H

#include <stddef.h>

namespace zq {

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Compares the first length characters; a shorter text never matches.
inline bool startsWithIgnoringCase(const char *text, const char *keyword, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\0' || asciiLower(text[i]) != asciiLower(keyword[i])) return false;
    }
    return true;
}

template <size_t N>
inline bool startsWithKeyword(const char *text, const char (&keyword)[N]) {
    return startsWithIgnoringCase(text, keyword, N - 1);
}

template <size_t N>
constexpr size_t keywordLength(const char (&)[N]) {
    return N - 1;
}

// The format's keywords, each declared once: a line is recognised by the
// keyword's own length of leading characters, its trailing blank or colon
// included.

// Sections the document scan reads.
constexpr char kColourMapLine[] = "COLORMAP";
constexpr char kColourMapEnd[] = "END COLORMAP";
constexpr char kTypefaceTableLine[] = "TYPEFACE TABLE";
constexpr char kTypefaceTableEnd[] = "END TYPEFACE TABLE";
// The attribute table; its first line gives the document's default format and font.
constexpr char kAttributeTableStart[] = "Attr Table Start";
constexpr char kAttributeTableEnd[] = "Attr Table end";
constexpr char kViewNameLine[] =
    "View Start, Name: ";  // a sheet's view block, as the scan lists it
constexpr char kSheetsTableLine[] = "SHEETS TABLE";
constexpr char kSheetNameLine[] = "SHEET ";
constexpr char kGridLine[] = "Bottom right corner ";
constexpr char kSymbolsLine[] = "Symbols ";
constexpr char kHeadersAndFootersEnd[] = "Headers and Footers End";  // the cell lines follow
// The per-row format ids of the sheets, and the lines that may stand among them.
constexpr char kRowListLine[] = "Row List ";
constexpr char kFormatLine[] = "Format ";

// Lines of a sheet's view block.
constexpr char kViewStart[] = "View Start,";
constexpr char kViewEnd[] = "View End,";
constexpr char kDefaultColumnWidthLine[] = "View Default Column Width ";
constexpr char kDefaultRowHeightLine[] = "View Default Row Height: ";
constexpr char kColumnWidthsLine[] = "View Column Widths: ";
constexpr char kRowHeightsLine[] = "View Row Heights: ";
constexpr char kRowsVisible[] = "View Rows Visible: ";
constexpr char kColumnsVisible[] = "View Columns Visible: ";
constexpr char kTitleRow[] = "View Title Row: ";
constexpr char kTitleColumn[] = "View Title Column: ";

// Graphic object blocks, and the blocks nested in them.
constexpr char kGraphicStartLine[] = "Graphic Obj Start: ";
constexpr char kGraphicEndLine[] = "Graphic Obj End: ";
constexpr char kObjectTypeLine[] = "Object Type: ";
constexpr char kGraphicsType[] = "Graphics";  // the two types that are indexed
constexpr char kChartType[] = "Chart";
constexpr char kObjectPlaneLine[] = "Object Plane: ";
constexpr char kObjectPathLine[] = "Object Path: ";
constexpr char kObjectAttrsLine[] = "Object Attrs: ";
constexpr char kTopCornerLine[] = "Top corner ";
constexpr char kBottomCornerLine[] = "Bot corner ";
constexpr char kSourceWidthLine[] = "Object Source Width : ";
constexpr char kSourceHeightLine[] = "Object Source Height : ";
constexpr char kBlockBegin[] = "*BEGIN ";
constexpr char kBlockEnd[] = "*END ";
constexpr char kGraphicsBegin[] = "*BEGIN GRAPHICS VERSION";
constexpr char kGraphicsEnd[] = "*END GRAPHICS";

}  // namespace zq

#endif
