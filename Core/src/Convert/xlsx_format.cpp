// The workbook writer over libxlsxwriter in its constant-memory mode, which
// writes a worksheet a row at a time and refuses a cell above the row it is
// in. Records come in document order; two kinds come late: title rows and
// columns are numbered first although they stand anywhere in the document,
// and the cells of the row formats come after all cell lines. Those are
// found in a first read (XlsxLateCellFinder) and merged into their rows as
// the second read writes them.
#include "xlsx_format.h"

// Built where libxlsxwriter is (the 32-bit build and the writers' fuzz target
// have none): the tool then offers no xlsx.
#ifdef ZQCONVERT_HAVE_XLSX

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <atomic>
#include <mutex>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "formats.h"
#include "text_utils.h"

namespace zqconvert {

using zqhost::Cell;
using zqhost::Record;
using zqhost::RecordKind;

// ---- Stored values as workbook cells ------------------------------------------

namespace {

// Month names and AM/PM in English whatever the application's language, as
// the reader writes them.
constexpr char kEnglish[] = "[$-409]";
// A workbook number format has at most 255 characters and 30 decimals.
constexpr size_t kLongestFormat = 255;
constexpr int32_t kMostDecimals = 30;
// An application shows a number from its first 15 significant digits.
constexpr int kShownDigits = 15;

XlsxValue number(double value, std::string format) {
    XlsxValue out;
    out.kind = XlsxValue::Kind::Number;
    out.number = value;
    out.numberFormat = std::move(format);
    return out;
}

XlsxValue text(const std::string &displayText) {
    XlsxValue out;
    out.kind = XlsxValue::Kind::Text;
    out.text = displayText;
    return out;
}

// The literal the display text is, in the sections for positive numbers,
// negative numbers and zero (one section alone would put a minus sign in
// front of a negative number's).
std::string literalFormat(const std::string &displayText) {
    std::string quoted = "\"";
    for (char c : displayText) {
        if (c == '"') {
            quoted += "\"\\\"\"";  // out of the literal, the quote escaped, back in
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted + ";" + quoted + ";" + quoted;
}

// A number written with decimal digits as an application keeps it: at most
// 15 significant digits, digits[0] the first, worth 10^exponent.
struct ShownDigits {
    bool negative = false;
    std::string digits;  // no leading zero (empty for 0)
    int exponent = 0;
};

ShownDigits shownDigits(double value) {
    ShownDigits out;
    out.negative = std::signbit(value);
    if (value == 0) return out;
    char text[40];
    std::snprintf(text, sizeof(text), "%.*e", kShownDigits - 1, std::fabs(value));
    const char *e = std::strchr(text, 'e');
    for (const char *p = text; p < e; ++p)
        if (*p != '.') out.digits += *p;
    out.exponent = std::atoi(e + 1);
    while (!out.digits.empty() && out.digits.back() == '0') out.digits.pop_back();
    return out;
}

// The digits kept down to the place worth 10^place, a half rounded away from
// zero as applications round; the result's first digit may be worth
// 10^(exponent + 1) after a carry.
ShownDigits roundedAt(ShownDigits value, int place) {
    const int keep = value.exponent - place + 1;  // digits that stay
    if (keep >= static_cast<int>(value.digits.size())) return value;
    if (keep < 0) {
        value.digits.clear();
        return value;
    }
    const bool up = value.digits[static_cast<size_t>(keep)] >= '5';
    value.digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        for (; i >= 0 && value.digits[static_cast<size_t>(i)] == '9'; --i)
            value.digits[static_cast<size_t>(i)] = '0';
        if (i >= 0) {
            ++value.digits[static_cast<size_t>(i)];
        } else {
            value.digits.insert(value.digits.begin(), '1');
            ++value.exponent;
        }
    }
    while (!value.digits.empty() && value.digits.back() == '0') value.digits.pop_back();
    return value;
}

std::string groupThousands(const std::string &whole) {
    std::string out;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    return out;
}

// "0.00", "#,##0.00" and the like: the digits in fixed notation, without a
// sign (the section of the format gives it), or none when they round to 0.
std::string fixedDigits(const ShownDigits &value, int decimals, bool grouped, bool *zero) {
    const ShownDigits rounded = roundedAt(value, -decimals);
    *zero = rounded.digits.empty();
    std::string whole, fraction(static_cast<size_t>(decimals), '0');
    for (int place = std::max(rounded.exponent, 0); place >= -decimals; --place) {
        const int index = rounded.exponent - place;
        const char digit = index >= 0 && index < static_cast<int>(rounded.digits.size())
                               ? rounded.digits[static_cast<size_t>(index)]
                               : '0';
        if (place >= 0) {
            whole += digit;
        } else {
            fraction[static_cast<size_t>(-place - 1)] = digit;
        }
    }
    if (grouped) whole = groupThousands(whole);
    return decimals > 0 ? whole + "." + fraction : whole;
}

// "0.00E+00": the mantissa's digits and an exponent of at least two digits.
std::string scientificDigits(const ShownDigits &value, int decimals, char e) {
    ShownDigits rounded = roundedAt(value, value.exponent - decimals);
    std::string mantissa = rounded.digits.empty() ? "0" : rounded.digits.substr(0, 1);
    if (decimals > 0) {
        std::string fraction = rounded.digits.size() > 1 ? rounded.digits.substr(1) : "";
        fraction.resize(static_cast<size_t>(decimals), '0');
        mantissa += "." + fraction;
    }
    const int exponent = rounded.digits.empty() ? 0 : rounded.exponent;
    char tail[16];
    std::snprintf(tail, sizeof(tail), "%c%c%02d", e, exponent < 0 ? '-' : '+', std::abs(exponent));
    return mantissa + tail;
}

// Days from 30 December 1899, the workbook's day 0, of a day from 1 March
// 1900 on (before it the workbook counts a 29 February 1900, which
// applications that open the file do not agree on); -1 for other days.
int64_t workbookDay(const zqhost::Date &date) {
    if (date.year > 9999 || date.month < 1 || date.month > 12) return -1;
    if (date.year < 1900 || (date.year == 1900 && date.month < 3)) return -1;
    const int64_t y = date.month <= 2 ? date.year - 1 : date.year;
    const int64_t era = y / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + 25569;
}

bool needsEnglish(const std::string &format) {
    return format.find("mmm") != std::string::npos || format.find("AM/PM") != std::string::npos;
}

}  // namespace

std::string workbookShows(const zqhost::StoredValue &stored) {
    const ShownDigits digits = shownDigits(stored.number);
    const int decimals = stored.precision < 0 ? 6 : stored.precision;
    bool zero = false;
    std::string shown;
    switch (stored.form) {
        case zqhost::ShownForm::Scientific:
        case zqhost::ShownForm::GeneralExponent:
            shown = scientificDigits(digits, decimals,
                                     stored.form == zqhost::ShownForm::Scientific ? 'E' : 'e');
            zero = digits.digits.empty();
            break;
        case zqhost::ShownForm::Comma:
        case zqhost::ShownForm::Currency:
            shown = fixedDigits(digits, decimals, true, &zero);
            break;
        case zqhost::ShownForm::Percent:
            shown = fixedDigits(shownDigits(stored.number * 100), decimals, false, &zero) + "%";
            break;
        default:
            shown = fixedDigits(digits, decimals, false, &zero);
            break;
    }
    // A value that rounds to zero shows no minus sign in one application and
    // one in another: it is never taken for shown alike.
    if (digits.negative && zero && stored.number != 0) return "?";
    const std::string sign = digits.negative && stored.number != 0 ? "-" : "";
    return stored.form == zqhost::ShownForm::Currency ? "$" + sign + shown : sign + shown;
}

XlsxValue xlsxValueOf(const zqhost::Cell &cell) {
    const std::string displayText = cell.text ? toUtf8(*cell.text) : std::string();
    const zqhost::Value value = cell.value();
    const zqhost::StoredValue &stored = cell.stored;
    switch (value.kind()) {
        case zqhost::ValueKind::Boolean: {
            XlsxValue out;
            out.kind = XlsxValue::Kind::Boolean;
            out.number = value.boolean() ? 1 : 0;
            // A boolean cell alone shows 1 and 0 in some applications; this
            // format shows TRUE or FALSE in all of them.
            out.numberFormat = cell.numberFormat();
            return out;
        }
        case zqhost::ValueKind::Number: {
            std::string format = cell.numberFormat();
            // A bar's format is its stars; any other number's shows the
            // display text when the application rounds the stored value to
            // it, and is the display text itself when it does not.
            if (stored.form != zqhost::ShownForm::Bar && (stored.precision > kMostDecimals ||
                                workbookShows(stored) != displayText))
                format = literalFormat(displayText);
            if (format.size() > kLongestFormat) return text(displayText);
            return number(value.number(), format);
        }
        case zqhost::ValueKind::Date: {
            // The stored day count, when the workbook's calendar names the
            // same day for it as the reader's does.
            const int64_t day = workbookDay(value.date());
            if (day < 0 || static_cast<double>(day) != std::floor(value.number()))
                return text(displayText);
            std::string format = cell.numberFormat();
            return number(value.number(), needsEnglish(format) ? kEnglish + format : format);
        }
        case zqhost::ValueKind::Time:
        case zqhost::ValueKind::DateTime: {
            // The time of day to the second, as the display rounds it:
            // applications round a fraction of a second differently (one
            // rounds, one cuts it off).
            const zqhost::TimeOfDay &t = value.time();
            const double seconds = t.hours * 3600.0 + t.minutes * 60.0 + t.seconds;
            double days = std::floor(value.number());
            if (value.kind() == zqhost::ValueKind::DateTime) {
                const int64_t day = workbookDay(value.date());
                if (day >= 0) days = static_cast<double>(day);
            }
            std::string format = cell.numberFormat();
            return number(days + seconds / 86400.0, needsEnglish(format) ? kEnglish + format : format);
        }
        case zqhost::ValueKind::Text:
        case zqhost::ValueKind::Empty:
            break;
    }
    return text(displayText);
}

// ---- Sheet names -------------------------------------------------------------

namespace {

constexpr size_t kMostSheetNameCharacters = 31;

// The first count UTF-8 characters of text.
std::string firstCharacters(const std::string &text, size_t count) {
    size_t i = 0, characters = 0;
    while (i < text.size() && characters < count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++characters;
    }
    return text.substr(0, i);
}

std::string folded(const std::string &text) {
    std::string out = text;
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string XlsxSheetNames::take(const std::string &utf8Name, int sheetNumber) {
    std::string name;
    for (char c : utf8Name) {
        if (std::strchr("[]:*?/\\", c) != nullptr || (c >= 0 && c < 0x20))
            name += '_';
        else
            name += c;
    }
    while (!name.empty() && (name.front() == '\'' || name.front() == ' ')) name.erase(0, 1);
    name = firstCharacters(name, kMostSheetNameCharacters);
    while (!name.empty() && (name.back() == '\'' || name.back() == ' ')) name.pop_back();
    // An application keeps "History" for itself.
    if (name.empty() || folded(name) == "history") name = "Sheet " + std::to_string(sheetNumber);
    std::string unique = name;
    for (int n = 2; used_.count(folded(unique)) != 0; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        unique = firstCharacters(name, kMostSheetNameCharacters - suffix.size()) + suffix;
    }
    used_.insert(folded(unique));
    return unique;
}

// ---- Where a cell goes ---------------------------------------------------------

namespace {

constexpr int32_t kMostRows = 1048576;
constexpr int32_t kMostColumns = 16384;
// Pictures: a header that claims more pixels than this is no picture to
// show; a picture's extent in the drawing is at most what 32-bit EMUs (9525
// a pixel) hold.
constexpr int64_t kMostPicturePixels = 100000;
constexpr double kMostExtentPixels = 225000;
// Pixels of the widest column (255 characters) and the highest row (409
// points) a workbook takes, and of the defaults.
constexpr double kWidestColumnPixels = 1790;
constexpr double kHighestRowPixels = 545;
constexpr double kDefaultColumnPixels = 64;
constexpr double kDefaultRowPixels = 20;

struct Place {
    int32_t row = 0, column = 0;
    // Rows and columns from 1, as far as a worksheet reaches.
    bool inWorkbook() const {
        return row >= 1 && column >= 1 && row <= kMostRows && column <= kMostColumns;
    }
};

Place placeOf(const Cell &cell) { return {cell.row, cell.column}; }

}  // namespace

void XlsxLateCellFinder::beginSheet(const zqhost::SheetInfo &, const zqhost::SheetTitles &) {
    late_.sheets.emplace_back();
    highestRow_ = 0;
}

void XlsxLateCellFinder::record(const zqhost::RecordView &view, const std::string &) {
    if (view.kind() != RecordKind::Cell) return;
    const Record record = view.toRecord();
    const Place place = placeOf(record.cell());
    if (!place.inWorkbook()) return;
    if (place.row < highestRow_) {
        Cell cell = record.cell();
        cell.row = place.row;
        cell.column = place.column;
        late_.sheets.back()[place.row].push_back(std::move(cell));
    }
    highestRow_ = std::max(highestRow_, place.row);
}

// ---- The writer ------------------------------------------------------------------

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr size_t kMostTextBytes = 32767;

lxw_color_t lxwColour(zqhost::Colour colour) {
    const uint32_t rgb = static_cast<uint32_t>(colour.red()) << 16 |
                         static_cast<uint32_t>(colour.green()) << 8 |
                         static_cast<uint32_t>(colour.blue());
    return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : rgb;
}

// Column widths: the workbook counts characters of its default font (7
// pixels a digit and 5 pixels of padding for Calibri 11), the document
// twips; 15 twips are a pixel at 96 pixels an inch. Row heights are points,
// 20 twips each.
double columnCharacters(int32_t twips) {
    const double pixels = twips / 15.0;
    return pixels >= 12 ? (pixels - 5) / 7 : pixels / 12;
}
double rowPoints(int32_t twips) { return twips / 20.0; }

// The reader's border styles (ZQ_BORDER_*); thin and single are both plain lines.
uint8_t lxwBorder(uint8_t style) {
    switch (style) {
        case ZQ_BORDER_NONE:
            return LXW_BORDER_NONE;
        case ZQ_BORDER_DOTTED:
            return LXW_BORDER_DOTTED;
        case ZQ_BORDER_MEDIUM:
            return LXW_BORDER_MEDIUM;
        case ZQ_BORDER_THICK:
            return LXW_BORDER_THICK;
        default:
            return LXW_BORDER_THIN;
    }
}

struct Fill {
    uint8_t pattern = LXW_PATTERN_NONE;
    lxw_color_t foreground = 0, background = 0;
};

// A shading is a percentage of the foreground over the background (pattern
// 0), drawn as the nearest grey pattern, or a line pattern by the host's
// number: the first six as hatchings, any other as a half tone.
Fill fillOf(const Cell &cell) {
    Fill fill;
    if (cell.shading) {
        const zqhost::Shading &s = *cell.shading;
        fill.foreground = lxwColour(s.foreground);
        fill.background = lxwColour(s.background);
        if (s.pattern == 0) {
            static const struct {
                int percent;
                uint8_t pattern;
            } kGreys[] = {{0, LXW_PATTERN_NONE},         {6, LXW_PATTERN_GRAY_0625},
                          {13, LXW_PATTERN_GRAY_125},    {25, LXW_PATTERN_LIGHT_GRAY},
                          {50, LXW_PATTERN_MEDIUM_GRAY}, {75, LXW_PATTERN_DARK_GRAY},
                          {100, LXW_PATTERN_SOLID}};
            const int percent = std::clamp(s.percent, 0, 100);
            int best = 0;
            for (int i = 1; i < 7; ++i)
                if (std::abs(kGreys[i].percent - percent) <
                    std::abs(kGreys[best].percent - percent))
                    best = i;
            fill.pattern = kGreys[best].pattern;
            if (fill.pattern == LXW_PATTERN_SOLID) {
                fill.background = fill.foreground;
            } else if (fill.pattern == LXW_PATTERN_NONE && s.background.value != kWhite) {
                fill.pattern = LXW_PATTERN_SOLID;
            }
        } else {
            static const uint8_t kLines[] = {
                LXW_PATTERN_LIGHT_HORIZONTAL, LXW_PATTERN_LIGHT_VERTICAL,
                LXW_PATTERN_LIGHT_DOWN,       LXW_PATTERN_LIGHT_UP,
                LXW_PATTERN_LIGHT_GRID,       LXW_PATTERN_LIGHT_TRELLIS};
            fill.pattern = s.pattern >= 1 && s.pattern <= 6
                               ? kLines[s.pattern - 1]
                               : static_cast<uint8_t>(LXW_PATTERN_MEDIUM_GRAY);
        }
    } else if (cell.backColour.value != kWhite) {
        fill.pattern = LXW_PATTERN_SOLID;
        fill.background = lxwColour(cell.backColour);
    }
    return fill;
}

struct Style {
    std::string face;
    double size = 0;
    bool bold = false, italic = false, underline = false;
    lxw_color_t fontColour = 0;  // 0: the default
    bool shaded = false;         // the fill came from a shading
    Fill fill;
    bool bordered = false;
    uint8_t border[4] = {0, 0, 0, 0};  // left, top, right, bottom
    lxw_color_t borderColour[4] = {0, 0, 0, 0};
    uint8_t horizontal = LXW_ALIGN_NONE, vertical = LXW_ALIGN_NONE;
    bool wrap = false;
    std::string numberFormat;

    // The fields side by side, for the table of styles made so far.
    std::string key() const {
        std::string out = face;
        out += '\0';
        const auto put = [&](const auto &field) {
            out.append(reinterpret_cast<const char *>(&field), sizeof field);
        };
        put(size), put(bold), put(italic), put(underline), put(fontColour), put(shaded);
        put(fill.pattern), put(fill.foreground), put(fill.background), put(bordered);
        put(border), put(borderColour), put(horizontal), put(vertical), put(wrap);
        out += numberFormat;
        return out;
    }
};

struct PendingCell {
    uint32_t style = 0;
    enum class Kind : uint8_t { Blank, Text, Number, Boolean } kind = Kind::Blank;
    double number = 0;
    std::string text;
};

uint8_t lxwHorizontal(zqhost::HorizontalAlignment alignment) {
    switch (alignment) {
        case zqhost::HorizontalAlignment::Left:
            return LXW_ALIGN_LEFT;
        case zqhost::HorizontalAlignment::Right:
            return LXW_ALIGN_RIGHT;
        case zqhost::HorizontalAlignment::Centre:
            return LXW_ALIGN_CENTER;
        case zqhost::HorizontalAlignment::Justify:
            return LXW_ALIGN_JUSTIFY;
        default:
            return LXW_ALIGN_NONE;
    }
}

uint8_t lxwVertical(zqhost::VerticalAlignment alignment) {
    switch (alignment) {
        case zqhost::VerticalAlignment::Middle:
            return LXW_ALIGN_VERTICAL_CENTER;
        case zqhost::VerticalAlignment::Top:
            return LXW_ALIGN_VERTICAL_TOP;
        default:
            return LXW_ALIGN_NONE;
    }
}

// The hidden row ranges, which come from the top, walked along with the rows
// as they are written.
class HiddenRows {
  public:
    void add(int32_t first, int32_t last) {
        if (!ranges_.empty() && first < ranges_.back().first) sorted_ = false;
        ranges_.emplace_back(first, last);
    }
    void clear() { ranges_.clear(), at_ = 0, sorted_ = true; }
    // The first hidden row at or after row, or 0; row never goes back.
    int32_t nextFrom(int32_t row) {
        if (!sorted_) std::sort(ranges_.begin(), ranges_.end()), sorted_ = true, at_ = 0;
        // The ranges do not overlap, so their ends rise with their starts.
        while (at_ < ranges_.size() && ranges_[at_].second < row) ++at_;
        return at_ < ranges_.size() ? std::max(ranges_[at_].first, row) : 0;
    }
    bool hidden(int32_t row) { return nextFrom(row) == row; }

  private:
    std::vector<std::pair<int32_t, int32_t>> ranges_;
    size_t at_ = 0;
    bool sorted_ = true;
};

// Data that a workbook can show as a picture: PNG, JPEG, GIF or BMP.
bool isPicture(std::string_view bytes) {
    const auto startsWith = [&](const char *magic, size_t length) {
        return bytes.size() > length && bytes.compare(0, length, magic, length) == 0;
    };
    return startsWith("\x89PNG\r\n\x1a\n", 8) || startsWith("\xFF\xD8\xFF", 3) ||
           startsWith("GIF87a", 6) || startsWith("GIF89a", 6) || startsWith("BM", 2);
}

uint32_t bigEndian(const std::string &b, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(b[at + i]);
    return value;
}
uint32_t littleEndian(const std::string &b, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(b[at + i]);
    return value;
}

// The size in pixels a picture's header claims, read where the workbook
// library reads it (PNG's IHDR, GIF's screen, BMP's info header, JPEG's
// first frame header); as signed numbers, for a BMP's may be negative.
// False when there is none.
bool claimedSize(const std::string &b, int64_t *width, int64_t *height) {
    if (b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        if (b.size() < 24 || b.compare(12, 4, "IHDR") != 0) return false;
        *width = bigEndian(b, 16, 4), *height = bigEndian(b, 20, 4);
        return true;
    }
    if (b.compare(0, 3, "GIF") == 0) {
        if (b.size() < 10) return false;
        *width = littleEndian(b, 6, 2), *height = littleEndian(b, 8, 2);
        return true;
    }
    if (b.compare(0, 2, "BM") == 0) {
        if (b.size() < 26) return false;
        *width = static_cast<int32_t>(littleEndian(b, 18, 4));
        *height = static_cast<int32_t>(littleEndian(b, 22, 4));
        return true;
    }
    // JPEG: the markers up to the first start of frame.
    for (size_t at = 2; at + 9 <= b.size();) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return false;
        const unsigned char marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            *height = bigEndian(b, at + 5, 2), *width = bigEndian(b, at + 7, 2);
            return true;
        }
        if (marker == 0xDA || marker == 0xD9) return false;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        at += 2 + bigEndian(b, at + 2, 2);
    }
    return false;
}

std::string objectNote(const zqhost::GraphicObject &object, int number,
                       const std::string &extracted) {
    std::string note = fmt::format("Graphic object {} of the document, from {} to {}: ", number,
                                   zqhost::cellAddress(object.fromColumn, object.fromRow),
                                   zqhost::cellAddress(object.toColumn, object.toRow));
    if (object.data == zqhost::GraphicObject::Data::Embedded) {
        note += fmt::format("embedded data of {} bytes", object.dataSize);
        if (!object.sizeText.empty()) note += ", size " + toUtf8(object.sizeText);
        note += extracted.empty() ? ", not written out (zqdump --extract-objects DIR writes it)."
                                  : "; its data is in " + toUtf8(extracted) + ".";
    } else if (object.data == zqhost::GraphicObject::Data::Linked) {
        note += fmt::format("the linked file \"{}\" of {} bytes.", toUtf8(object.link->path),
                            object.dataSize);
    } else if (object.link) {
        note += fmt::format("the linked file \"{}\", not opened: {}.", toUtf8(object.link->path),
                            toUtf8(object.link->reason));
    } else {
        note += "no data.";
    }
    return note;
}

// ---- The workbook library's own messages and limits ---------------------------

// The workbook library prints what goes wrong to stderr itself. stderr is
// replaced, once, by a stream that hands each line to the workbook writer
// of the thread that made it (as a warning of its document, which -q
// silences) and passes everything else on to descriptor 2 as it was.
thread_local std::string *libraryLines = nullptr;

ssize_t routedWrite(void *, const char *data, size_t size) {
    if (libraryLines != nullptr) {
        libraryLines->append(data, size);
        return static_cast<ssize_t>(size);
    }
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(STDERR_FILENO, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

void routeLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        cookie_io_functions_t functions{};
        functions.write = &routedWrite;
        FILE *routed = fopencookie(nullptr, "w", functions);
        if (routed == nullptr) return;
        std::setvbuf(routed, nullptr, _IONBF, 0);  // every message as it is made
        std::fflush(stderr);
        stderr = routed;
    });
}

// The library's lines as warnings: each different one once, with a count.
void takeLibraryLines(const std::string &lines, std::vector<std::string> *warnings) {
    std::vector<std::pair<std::string, int>> seen;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        std::string line = lines.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        auto same = std::find_if(seen.begin(), seen.end(),
                                 [&](const auto &entry) { return entry.first == line; });
        if (same != seen.end())
            ++same->second;
        else if (seen.size() < 8)
            seen.emplace_back(std::move(line), 1);
    }
    for (const auto &[line, count] : seen)
        warnings->push_back("the workbook library says: " + line +
                            (count > 1 ? fmt::format(" ({} times)", count) : std::string()));
}

