// The line the module read last, and the document default format its scan
// takes from the attribute table.
#include "line_tap.h"

#include "Readers/zqread/text/keywords.h"
#include "Readers/zqread/text/line_reader.h"

namespace zqhost {

namespace {

// The format an attribute table's first line gives, from the one before:
// "DN" there, and codes without a precision, keep what the default was.
zq::NumberFormat defaultFormatOf(const char *line, const zq::NumberFormat &before) {
    zq::NumberFormat format = before;
    zq::decodeNumberPart(line, zq::CodeSource::AttributeTable, before, &format.type,
                         &format.precision, &format.dateForm);
    return format;
}

}  // namespace

int32_t LineTap::lastLine(int64_t position, char *out) const {
    const int64_t count = position - start_;
    if (sought_ || start_ < 0 || count < 1 || count > zq::kLineCapacity) return -1;
    if (copy_(stream_, start_, position, out, zq::kLineCapacity) != count) return -1;
    // One call of the line reader ends at a LF or at its capacity.
    if (count < zq::kLineCapacity && out[count - 1] != '\n') return -1;
    return zq::lineOfConsumedBytes(out, static_cast<int32_t>(count), out, zq::kLineCapacity);
}

void LineTap::watchDefaultFormat() {
    watching_ = true;
    tableOpened_ = false;
    defaultFormat_ = zq::kScanDefaultFormat;
}

zq::NumberFormat LineTap::stopWatching() {
    // A stream that ends right behind "Attr Table Start" gives the table an
    // empty first line.
    if (watching_ && tableOpened_) defaultFormat_ = defaultFormatOf("", defaultFormat_);
    watching_ = false;
    tableOpened_ = false;
    return defaultFormat_;
}

void LineTap::watchLine(int64_t position) {
    // Most lines are told apart from the keyword by their first byte, which
    // is all that is looked at of them.
    constexpr size_t kKeyword = zq::keywordLength(zq::kAttributeTableStart);
    if (!tableOpened_) {
        char first = 0;
        if (sought_ || start_ < 0 || position - start_ <= static_cast<int64_t>(kKeyword) ||
            copy_(stream_, start_, start_ + 1, &first, 1) != 1 ||
            zq::asciiLower(first) != zq::asciiLower(zq::kAttributeTableStart[0]))
            return;
    }
    char line[zq::kLineCapacity];
    if (lastLine(position, line) < 0) {
        tableOpened_ = false;
        return;
    }
    if (tableOpened_) {
        defaultFormat_ = defaultFormatOf(line, defaultFormat_);
        tableOpened_ = false;
    } else if (zq::startsWithKeyword(line, zq::kAttributeTableStart)) {
        tableOpened_ = true;
    }
}

}  // namespace zqhost
