// Scanners for column letters, integers and the items of width and height
// lists. Each stops at the NUL that ends its text.
#include "scanners.h"

#include "numbers.h"

namespace zq {

namespace {

void skipBlanksAndLineFeeds(char **cursor) {
    while (isBlankOrLineFeed(**cursor)) ++*cursor;
}

bool isLetterByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x41 && u <= 0x7A;
}

}  // namespace

int32_t scanColumnLetters(char **cursor) {
    skipBlanksAndLineFeeds(cursor);
    if (**cursor == '\0') return -1;
    const char *start = *cursor;
    while (isLetterByte(**cursor)) ++*cursor;
    const long n = *cursor - start;
    if (n == 1) return static_cast<unsigned char>(start[0]) - 64;
    if (n == 2)
        return (static_cast<unsigned char>(start[0]) - 64) * 26 +
               (static_cast<unsigned char>(start[1]) - 64);
    return -1;
}

int32_t scanInteger(char **cursor) {
    skipBlanksAndLineFeeds(cursor);
    if (**cursor == '\0') return -1;
    int64_t value = 0;
    while (**cursor >= '0' && **cursor <= '9') {
        // Saturate: a run of digits longer than int32 keeps the largest value.
        if (value <= INT32_MAX) value = value * 10 + (**cursor - '0');
        ++*cursor;
    }
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

int32_t scanSheetPrefix(char **cursor) {
    skipBlanksAndLineFeeds(cursor);
    // Only a "!" inside the address (up to its blank) names a sheet; one in
    // the value does not.
    const char *p = *cursor;
    while (*p != '\0' && *p != ' ' && *p != '!') ++p;
    if (*p != '!') return 1;
    const int32_t sheet = scanColumnLetters(cursor);
    if (**cursor != '\0') ++*cursor;
    return sheet;
}

namespace {

int32_t lettersValue(const char *letters, long count) {
    if (count == 1) return static_cast<unsigned char>(letters[0]) - 64;
    if (count == 2)
        return (static_cast<unsigned char>(letters[0]) - 64) * 26 +
               (static_cast<unsigned char>(letters[1]) - 64);
    return -1;
}

// A run of digits at *p, saturating as scanInteger does; false without one.
bool digitRun(char **p, int32_t *value) {
    const char *start = *p;
    int64_t n = 0;
    while (**p >= '0' && **p <= '9') {
        if (n <= INT32_MAX) n = n * 10 + (**p - '0');
        ++*p;
    }
    *value = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    return *p != start;
}

}  // namespace

bool scanCellAddress(char **cursor, int32_t *sheet, int32_t *column, int32_t *row) {
    char *p = *cursor;
    while (isBlankOrLineFeed(*p)) ++p;
    const char *letters = p;
    while (isLetterByte(*p)) ++p;
    bool common = true;
    if (*p == '!') {
        // Sheet letters, the "!", then column letters and the row with
        // nothing between them.
        *sheet = lettersValue(letters, p - letters);
        letters = ++p;
        while (isLetterByte(*p)) ++p;
        *column = lettersValue(letters, p - letters);
        common = p != letters && digitRun(&p, row);
    } else {
        // Without a "!" up to the blank (or the end) that closes the token.
        *sheet = 1;
        *column = lettersValue(letters, p - letters);
        common = digitRun(&p, row) && (*p == ' ' || *p == '\0');
    }
    // Anything else (no digits, where the row scanner would skip blanks
    // first; a "!" further in) takes the scanners one by one.
    if (!common) {
        *sheet = scanSheetPrefix(cursor);
        *column = scanColumnLetters(cursor);
        *row = scanInteger(cursor);
        return false;
    }
    *cursor = p;
    return true;
}

bool scanColumnItem(char **cursor, int32_t *column, int32_t *value) {
    skipBlanksAndLineFeeds(cursor);
    if (**cursor == '\0') return false;
    *column = scanColumnLetters(cursor);
    // Letters that run to the end of the text leave no separator to step
    // over: the list ends there.
    if (**cursor == '\0') return false;
    ++*cursor;
    *value = scanInteger(cursor);
    return true;
}

bool scanNumberPair(char *buffer, int32_t *index, int32_t *first, int32_t *second) {
    int32_t p = *index;
    while (buffer[p] == ' ' || buffer[p] == '\n' || buffer[p] == '\r') ++p;
    if (buffer[p] == '\0') return false;
    int32_t colon = p;
    while (buffer[colon] != ':' && buffer[colon] != '\0') ++colon;
    // An item without ':' before the end of the text ends the list.
    if (buffer[colon] == '\0') return false;

    buffer[colon] = '\0';
    *first = decimalToInt(buffer + p);
    buffer[colon] = ':';

    int32_t end = colon + 1;
    while (buffer[end] != '-' && buffer[end] != ' ' && buffer[end] != '\0') ++end;
    const char saved = buffer[end];
    buffer[end] = '\0';
    *second = decimalToInt(buffer + colon + 1);
    buffer[end] = saved;

    *index = end;
    return true;
}

}  // namespace zq