// What each worksheet costs while its workbook is open: the library keeps a
// temporary file (a descriptor) and its tables, about 160 KB, for every one.
constexpr int64_t kWorksheetBytes = 160 * 1024;
// LibreOffice opens workbooks of up to 10,000 sheets.
constexpr size_t kMostWorksheets = 10000;
// Descriptors kept free for the rest of the process.
constexpr int64_t kSpareDescriptors = 64;
// Descriptors the open workbooks of this process have taken for their sheets.
std::atomic<int64_t> descriptorsTaken{0};

int64_t descriptorsFree() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return INT32_MAX;
    int64_t open = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error))
        ++open;
    if (error) open = kSpareDescriptors;
    return static_cast<int64_t>(limit.rlim_cur) - open - kSpareDescriptors -
           descriptorsTaken.load();
}

struct WriterState {
    std::string path;
    XlsxLateCells *late = nullptr;  // each row's taken out as it is written
    lxw_workbook *workbook = nullptr;
    XlsxSheetNames names;
    std::vector<Style> styles;
    std::unordered_map<std::string, uint32_t> styleIds;
    std::vector<lxw_format *> formats;  // by style, made when first written

    // The sheet being written.
    lxw_worksheet *sheet = nullptr;
    int sheetIndex = -1;
    std::string sheetName;
    zqhost::SheetTitles titles;
    std::optional<zqhost::SheetHeader> header;
    std::map<int32_t, int32_t> rowHeights, columnWidths;
    HiddenRows hiddenRows;
    std::vector<std::pair<int32_t, int32_t>> hiddenColumns;
    std::map<int32_t, std::vector<std::pair<int32_t, std::string>>> notes;  // by row
    int objects = 0;
    std::set<std::string> pictureDigests;  // of the workbook's pictures so far
    std::map<int32_t, std::map<int32_t, PendingCell>> pending;  // by row, by column
    int32_t nextRow = 1;                                        // rows above it are written
    int32_t highestRow = 0;                                     // of the cells that came in order
    bool outsideReported = false, failureReported = false, cutReported = false;

