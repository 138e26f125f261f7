// The view block read with the module's own line reader and scanners, so that
// lines are cut where the module cuts them and every keyword, number and
// column is read as the module reads it.
#include "view_titles.h"

#include "Readers/zqread/text/keywords.h"
#include "Readers/zqread/text/line_reader.h"
#include "Readers/zqread/text/view_lines.h"

namespace zqhost {

namespace {

constexpr int32_t kLineCapacity = 200;

bool readViewLine(HostStream *stream, char *line) {
    int32_t lineStart = 0;
    return zq::readLine(stream, line, &lineStart, kLineCapacity);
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

SheetTitles readSheetTitles(HostStream *stream, int32_t viewOffset, TitleLines *lines) {
    SheetTitles titles;
    TitleLines counted;
    if (lines != nullptr) *lines = counted;
    if (stream == nullptr || stream->seek(stream, viewOffset, 0) == 0) return titles;
    char line[kLineCapacity] = {};
    if (!readViewLine(stream, line) || !zq::startsWithKeyword(line, zq::kViewStart)) return titles;
    // As far as the module reads: a block without "View End," runs on into
    // the next sheet's block, whose lines count as this one's.
    while (readViewLine(stream, line)) {
        if (zq::startsWithKeyword(line, zq::kViewEnd)) break;
        int32_t first = 0;
        int32_t last = 0;
        if (zq::startsWithKeyword(line, zq::kRowsVisible)) {
            if (zq::scanVisibleRows(line, &first, &last) == zq::VisibleLine::Range)
                unmark(&titles.rows, first, last);
        } else if (zq::startsWithKeyword(line, zq::kColumnsVisible)) {
            if (zq::scanVisibleColumns(line, &first, &last) == zq::VisibleLine::Range)
                unmark(&titles.columns, first, last);
        } else if (zq::startsWithKeyword(line, zq::kTitleRow)) {
            // Only rows and columns from 1 take a title mark.
            const int32_t row = zq::scanTitleRow(line);
            if (row >= 1) titles.rows.insert(row);
            ++counted.rows;
        } else if (zq::startsWithKeyword(line, zq::kTitleColumn)) {
            const int32_t column = zq::scanTitleColumn(line);
            if (column >= 1) titles.columns.insert(column);
            ++counted.columns;
        }
    }
    if (lines != nullptr) *lines = counted;
    return titles;
}

}  // namespace zqhost
