// Cell values: the cell line's stored value, read with the format's own
// decoders, and the workbook number format that shows it as the display does.
#include "cell_value.h"

#include <cmath>
#include <cstdio>

#include "Readers/zqread/text/cell_value.h"
#include "Readers/zqread/text/date_forms.h"

namespace zqhost {

namespace {

ValueKind publicKind(zq::StoredKind kind) {
    switch (kind) {
        case zq::StoredKind::Empty:
            return ValueKind::Empty;
        case zq::StoredKind::Number:
        case zq::StoredKind::Bar:
            return ValueKind::Number;
        case zq::StoredKind::Date:
            return ValueKind::Date;
        case zq::StoredKind::Time:
            return ValueKind::Time;
        case zq::StoredKind::DateTime:
            return ValueKind::DateTime;
        case zq::StoredKind::Boolean:
            return ValueKind::Boolean;
        case zq::StoredKind::Text:
            return ValueKind::Text;
    }
    return ValueKind::Text;
}

ShownForm formOf(const zq::StoredValue &value) {
    switch (value.format.type) {
        case zq::FORMAT_FIXED:
            return ShownForm::Fixed;
        case zq::FORMAT_COMMA:
            return ShownForm::Comma;
        case zq::FORMAT_CURRENCY:
            return ShownForm::Currency;
        case zq::FORMAT_PERCENT:
            return ShownForm::Percent;
        case zq::FORMAT_SCIENTIFIC:
            return ShownForm::Scientific;
        case zq::FORMAT_GENERAL:
            return value.lowerE ? ShownForm::GeneralExponent : ShownForm::General;
        case zq::FORMAT_BAR:
            return ShownForm::Bar;
        case zq::FORMAT_BOOLEAN:
            return ShownForm::Boolean;
        case zq::FORMAT_DATE:
            return ShownForm::Date;
        case zq::FORMAT_TIME12_SECONDS:
            return ShownForm::Time12Seconds;
        case zq::FORMAT_TIME12:
            return ShownForm::Time12;
        case zq::FORMAT_TIME24_SECONDS:
            return ShownForm::Time24Seconds;
        case zq::FORMAT_TIME24:
            return ShownForm::Time24;
        default:
            return ShownForm::None;
    }
}

int16_t clamped16(int32_t value) {
    return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

// Decimals as a format writes them: ".00" for two, "" for none; printf's
// default of six for a negative precision.
std::string decimals(int32_t precision) {
    if (precision < 0) precision = 6;
    return precision == 0 ? std::string() : "." + std::string(static_cast<size_t>(precision), '0');
}

// A text that the format shows whatever the number: the same literal in the
// sections for positive numbers, negative numbers and zero (a single section
// would put a minus sign in front of a negative number's text).
std::string literalFormat(const std::string &text) {
    if (text.empty()) return ";;;";
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += "\"\\\"\"";  // a quote: out of the literal, escaped, back in
        else quoted += c;
    }
    quoted += '"';
    return quoted + ";" + quoted + ";" + quoted;
}

// A date form's pattern in workbook notation. "/" is escaped: a bare one is
// the application's date separator, which differs between languages.
std::string dateFormat(int32_t form) {
    const char *pattern = zq::dateFormPattern(form);
    if (pattern == nullptr) return "@";
    std::string format;
    for (const char *p = pattern; *p != '\0'; ++p) {
        switch (*p) {
            case 'M':
                format += "mmmm";
                break;
            case 'm':
                format += "mmm";
                break;
            case 'd':
                format += "d";
                break;
            case 'D':
                format += "dd";
                break;
            case 'N':
                format += "mm";
                break;
            case 'c':
                // The century and the year within it: the whole year.
                if (p[1] == 'y') ++p;
                format += "yyyy";
                break;
            case 'y':
                format += "yy";
                break;
            case '/':
                format += "\\/";
                break;
            default:
                format += *p;
                break;
        }
    }
    return format;
}

// A time type's form in workbook notation: "hh:mm:ss AM/PM" and the like.
std::string timeFormat(int32_t type) {
    const zq::TimeForm *form = zq::timeForm(type);
    if (form == nullptr) return "General";
    std::string format = form->withSeconds ? "hh:mm:ss" : "hh:mm";
    if (form->twelveHour) format += std::string(" ") + zq::kMorning + "/" + zq::kAfternoon;
    return format;
}

}  // namespace

const char *valueKindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::Empty:
            return "empty";
        case ValueKind::Number:
            return "number";
        case ValueKind::Date:
            return "date";
        case ValueKind::Time:
            return "time";
        case ValueKind::DateTime:
            return "datetime";
        case ValueKind::Boolean:
            return "boolean";
        case ValueKind::Text:
            return "text";
    }
    return "empty";
}