    std::vector<std::string> *warnings = nullptr;

    uint32_t intern(const Style &style) {
        const std::string key = style.key();
        auto found = styleIds.find(key);
        if (found != styleIds.end()) return found->second;
        const uint32_t id = static_cast<uint32_t>(styles.size());
        styles.push_back(style);
        styleIds.emplace(key, id);
        formats.push_back(nullptr);
        return id;
    }

    lxw_format *format(uint32_t id) {
        if (formats[id] != nullptr) return formats[id];
        const Style &s = styles[id];
        lxw_format *f = workbook_add_format(workbook);
        if (!s.face.empty()) format_set_font_name(f, s.face.c_str());
        if (s.size > 0) format_set_font_size(f, s.size);
        if (s.bold) format_set_bold(f);
        if (s.italic) format_set_italic(f);
        if (s.underline) format_set_underline(f, LXW_UNDERLINE_SINGLE);
        if (s.fontColour != 0) format_set_font_color(f, s.fontColour);
        if (s.fill.pattern != LXW_PATTERN_NONE) {
            format_set_pattern(f, s.fill.pattern);
            if (s.fill.pattern == LXW_PATTERN_SOLID) {
                format_set_bg_color(f, s.fill.background);
            } else {
                format_set_fg_color(f, s.fill.foreground);
                format_set_bg_color(f, s.fill.background);
            }
        }
        if (s.bordered) {
            format_set_left(f, s.border[0]);
            format_set_top(f, s.border[1]);
            format_set_right(f, s.border[2]);
            format_set_bottom(f, s.border[3]);
            if (s.border[0]) format_set_left_color(f, s.borderColour[0]);
            if (s.border[1]) format_set_top_color(f, s.borderColour[1]);
            if (s.border[2]) format_set_right_color(f, s.borderColour[2]);
            if (s.border[3]) format_set_bottom_color(f, s.borderColour[3]);
        }
        if (s.horizontal != LXW_ALIGN_NONE) format_set_align(f, s.horizontal);
        if (s.vertical != LXW_ALIGN_NONE) format_set_align(f, s.vertical);
        if (s.wrap) format_set_text_wrap(f);
        if (!s.numberFormat.empty()) format_set_num_format(f, s.numberFormat.c_str());
        formats[id] = f;
        return f;
    }

