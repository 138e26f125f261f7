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

// The line that opens the attribute table, whose next line gives the
// document's default format and font.
constexpr char kAttributeTableStart[] = "Attr Table Start";

template <size_t N>
constexpr size_t keywordLength(const char (&)[N]) {
    return N - 1;
}

}  // namespace zq

#endif
