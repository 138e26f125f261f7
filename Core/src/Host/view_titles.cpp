// Lines are cut as the module cuts them (200-byte buffer), so both see the same
// keywords at the same line starts.
#include "view_titles.h"

#include <cctype>
#include <cstring>
#include <string>

namespace zqhost {

namespace {

constexpr int kLineCapacity = 200;
constexpr int kMostViewLines = 1000000;

bool readViewLine(HostStream *stream, std::string *line) {
    char buffer[kLineCapacity];
    int end = -1;
    for (int p = 0; p < kLineCapacity; ++p) {
        if (stream->read(stream, &buffer[p], 1) != 1) return false;
        if (p == kLineCapacity - 1) {
            end = kLineCapacity - 2;
            break;
        }
        if (buffer[p] == '\n') {
            end = p;
            break;
        }
    }
    if (end > 0 && buffer[end - 1] == '\r') --end;
    line->assign(buffer, static_cast<size_t>(end));
    return true;
}

bool startsWith(const std::string &line, const char *keyword) {
    const size_t length = std::strlen(keyword);
    if (line.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(keyword[i])))
            return false;
    }
    return true;
}

// The standard decimal conversion: white space, one sign, digits; 0 without
// digits; clamped to 32 bits.
int32_t decimalAt(const std::string &text, size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return static_cast<int32_t>(value);
}

// Column letters as the module scans them: A = 1, AA = 27, -1 unless one or
// two bytes of 0x41..0x7A follow the blanks. Leaves at behind the letters.
int32_t lettersAt(const std::string &text, size_t *at) {
    while (*at < text.size() && (text[*at] == ' ' || text[*at] == '\n')) ++*at;
    if (*at >= text.size()) return -1;
    const size_t start = *at;
    while (*at < text.size() && text[*at] >= 0x41 && text[*at] <= 0x7A) ++*at;
    const size_t n = *at - start;
    if (n == 1) return text[start] - 64;
    if (n == 2) return (text[start] - 64) * 26 + (text[start + 1] - 64);
    return -1;
}

void unmark(std::set<int32_t> *marks, int32_t first, int32_t last) {
    if (first > last) return;
    marks->erase(marks->lower_bound(first), marks->upper_bound(last));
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
    std::string line;
    if (!readViewLine(stream, &line) || !startsWith(line, "View Start,")) return titles;
    for (int n = 0; n < kMostViewLines && readViewLine(stream, &line); ++n) {
        if (startsWith(line, "View End,")) break;
        if (startsWith(line, "View Rows Visible: ")) {
            const size_t colon = line.find(':', std::strlen("View Rows Visible: ") - 1);
            if (colon == std::string::npos) continue;
            const int32_t first = decimalAt(line, colon + 1);
            const size_t second = line.find(':', colon + 1);
            const int32_t last = second == std::string::npos ? first : decimalAt(line, second + 1);
            unmark(&titles.rows, first, last);
        } else if (startsWith(line, "View Columns Visible: ")) {
            const size_t colon = line.find(':', std::strlen("View Columns Visible: "));
            if (colon == std::string::npos) continue;
            size_t at = colon + 1;
            const int32_t first = lettersAt(line, &at);
            const size_t second = line.find(':', at);
            int32_t last = first;
            if (second != std::string::npos) {
                at = second + 1;
                last = lettersAt(line, &at);
            }
            unmark(&titles.columns, first, last);
        } else if (startsWith(line, "View Title Row: ")) {
            titles.rows.insert(decimalAt(line, std::strlen("View Title Row: ")));
        } else if (startsWith(line, "View Title Column: ")) {
            size_t at = std::strlen("View Title Column: ");
            const int32_t column = lettersAt(line, &at);
            if (column >= 0) titles.columns.insert(column);
        }
    }
    return titles;
}

}  // namespace zqhost