    Style styleOf(const Cell &cell, const std::string &numberFormat) const {
        Style s;
        const zqhost::Font *font = cell.fontChanged ? &cell.font
                                   : header         ? &header->defaultFont
                                                    : nullptr;
        if (font != nullptr) {
            s.face = toUtf8(font->face);
            s.size = font->size;
            s.bold = font->bold;
            s.italic = font->italic;
            s.underline = font->underline;
        }
        if (s.size <= 0 && header && header->defaultFontSize > 0)
            s.size = header->defaultFontSize / 20.0;
        if (!cell.formatOnly() && cell.textColour.value != 0)
            s.fontColour = lxwColour(cell.textColour);
        s.fill = fillOf(cell);
        s.shaded = cell.shading.has_value();
        if (cell.hasBorders) {
            s.bordered = true;
            const zqhost::Border *sides[] = {&cell.left, &cell.top, &cell.right, &cell.bottom};
            for (int i = 0; i < 4; ++i) {
                s.border[i] = lxwBorder(sides[i]->style);
                s.borderColour[i] = lxwColour(sides[i]->colour);
            }
        }
        if (!cell.formatOnly()) {
            s.horizontal = lxwHorizontal(cell.horizontal());
            s.vertical = lxwVertical(cell.vertical());
            s.wrap = cell.wraps();
        }
        s.numberFormat = numberFormat;
        return s;
    }

