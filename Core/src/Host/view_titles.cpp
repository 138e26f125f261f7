// The view block read with the module's own line reader and scanners, so that
// lines are cut where the module cuts them and every keyword, number and
// column is read as the module reads it.
#include "view_titles.h"

#include <cstring>

#include "Readers/zqread/text/keywords.h"
#include "Readers/zqread/text/line_reader.h"
#include "Readers/zqread/text/numbers.h"
#include "Readers/zqread/text/scanners.h"

namespace zqhost {

namespace {

constexpr int32_t kLineCapacity = 200;
constexpr int kMostViewLines = 1000000;

constexpr char kViewStart[] = "View Start,";
constexpr char kViewEnd[] = "View End,";
constexpr char kRowsVisible[] = "View Rows Visible: ";
constexpr char kColumnsVisible[] = "View Columns Visible: ";
constexpr char kTitleRow[] = "View Title Row: ";
constexpr char kTitleColumn[] = "View Title Column: ";

bool readViewLine(HostStream *stream, char *line) {
    int32_t lineStart = 0;
    return zq::readLine(stream, line, &lineStart, kLineCapacity) == 1;
}

void unmark(std::set<int32_t> *marks, int32_t first, int32_t last) {
    if (first > last) return;
    marks->erase(marks->lower_bound(first), marks->upper_bound(last));
}

// ":first" or ":first:last" behind a visible line's keyword; false when the
// line names no range (the module passes such a line over).
bool visibleRows(char *line, int32_t *first, int32_t *last) {
    const char *colon = std::strchr(line + zq::keywordLength(kRowsVisible), ':');
    if (colon == nullptr) return false;
    const char *end = nullptr;
    *first = zq::decimalToInt(colon + 1, &end);
    if (end == colon + 1) return false;
    *last = *first;
    const char *second = std::strchr(end, ':');
    if (second == nullptr) return true;
    *last = zq::decimalToInt(second + 1, &end);
    return end != second + 1;
}

bool visibleColumns(char *line, int32_t *first, int32_t *last) {
    char *colon = std::strchr(line + zq::keywordLength(kColumnsVisible), ':');
    if (colon == nullptr) return false;
    char *cursor = colon + 1;
    *first = zq::scanColumnLetters(&cursor);
    if (*first < 0) return false;
    *last = *first;
    char *second = std::strchr(cursor, ':');
    if (second == nullptr) return true;
    cursor = second + 1;
    *last = zq::scanColumnLetters(&cursor);
    return *last >= 0;
}

}  // namespace

int32_t SheetTitles::countUpTo(const std::set<int32_t> &numbers, int32_t last) {
    int32_t count = 0;
    for (int32_t n : numbers)
        if (n >= 1 && n <= last) ++count;
    return count;
}

SheetTitles readSheetTitles(HostStream *stream, int32_t viewOffset) {
    SheetTitles titles;
    if (stream == nullptr || stream->seek(stream, viewOffset, 0) == 0) return titles;
    char line[kLineCapacity] = {};
    if (!readViewLine(stream, line) || !zq::startsWithKeyword(line, kViewStart)) return titles;
    for (int n = 0; n < kMostViewLines && readViewLine(stream, line); ++n) {
        if (zq::startsWithKeyword(line, kViewEnd)) break;
        int32_t first = 0;
        int32_t last = 0;
        if (zq::startsWithKeyword(line, kRowsVisible)) {
            if (visibleRows(line, &first, &last)) unmark(&titles.rows, first, last);
        } else if (zq::startsWithKeyword(line, kColumnsVisible)) {
            if (visibleColumns(line, &first, &last)) unmark(&titles.columns, first, last);
        } else if (zq::startsWithKeyword(line, kTitleRow)) {
            // Only rows from 1 take a title mark.
            const int32_t row = zq::decimalToInt(line + zq::keywordLength(kTitleRow));
            if (row >= 1) titles.rows.insert(row);
        } else if (zq::startsWithKeyword(line, kTitleColumn)) {
            char *cursor = line + zq::keywordLength(kTitleColumn);
            const int32_t column = zq::scanColumnLetters(&cursor);
            if (column >= 1) titles.columns.insert(column);
        }
    }
    return titles;
}

}  // namespace zqhost
