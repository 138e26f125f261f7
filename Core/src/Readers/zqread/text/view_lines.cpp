// Visible and title lines of the view block, read as the format writes them.
#include "view_lines.h"

#include <string.h>

#include "keywords.h"
#include "numbers.h"
#include "scanners.h"

namespace zq {

namespace {

// The integer behind a ':'; false when no digits follow.
bool numberAfter(const char *colon, int32_t *value, const char **end) {
    // The search starts behind the keyword's own ':', so start is the first character after the
    // range's colon.
    const char *start = colon + 1;
    *value = decimalToInt(start, end);
    // decimalToInt leaves end at start when it reads no digits, so a written 0 still counts as a
    // number.
    return *end != start;
}

}  // namespace

// ":3:12" behind the keyword gives 3 and 12, while ":5" gives 5 for both ends.
VisibleLine scanVisibleRows(char *line, int32_t *first, int32_t *last) {
    const char *colon = strchr(line + keywordLength(kRowsVisible), ':');
    if (colon == nullptr) return VisibleLine::NoColon;
    const char *end = nullptr;
    int32_t from = 0;
    if (!numberAfter(colon, &from, &end)) return VisibleLine::NoRange;
    int32_t to = from;
    // Searching from end, behind the first number's digits, keeps the first colon from being found
    // again.
    const char *second = strchr(end, ':');
    if (second != nullptr && !numberAfter(second, &to, &end)) return VisibleLine::NoRange;
    *first = from;
    *last = to;
    return VisibleLine::Range;
}

VisibleLine scanVisibleColumns(char *line, int32_t *first, int32_t *last) {
    char *colon = strchr(line + keywordLength(kColumnsVisible), ':');
    if (colon == nullptr) return VisibleLine::NoColon;
    char *cursor = colon + 1;
    // The scanner moves cursor behind the letters, so ":B:AA" yields 2 here and 27 below. No
    // letters, or three and more, give -1.
    const int32_t from = scanColumnLetters(&cursor);
    if (from < 0) return VisibleLine::NoRange;
    int32_t to = from;
    char *second = strchr(cursor, ':');
    if (second != nullptr) {
        cursor = second + 1;
        to = scanColumnLetters(&cursor);
        // A bad second column rejects the whole line, and neither output has been written yet.
        if (to < 0) return VisibleLine::NoRange;
    }
    *first = from;
    *last = to;
    return VisibleLine::Range;
}

int32_t scanTitleRow(const char *line) { return decimalToInt(line + keywordLength(kTitleRow)); }

int32_t scanTitleColumn(char *line) {
    char *cursor = line + keywordLength(kTitleColumn);
    return scanColumnLetters(&cursor);
}

}  // namespace zq