    // A cell into its row; a cell of a row format adds only the shading and
    // borders that the cell there lacks.
    void place(const Cell &cell, int32_t row, int32_t column) {
        PendingCell next;
        XlsxValue value;
        // A bar of no stars shows no text but holds its number.
        if (cell.text && (!cell.text->empty() || !cell.value().empty())) {
            value = xlsxValueOf(cell);
            switch (value.kind) {
                case XlsxValue::Kind::Text:
                    next.kind = PendingCell::Kind::Text;
                    next.text = std::move(value.text);
                    break;
                case XlsxValue::Kind::Number:
                    next.kind = PendingCell::Kind::Number;
                    break;
                case XlsxValue::Kind::Boolean:
                    next.kind = PendingCell::Kind::Boolean;
                    break;
            }
            next.number = value.number;
        }
        Style style = styleOf(cell, value.numberFormat);
        auto &cells = pending[row];
        auto there = cells.find(column);
        if (there != cells.end() && cell.formatOnly()) {
            Style merged = styles[there->second.style];
            if (!merged.shaded && style.shaded) merged.shaded = true, merged.fill = style.fill;
            if (!merged.bordered && style.bordered) {
                merged.bordered = true;
                std::copy(style.border, style.border + 4, merged.border);
                std::copy(style.borderColour, style.borderColour + 4, merged.borderColour);
            }
            there->second.style = intern(merged);
            return;
        }
        next.style = intern(style);
        cells[column] = std::move(next);
    }

    // A note on a cell, beside the notes it has.
    void addNote(int32_t row, int32_t column, const std::string &note) {
        auto &rowNotes = notes[row];
        auto same = std::find_if(rowNotes.begin(), rowNotes.end(),
                                 [&](const auto &n) { return n.first == column; });
        if (same != rowNotes.end())
            same->second += "\n" + note;
        else
            rowNotes.emplace_back(column, note);
    }

    // Pixels of a column and of a row as the workbook draws them: 15 twips
    // a pixel, at most what a workbook's widest column and highest row take.
    double columnPixels(int32_t column) const {
        const auto found = columnWidths.find(column);
        const int32_t twips = found != columnWidths.end() ? found->second
                              : header                    ? header->defaultColumnWidth
                                                          : 0;
        return twips > 0 ? std::min(twips / 15.0, kWidestColumnPixels) : kDefaultColumnPixels;
    }
    double rowPixels(int32_t row) const {
        const auto found = rowHeights.find(row);
        return found != rowHeights.end() && found->second > 0
                   ? std::min(found->second / 15.0, kHighestRowPixels)
                   : kDefaultRowPixels;
    }
    // The rows from first up to (not including) last, in pixels.
    double rowsPixels(int32_t first, int32_t last) const {
        double pixels = static_cast<double>(last - first) * kDefaultRowPixels;
        int looked = 0;  // a bound on the walk, whatever the document's row list
        for (auto it = rowHeights.lower_bound(first);
             it != rowHeights.end() && it->first < last && looked < 100000; ++it, ++looked)
            pixels += rowPixels(it->first) - kDefaultRowPixels;
        return pixels;
    }