std::string Value::iso() const {
    char out[40];
    const bool dated = kind_ == ValueKind::Date || kind_ == ValueKind::DateTime;
    const bool timed = kind_ == ValueKind::Time || kind_ == ValueKind::DateTime;
    int n = 0;
    if (dated) {
        // Four digits, or a sign and more beyond 9999, as the standard's
        // expanded years are written.
        n = std::snprintf(out, sizeof(out), date_.year > 9999 ? "+%d-%02d-%02d" : "%04d-%02d-%02d",
                          date_.year, date_.month, date_.day);
    }
    if (timed) {
        n += std::snprintf(out + n, sizeof(out) - static_cast<size_t>(n), "%s%02d:%02d:%02d",
                           dated ? "T" : "", time_.hours, time_.minutes, time_.seconds);
    }
    return std::string(out, static_cast<size_t>(n));
}

Value StoredValue::value(std::string_view text) const {
    if (kind == ValueKind::Empty) return Value();
    if (kind == ValueKind::Text) return Value(kind, 0, Date{}, TimeOfDay{}, text);
    return Value(kind, number, Date{year, month, day}, TimeOfDay{hours, minutes, seconds},
                 std::string_view());
}

std::string StoredValue::numberFormat() const {
    switch (kind) {
        case ValueKind::Empty:
            return "General";
        case ValueKind::Text:
            return "@";
        case ValueKind::Boolean:
            return "\"TRUE\";\"TRUE\";\"FALSE\"";
        case ValueKind::Date:
            return dateFormat(dateForm);
        default:
            break;
    }
    switch (form) {
        case ShownForm::Time12Seconds:
            return timeFormat(zq::FORMAT_TIME12_SECONDS);
        case ShownForm::Time12:
            return timeFormat(zq::FORMAT_TIME12);
        case ShownForm::Time24Seconds:
            return timeFormat(zq::FORMAT_TIME24_SECONDS);
        case ShownForm::Time24:
            return timeFormat(zq::FORMAT_TIME24);
        case ShownForm::Comma:
            return "#,##0" + decimals(precision);
        case ShownForm::Currency: {
            // The reader writes the sign behind the dollar: "$-1,234".
            const std::string body = "#,##0" + decimals(precision);
            return "\"$\"" + body + ";\"$\"\\-" + body;
        }
        case ShownForm::Percent:
            return "0" + decimals(precision) + "%";
        case ShownForm::Scientific:
            return "0" + decimals(precision) + "E+00";
        case ShownForm::GeneralExponent:
            return "0" + decimals(precision) + "e+00";
        case ShownForm::Bar: {
            const double stars = std::trunc(number);
            const size_t count = stars < 0 ? 0 : stars > 511 ? 511 : static_cast<size_t>(stars);
            return literalFormat(std::string(count, '*'));
        }
        default:
            return "0" + decimals(precision);
    }
}

StoredValue readStoredValue(const LineTap &tap, int64_t position,
                            const zq::NumberFormat &documentDefault,
                            const std::optional<std::string_view> &text) {
    StoredValue s;
    // A hidden cell's value is never formatted, nor is it read here. An
    // empty text is a value too: a bar of no stars.
    if (!text) return s;
    char line[zq::kLineCapacity];
    zq::StoredValue value;
    // A string's continuation lines were read and the stream put back behind
    // them: its value is its text. So is a line that cannot be read again.
    if (tap.soughtSinceLine() || tap.lastLine(position, line) < 0 ||
        !zq::readStoredValue(line, documentDefault, &value)) {
        if (!text->empty()) s.kind = ValueKind::Text;
        return s;
    }
    s.kind = publicKind(value.kind);
    // A line without a value shows an empty text: one with a text is not the
    // line the text came from.
    if (s.kind == ValueKind::Empty && !text->empty()) s.kind = ValueKind::Text;
    s.form = formOf(value);
    s.precision = clamped16(value.format.precision);
    s.dateForm = clamped16(value.format.dateForm);
    s.number = value.number;
    s.year = clamped16(value.year);
    s.month = static_cast<int16_t>(value.month);
    s.day = static_cast<int16_t>(value.day);
    s.hours = static_cast<int8_t>(value.hours);
    s.minutes = static_cast<int8_t>(value.minutes);
    s.seconds = static_cast<int8_t>(value.seconds);
    return s;
}

}  // namespace zqhost