    // An object's picture where its anchor puts it, scaled to the anchor's
    // size (its corners and their offsets), inside the worksheet; else left
    // out with a warning and its note in its place.
    void insertPicture(const zqhost::GraphicObject &object, const std::string &bytes,
                       const std::string &note, const MemoryBudget *budget) {
        const int32_t row = std::clamp(object.fromRow, 1, kMostRows);
        const int32_t column = std::clamp(object.fromColumn, 1, kMostColumns);
        const auto leaveOut = [&](const std::string &why) {
            warnings->push_back(fmt::format("sheet \"{}\": object {}: {}; the picture is left out",
                                            sheetName, objects, why));
            addNote(row, column, note + " Its picture is left out: " + why + ".");
        };
        int64_t width = 0, height = 0;
        if (!claimedSize(bytes, &width, &height))
            return leaveOut("its picture has no size in its header");
        if (width < 1 || height < 1 || width > kMostPicturePixels || height > kMostPicturePixels)
            return leaveOut(fmt::format(
                "its picture claims {} x {} pixels, which is no size a workbook can show", width,
                height));
        if (object.fromRow > kMostRows || object.fromColumn > kMostColumns)
            return leaveOut("its anchor " +
                            zqhost::cellAddress(object.fromColumn, object.fromRow) +
                            " lies beyond a workbook's last row or column");
        // The workbook keeps a copy of the picture until it is written.
        if (budget != nullptr && !budget->allows(static_cast<int64_t>(bytes.size())))
            return leaveOut("the workbook's copy of its " + std::to_string(bytes.size()) +
                            " bytes would pass the memory limit");
        const int32_t lastRow = std::clamp(object.toRow, row, kMostRows);
        const int32_t lastColumn = std::clamp(object.toColumn, column, kMostColumns);
        // The offsets: X in twips within its column, Y in 256ths of its row.
        const auto within = [](double offset, double whole) {
            return std::clamp(std::isfinite(offset) ? offset : 0.0, 0.0, whole);
        };
        const double fromX = within(object.fromX / 15.0, columnPixels(column));
        const double toX = within(object.toX / 15.0, columnPixels(lastColumn));
        const double fromY = within(object.fromY * rowPixels(row) / 256, rowPixels(row));
        const double toY = within(object.toY * rowPixels(lastRow) / 256, rowPixels(lastRow));
        double across = toX - fromX, down = rowsPixels(row, lastRow) + toY - fromY;
        for (int32_t c = column; c < lastColumn; ++c) across += columnPixels(c);
        // An anchor without an area: the picture's own size.
        if (across < 1 || down < 1) across = static_cast<double>(width), down = static_cast<double>(height);
        across = std::min(across, kMostExtentPixels);
        down = std::min(down, kMostExtentPixels);

        lxw_image_options options{};
        options.x_offset = static_cast<int32_t>(fromX);
        options.y_offset = static_cast<int32_t>(fromY);
        options.description = const_cast<char *>(note.c_str());
        options.object_position = LXW_OBJECT_MOVE_DONT_SIZE;
        const lxw_error error = worksheet_insert_image_buffer_opt(
            sheet, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(column - 1),
            reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &options);
        if (error != LXW_NO_ERROR) {
            std::string why = lxw_strerror(error);
            while (!why.empty() && why.back() == '.') why.pop_back();
            return leaveOut("the workbook library cannot take it (" + why + ")");
        }
        // The list's tail: its last next-pointer, inside the last element.
        lxw_object_properties *props =
            STAILQ_EMPTY(sheet->image_props)
                ? nullptr
                : reinterpret_cast<lxw_object_properties *>(
                      reinterpret_cast<char *>(sheet->image_props->stqh_last) -
                      offsetof(lxw_object_properties, list_pointers.stqe_next));
        // The library keeps a copy of every picture until the workbook is
        // written, though it writes the same picture (by its MD5) only once:
        // a copy of one it has is let go, so the same file linked twelve
        // times is held once.
        const bool again = props != nullptr && props->md5 != nullptr && props->is_image_buffer &&
                           !pictureDigests.insert(props->md5).second;
        if (again) {
            std::free(props->image_buffer);
            props->image_buffer = nullptr;
            props->image_buffer_size = 0;
        } else if (budget != nullptr) {
            budget->hold(static_cast<int64_t>(bytes.size()));
        }
        // The library has read the picture's size and resolution: the scale
        // that makes it the anchor's size, applied when the workbook is written.
        if (props == nullptr || !(props->width > 0) || !(props->height > 0)) return;
        const double dpiX = props->x_dpi > 0 ? props->x_dpi : 96, dpiY = props->y_dpi > 0 ? props->y_dpi : 96;
        props->x_scale = across / (props->width * 96 / dpiX);
        props->y_scale = down / (props->height * 96 / dpiY);
    }

    void failed(lxw_error error, int32_t row, int32_t column) {
        if (error == LXW_NO_ERROR || failureReported) return;
        failureReported = true;
        warnings->push_back(fmt::format("sheet \"{}\": {} cannot be written: {}", sheetName,
                                        zqhost::cellAddress(column, row), lxw_strerror(error)));
    }

    int32_t columnTwips(int32_t column) const {
        const auto found = columnWidths.find(column);
        if (found != columnWidths.end()) return found->second;
        return header && header->defaultColumnWidth > 0 ? header->defaultColumnWidth : 1440;
    }

    // The height in points that the row's wrapped texts need: the lines each
    // breaks into at its column's width (an estimate from the font's size,
    // about half an em a character on average), a line 1.25 of the font's
    // size apart, and a little room above and below.
    double wrappedTextPoints(const std::map<int32_t, PendingCell> &cells) const {
        double most = 0;
        for (const auto &[column, cell] : cells) {
            const Style &style = styles[cell.style];
            if (!style.wrap || cell.kind != PendingCell::Kind::Text) continue;
            const double size = style.size > 0 ? style.size : 11;
            const double widthPoints = columnTwips(column) / 20.0;
            const double perLine = std::max(1.0, std::floor(widthPoints / (size * 0.55)));
            int64_t lines = 0;
            size_t start = 0;
            while (start <= cell.text.size()) {
                size_t stop = cell.text.find('\n', start);
                if (stop == std::string::npos) stop = cell.text.size();
                // Characters, not bytes: continuation bytes of UTF-8 do not count.
                int64_t characters = 0;
                for (size_t i = start; i < stop; ++i)
                    if ((static_cast<unsigned char>(cell.text[i]) & 0xC0) != 0x80) ++characters;
                lines += std::max<int64_t>(1, static_cast<int64_t>(std::ceil(characters / perLine)));
                start = stop + 1;
            }
            most = std::max(most, static_cast<double>(lines) * size * 1.25 + 3);
        }
        // A workbook row is at most 409 points high.
        return std::min(most, 409.0);
    }

    void writeRow(int32_t row) {
        if (late != nullptr && sheetIndex < static_cast<int>(late->sheets.size())) {
            auto &lateRows = late->sheets[sheetIndex];
            auto found = lateRows.find(row);
            if (found != lateRows.end()) {
                for (const Cell &cell : found->second) place(cell, row, cell.column);
                lateRows.erase(found);
            }
        }
        const auto height = rowHeights.find(row);
        const bool hidden = hiddenRows.hidden(row);
        auto cells = pending.find(row);
        // A row too low for its wrapped text (the document's height, or the
        // default one, which applications do not grow when they open the
        // workbook) would have the text drawn over the rows below it: it
        // gets the height the text needs.
        double points = height != rowHeights.end() ? rowPoints(height->second) : 0;
        const double needed = cells != pending.end() ? wrappedTextPoints(cells->second) : 0;
        const bool grown = needed > (points > 0 ? points : LXW_DEF_ROW_HEIGHT);
        if (grown) points = needed;
        if (height != rowHeights.end() || hidden || grown) {
            lxw_row_col_options options{};
            options.hidden = hidden ? 1 : 0;
            failed(worksheet_set_row_opt(sheet, static_cast<lxw_row_t>(row - 1),
                                         points > 0 ? points : LXW_DEF_ROW_HEIGHT, nullptr,
                                         &options),
                   row, 1);
            if (height != rowHeights.end()) rowHeights.erase(height);
        }
        if (cells != pending.end()) {
            for (auto &[column, cell] : cells->second) {
                const auto r = static_cast<lxw_row_t>(row - 1);
                const auto c = static_cast<lxw_col_t>(column - 1);
                lxw_format *f = format(cell.style);
                switch (cell.kind) {
                    case PendingCell::Kind::Blank:
                        failed(worksheet_write_blank(sheet, r, c, f), row, column);
                        break;
                    case PendingCell::Kind::Text:
                        if (cell.text.size() > kMostTextBytes) {
                            size_t cut = kMostTextBytes;
                            while (cut > 0 &&
                                   (static_cast<unsigned char>(cell.text[cut]) & 0xC0) == 0x80)
                                --cut;
                            cell.text.resize(cut);
                            if (!cutReported)
                                warnings->push_back(fmt::format(
                                    "sheet \"{}\": {}: a workbook cell holds at most {} bytes of "
                                    "text; the rest is cut",
                                    sheetName, zqhost::cellAddress(column, row), kMostTextBytes));
                            cutReported = true;
                        }
                        failed(worksheet_write_string(sheet, r, c, cell.text.c_str(), f), row,
                               column);
                        break;
                    case PendingCell::Kind::Number:
                        failed(worksheet_write_number(sheet, r, c, cell.number, f), row, column);
                        break;
                    case PendingCell::Kind::Boolean:
                        failed(worksheet_write_boolean(sheet, r, c, cell.number != 0, f), row,
                               column);
                        break;
                }
            }
            pending.erase(cells);
        }
        auto rowNotes = notes.find(row);
        if (rowNotes != notes.end()) {
            for (const auto &[column, text] : rowNotes->second) {
                lxw_comment_options options{};
                options.author = const_cast<char *>("zqdump");
                options.width = 320;
                options.height = 110;
                failed(worksheet_write_comment_opt(sheet, static_cast<lxw_row_t>(row - 1),
                                                   static_cast<lxw_col_t>(column - 1), text.c_str(),
                                                   &options),
                       row, column);
            }
            notes.erase(rowNotes);
        }
    }

    // Writes every row above limit that has anything to write, in order.
    void writeRowsBefore(int32_t limit) {
        const std::map<int32_t, std::vector<Cell>> *lateRows = nullptr;
        if (late != nullptr && sheetIndex < static_cast<int>(late->sheets.size()))
            lateRows = &late->sheets[sheetIndex];
        for (;;) {
            int32_t row = limit;
            const auto lower = [&](int32_t candidate) {
                if (candidate >= nextRow && candidate < row) row = candidate;
            };
            if (!pending.empty()) lower(pending.begin()->first);
            if (!notes.empty()) lower(notes.begin()->first);
            auto height = rowHeights.lower_bound(nextRow);
            if (height != rowHeights.end()) lower(height->first);
            if (lateRows != nullptr) {
                auto found = lateRows->lower_bound(nextRow);
                if (found != lateRows->end()) lower(found->first);
            }
            const int32_t hidden = hiddenRows.nextFrom(nextRow);
            if (hidden != 0) lower(hidden);
            if (row >= limit) return;
            writeRow(row);
            nextRow = row + 1;
        }
    }

    void finishSheet() {
        writeRowsBefore(kMostRows + 1);
        pending.clear();
        notes.clear();
        const int32_t lastColumn = header ? std::min(header->lastColumn, kMostColumns) : 0;
        const int32_t defaultWidth = header ? header->defaultColumnWidth : 0;
        // Runs of columns of the same width and visibility.
        int32_t first = 1;
        for (int32_t column = 1; column <= lastColumn; ++column) {
            const auto widthOf = [&](int32_t c) {
                auto found = columnWidths.find(c);
                return found != columnWidths.end() ? found->second : defaultWidth;
            };
            const int32_t width = widthOf(column);
            const bool hidden = zqhost::inRanges(hiddenColumns, column);
            if (column < lastColumn && widthOf(column + 1) == width &&
                zqhost::inRanges(hiddenColumns, column + 1) == hidden)
                continue;
            if (width > 0 || hidden) {
                lxw_row_col_options options{};
                options.hidden = hidden ? 1 : 0;
                worksheet_set_column_opt(
                    sheet, static_cast<lxw_col_t>(first - 1), static_cast<lxw_col_t>(column - 1),
                    width > 0 ? columnCharacters(width) : LXW_DEF_COL_WIDTH, nullptr, &options);
            }
            first = column + 1;
        }
        const int32_t titleRows = header ? titles.rowCount(header->lastRow) : 0;
        const int32_t titleColumns = header ? titles.columnCount(header->lastColumn) : 0;
        if (titleRows > 0) worksheet_repeat_rows(sheet, 0, static_cast<lxw_row_t>(titleRows - 1));
        if (titleColumns > 0)
            worksheet_repeat_columns(sheet, 0, static_cast<lxw_col_t>(titleColumns - 1));
        if (titleRows > 0 || titleColumns > 0)
            worksheet_freeze_panes(sheet, static_cast<lxw_row_t>(titleRows),
                                   static_cast<lxw_col_t>(titleColumns));
        sheet = nullptr;
    }
};

class XlsxWriter : public DocumentSink {
  public:
    XlsxWriter(Output *out, XlsxLateCells *late) : out_(out) {
        s_.late = late;
        s_.warnings = &warnings;
    }
    ~XlsxWriter() override { abandon(); }
    void document(const DocumentData &document) override;
    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) override;
    void record(const zqhost::RecordView &view, const std::string &extracted) override;
    void endSheet() override {
        if (s_.sheet != nullptr) s_.finishSheet();
    }
    void endDocument() override;
    // Pictures as large as the reader takes an object's data; the memory
    // budget decides the rest.
    int64_t pictureLimit() const override { return zqhost::DocumentOptions{}.maxObjectBytes; }
    bool showsPicture(std::string_view head) const override { return isPicture(head); }

  private:
    void abandon() {
        if (s_.workbook != nullptr) lxw_workbook_free(s_.workbook);
        s_.workbook = nullptr;
        if (!s_.path.empty()) std::remove(s_.path.c_str());
        s_.path.clear();
        descriptorsTaken -= descriptors_;
        descriptors_ = 0;
        if (budget_ != nullptr) budget_->release(heldForSheets_);
        heldForSheets_ = 0;
        libraryLines = nullptr;
        takeLibraryLines(libraryLines_, &warnings);
        libraryLines_.clear();
    }

    Output *out_;
    WriterState s_;
    const MemoryBudget *budget_ = nullptr;
    // The worksheets this workbook can have, and those it leaves out.
    size_t sheetLimit_ = 0;
    std::string limitReason_;
    std::vector<int> leftOut_;  // their numbers
    int64_t descriptors_ = 0;   // taken from descriptorsTaken
    int64_t heldForSheets_ = 0;
    std::string libraryLines_;
};

}  // namespace

void XlsxWriter::document(const DocumentData &document) {
    if (document.openError || out_ == nullptr || s_.workbook != nullptr) return;
    budget_ = &document.budget;
    routeLibraryMessages();
    // The library's messages of this workbook become its warnings.
    libraryLines = &libraryLines_;
    // As many worksheets as a workbook opens in, the descriptors left and
    // the memory budget allow, taken now for the workbook's life.
    const size_t wanted = document.chosen.size();
    const int64_t freeDescriptors = std::max<int64_t>(0, descriptorsFree());
    size_t fits = std::min(wanted, kMostWorksheets);
    limitReason_ = fmt::format("a workbook opens in applications with up to {} sheets", kMostWorksheets);
    if (static_cast<int64_t>(fits) > freeDescriptors) {
        fits = static_cast<size_t>(freeDescriptors);
        limitReason_ = fmt::format(
            "the workbook library keeps a file open for every sheet, and {} more descriptors are "
            "free (ulimit -n)",
            freeDescriptors);
    }
    const int64_t byMemory = document.budget.room() / kWorksheetBytes;
    if (static_cast<int64_t>(fits) > byMemory) {
        fits = static_cast<size_t>(byMemory);
        limitReason_ = fmt::format(
            "the workbook library holds about {} KB for every sheet until the workbook is "
            "written, and more would pass the memory limit of {} bytes",
            kWorksheetBytes / 1024, document.budget.cap());
    }
    sheetLimit_ = fits;
    descriptors_ = static_cast<int64_t>(fits);
    descriptorsTaken += descriptors_;
    heldForSheets_ = static_cast<int64_t>(fits) * kWorksheetBytes;
    document.budget.hold(heldForSheets_);
    if (fits == 0 && wanted > 0) {
        errors.push_back("no worksheet can be made: " + limitReason_);
        return;
    }
    // libxlsxwriter writes a file it names itself; it is copied to the
    // output when the document ends.
    std::string path = (std::filesystem::temp_directory_path() / "zqdump-XXXXXX.xlsx").string();
    const int descriptor = ::mkstemps(path.data(), 5);
    if (descriptor < 0) {
        errors.push_back("cannot make a file for the workbook in " +
                         std::filesystem::temp_directory_path().string() + ": " +
                         std::strerror(errno));
        return;
    }
    ::close(descriptor);
    s_.path = path;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    s_.workbook = workbook_new_opt(path.c_str(), &options);
    if (s_.workbook == nullptr) errors.push_back("cannot write the workbook " + path);
}

void XlsxWriter::endDocument() {
    if (!leftOut_.empty())
        warnings.push_back(fmt::format(
            "the workbook holds the first {} sheets and leaves out the other {} (sheet {} on): {}; "
            "choose sheets with --sheet, or write CSV",
            sheetLimit_, leftOut_.size(), leftOut_.front(), limitReason_));
    if (s_.workbook == nullptr) {
        abandon();
        return;
    }
    const lxw_error error = workbook_close(s_.workbook);
    s_.workbook = nullptr;
    if (error != LXW_NO_ERROR) {
        errors.push_back(std::string("cannot write the workbook: ") + lxw_strerror(error));
    } else {
        std::ifstream in(s_.path, std::ios::binary);
        std::vector<char> chunk(Output::kBufferSize);
        while (in) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (in.gcount() > 0) out_->write({chunk.data(), static_cast<size_t>(in.gcount())});
        }
        if (!in.eof()) errors.push_back("cannot read the workbook back from " + s_.path);
    }
    abandon();
}

void XlsxWriter::beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) {
    WriterState &s = s_;
    ++s.sheetIndex;
    if (s.workbook == nullptr) return;
    if (static_cast<size_t>(s.sheetIndex) >= sheetLimit_) {
        leftOut_.push_back(info.number);
        s.sheet = nullptr;
        return;
    }
    s.sheetName = s.names.take(toUtf8(info.name), info.number);
    s.sheet = workbook_add_worksheet(s.workbook, s.sheetName.c_str());
    s.titles = titles;
    s.header.reset();
    s.rowHeights.clear();
    s.columnWidths.clear();
    s.hiddenRows.clear();
    s.hiddenColumns.clear();
    s.notes.clear();
    s.pending.clear();
    s.objects = 0;
    s.nextRow = 1;
    s.highestRow = 0;
    s.outsideReported = s.failureReported = s.cutReported = false;
}

void XlsxWriter::record(const zqhost::RecordView &view, const std::string &extracted) {
    // The workbook's rows hold their cells: each record as a value of its own.
    const Record record = view.toRecord();
    WriterState &s = s_;
    if (s.sheet == nullptr) return;
    switch (record.kind()) {
        case RecordKind::Header:
            s.header = record.header();
            break;
        case RecordKind::Option:
            break;
        case RecordKind::Rows:
        case RecordKind::Columns: {
            const zqhost::Extent &extent = record.extent();
            const bool rows = record.kind() == RecordKind::Rows;
            if (extent.hidden() && rows)
                s.hiddenRows.add(extent.first, extent.last);
            else if (extent.hidden())
                s.hiddenColumns.emplace_back(extent.first, extent.last);
            else
                (rows ? s.rowHeights : s.columnWidths)[extent.first] = extent.extent;
            break;
        }
        case RecordKind::Object: {
            const zqhost::GraphicObject &object = record.object();
            ++s.objects;
            const int32_t row = std::clamp(object.fromRow, 1, kMostRows);
            const int32_t column = std::clamp(object.fromColumn, 1, kMostColumns);
            std::string note = objectNote(object, s.objects, extracted);
            // Objects come before the cells, when no row is written yet: the
            // picture goes in at once (the workbook draws it where the
            // anchor's row and column are, whenever they are written).
            if (picture != nullptr) {
                s.insertPicture(object, *picture, note, budget_);
                break;
            }
            if (!pictureLeftOut.empty()) {
                warnings.push_back(fmt::format("sheet \"{}\": object {}: {}; the picture is left out",
                                               s.sheetName, s.objects, pictureLeftOut));
                note += " Its picture is left out: " + pictureLeftOut + ".";
            }
            s.addNote(row, column, note);
            break;
        }
        case RecordKind::Cell: {
            const Cell &cell = record.cell();
            const Place place = placeOf(cell);
            if (!place.inWorkbook()) {
                if (!s.outsideReported)
                    warnings.push_back(fmt::format(
                        "sheet \"{}\": the cell {} has no place in a workbook and is left out",
                        s.sheetName, zqhost::cellAddress(place.column, place.row)));
                s.outsideReported = true;
                return;
            }
            if (s.late != nullptr) {
                // A late cell is written from the first read's list, in its row.
                if (place.row < s.highestRow) return;
                if (place.row > s.highestRow) s.writeRowsBefore(place.row);
                s.highestRow = place.row;
            }
            s.place(cell, place.row, place.column);
            break;
        }
    }
}

XlsxLateCells findLateCells(const zqhost::Reader &reader, const std::string &sourcePath,
                            const std::string *bytes, const ReadSettings &settings,
                            zqhost::Document *opened) {
    // Objects do not move cells, so this read passes over them.
    ReadSettings first = settings;
    first.extractDir.clear();
    first.options.readObjectData = false;
    first.options.optionFlags |= ZQ_OPTION_NO_OBJECTS;
    first.progress = nullptr;
    XlsxLateCellFinder finder;
    if (opened != nullptr)
        readOpenDocument(*opened, first, &finder);
    else
        readDocument(reader, sourcePath, bytes, first, &finder);
    return std::move(finder.late());
}

std::unique_ptr<DocumentSink> makeXlsxWriter(Output *out, XlsxLateCells *late) {
    return std::make_unique<XlsxWriter>(out, late);
}

DocumentData writeWorkbook(const zqhost::Reader &reader, const std::string &sourcePath,
                           const std::string *bytes, const ReadSettings &settings,
                           const std::string &path, bool oneRead) {
    XlsxLateCells late;
    if (!oneRead) late = findLateCells(reader, sourcePath, bytes, settings);
    std::unique_ptr<Output> out = Output::toFile(path, nullptr);
    std::unique_ptr<DocumentSink> writer = makeXlsxWriter(out.get(), oneRead ? nullptr : &late);
    DocumentData data = readDocument(reader, sourcePath, bytes, settings, writer.get());
    data.errors.insert(data.errors.end(), writer->errors.begin(), writer->errors.end());
    data.warnings.insert(data.warnings.end(), writer->warnings.begin(), writer->warnings.end());
    if (!out->commit()) data.errors.push_back(out->failure());
    return data;
}

}  // namespace zqconvert

#endif  // ZQCONVERT_HAVE_XLSX
