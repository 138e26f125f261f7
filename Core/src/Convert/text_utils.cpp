// UTF-8 validation follows the Unicode table of well-formed sequences (no
// overlong forms, no surrogates, nothing above U+10FFFF).
#include "text_utils.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zqconvert {

namespace {

// Length of the well-formed sequence at i, 0 when there is none.
size_t sequenceAt(std::string_view s, size_t i) {
    // Bytes are compared as unsigned, since a plain char may be negative from 0x80 on. The caller
    // must pass an i inside s.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return 1;
    size_t length;
    // Bounds of the second byte, the only one whose range depends on the first; further bytes are
    // checked against 80 to BF.
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would be an overlong form, and ED followed by more than 9F a
        // surrogate.
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        // F0 90 starts at U+10000, the first character that needs four bytes; F4 8F ends at
        // U+10FFFF.
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not well formed; this also keeps the reads
    // below inside s.
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

bool isUtf8(std::string_view s) {
    // Most cell texts are ASCII: eight bytes at a time until the first that is not.
    size_t start = 0;
    for (uint64_t word; start + 8 <= s.size(); start += 8) {
        std::memcpy(&word, s.data() + start, 8);
        // The mask tests the top bit of all eight bytes at once. The word that fails is not
        // skipped: the loop below starts at its first byte, which is a sequence boundary because
        // everything before it was ASCII. It also takes the last bytes that do not fill a word.
        if ((word & 0x8080808080808080ull) != 0) break;
    }
    for (size_t i = start; i < s.size();) {
        const size_t n = sequenceAt(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

namespace {

// Bytes that are not UTF-8 as Latin-1, each byte a character.
void appendLatin1(std::string_view bytes, std::string *out) {
    out->reserve(out->size() + bytes.size() * 2);
    // Appends to what out holds. A byte from 0x80 on becomes two: E9 gives C0 | 3 = C3 and 80 | 29
    // = A9, the UTF-8 form of U+00E9.
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            *out += static_cast<char>(c);
        } else {
            *out += static_cast<char>(0xC0 | (c >> 6));
            *out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

}  // namespace

// need is the whole capacity wanted, not the increase. Doubling plus 256 keeps repeated appends
// cheap: from 0, a need of 10 gives 256, then a need of 257 gives 768, while a need of 5000 gives
// exactly 5000.
void ByteRun::grow(size_t need) {
    const size_t capacity = need > capacity_ * 2 + 256 ? need : capacity_ * 2 + 256;
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    // Frees the old block, so pointers into the run from before are no longer valid.
    data_ = std::move(data);
    capacity_ = capacity;
}

// Returns bytes itself when it is valid, without a copy and with scratch untouched; otherwise
// scratch. The reference lasts only as long as both stay alive and unchanged.
const std::string &utf8Of(const std::string &bytes, std::string *scratch) {
    if (isUtf8(bytes)) return bytes;
    *scratch = toUtf8(bytes);
    return *scratch;
}

std::string_view utf8Of(std::string_view bytes, std::string *scratch) {
    if (isUtf8(bytes)) return bytes;
    // bytes must not be a view of scratch, which is emptied before bytes is read.
    scratch->clear();
    appendLatin1(bytes, scratch);
    return *scratch;
}

void assignUtf8(std::string_view bytes, std::string *out) {
    if (isUtf8(bytes)) {
        out->assign(bytes.data(), bytes.size());
        return;
    }
    out->clear();
    appendLatin1(bytes, out);
}

// The text is taken as a whole: one bad byte makes all of it Latin-1. C3 A9 alone stays one
// character, but C3 A9 FF becomes three.
std::string toUtf8(std::string_view bytes) {
    if (isUtf8(bytes)) return std::string(bytes);
    std::string out;
    appendLatin1(bytes, &out);
    return out;
}

// Counts the bytes that start a character, skipping continuation bytes, so utf8 should be valid.
// Each code point counts as one, whatever its width on a screen.
size_t displayWidth(std::string_view utf8) {
    size_t width = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++width;
    return width;
}

std::string fitWidth(const std::string &utf8, size_t width) {
    if (displayWidth(utf8) <= width) return utf8;
    if (width == 0) return "";
    std::string out;
    size_t taken = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80) {
            // Tested only where a character starts, so the one before is already copied with all
            // its bytes. The last place is kept for the ellipsis: "abcdef" in a width of 4 gives
            // "abc…".
            if (taken == width - 1) break;
            ++taken;
        }
        out += utf8[i];
    }
    return out + "\xE2\x80\xA6";
}

namespace {

// The length of a control character at i of a UTF-8 text: a C0 control or
// DEL (1), a C1 control U+0080 to U+009F (2); 0 for anything else.
size_t controlAt(std::string_view utf8, size_t i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return 1;
    if (c == 0xC2 && i + 1 < utf8.size()) {
        const unsigned char next = static_cast<unsigned char>(utf8[i + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

}  // namespace

// Each control character becomes one space, the two-byte ones too, so displayWidth() stays the
// same. A CR LF pair gives two spaces.
std::string oneLine(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const size_t control = controlAt(utf8, i);
        if (control == 0) {
            out += utf8[i++];
        } else {
            out += ' ';
            i += control;
        }
    }
    return out;
}

// Takes bytes in any encoding and shows control characters as codes: a line feed becomes \x0A.
std::string printable(const std::string &bytes) {
    const std::string utf8 = toUtf8(bytes);
    std::string out;
    out.reserve(utf8.size());
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < utf8.size();) {
        const size_t control = controlAt(utf8, i);
        if (control == 0) {
            out += utf8[i++];
            continue;
        }
        // For a C1 control the second byte equals the code point: C2 85 is U+0085 and gives \x85.
        const unsigned char code = control == 1 ? static_cast<unsigned char>(utf8[i])
                                                : static_cast<unsigned char>(utf8[i + 1]);
        out += "\\x";
        out += kHex[code >> 4];
        out += kHex[code & 15];
        i += control;
    }
    return out;
}

// Judges the form only, nothing is converted. A sign is accepted after the dollar, not before it:
// "$-5" passes, "-$5" does not.
bool looksNumeric(const std::string &text) {
    size_t i = 0;
    if (i < text.size() && text[i] == '$') ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t digits = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == ',' || c == '.') {
        } else if ((c == 'e' || c == 'E') && digits > 0 && i + 1 < text.size()) {
            // An exponent needs a digit and must run to the end of the text: "1.5e-3" passes,
            // "1e+" and "1e5%" do not.
            ++i;
            if (text[i] == '+' || text[i] == '-') ++i;
            if (i >= text.size()) return false;
            for (; i < text.size(); ++i)
                if (text[i] < '0' || text[i] > '9') return false;
            return true;
        } else if (c == '%' && i + 1 == text.size()) {
        } else {
            return false;
        }
    }
    // Signs and separators alone, or an empty text, are not a number.
    return digits > 0;
}

std::string htmlEscape(const std::string &utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const auto byte = static_cast<unsigned char>(c);
        // Control characters but white space, DEL and the C1 controls are
        // parse errors in a page: U+FFFD stands in for each.
        const bool c1 = byte == 0xC2 && i + 1 < utf8.size() &&
                        static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F || c1) {
            out += "\xEF\xBF\xBD";
            // A C1 control is two bytes; the second must go too, or it would be left as a stray
            // continuation byte.
            if (c1) ++i;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A field without a comma, quote or line break stays as it is; otherwise it is quoted and inner
// quotes are doubled, so a"b becomes "a""b".
std::string csvField(const std::string &utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string fileNamePart(const std::string &text, const std::string &fallback,
                         std::string_view alsoReplaced) {
    // Counted in bytes, not characters.
    constexpr size_t kLongest = 60;
    const std::string utf8 = toUtf8(text);
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // After toUtf8() the text is well formed, so the length is never 0 and the loop always
        // moves on.
        const size_t length = c < 0x80 ? 1 : sequenceAt(utf8, i);
        const bool refused =
            c < 0x80 && (c < 0x20 || c == 0x7F || c == ' ' ||
                         std::string_view("/\\:*?\"<>|'`$&;").find(static_cast<char>(c)) !=
                             std::string_view::npos ||
                         alsoReplaced.find(static_cast<char>(c)) != std::string_view::npos);
        const bool control = controlAt(utf8, i) != 0;
        if (refused || control) {
            if (out.size() + 1 > kLongest) break;
            // A run of replaced characters leaves one underscore: "a / b" becomes "a_b".
            if (out.empty() || out.back() != '_') out += '_';
            i += control ? controlAt(utf8, i) : 1;
            continue;
        }
        // Stops before a character that would not fit whole, so none is split at the limit.
        if (out.size() + length > kLongest) break;
        out.append(utf8, i, length);
        i += length;
    }
    while (!out.empty() && (out.front() == '.' || out.front() == '_')) out.erase(out.begin());
    while (!out.empty() && out.back() == '_') out.pop_back();
    // Leading dots and underscores are gone by now, so ".." leaves nothing and gives the fallback,
    // which is returned as it is.
    return out.empty() ? fallback : out;
}

// Writes the value both in fixed and in scientific form from the same shortest digits and returns
// the shorter.
std::string shortestNumber(double value) {
    std::string text = fmt::format("{}", value);
    if (!std::isfinite(value)) return text;
    std::string sign;
    if (!text.empty() && text[0] == '-') sign = "-", text.erase(0, 1);
    // The shortest digits and their power of ten, from whichever layout
    // fmt chose: value = digits x 10^exponent.
    int exponent = 0;
    const size_t e = text.find('e');
    if (e != std::string::npos) {
        exponent = std::atoi(text.c_str() + e + 1);
        text.resize(e);
    }
    const size_t point = text.find('.');
    if (point != std::string::npos) {
        // Removing the point moves the exponent: "12.5" becomes digits 125 with exponent -1.
        exponent -= static_cast<int>(text.size() - point - 1);
        text.erase(point, 1);
    }
    const size_t first = text.find_first_not_of('0');
    // Only zeros: the sign is kept, so negative zero gives "-0".
    if (first == std::string::npos) return sign + "0";
    std::string digits = text.substr(first);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back(), ++exponent;
    const int n = static_cast<int>(digits.size());
    std::string scientific = digits.substr(0, 1);
    if (n > 1) scientific += "." + digits.substr(1);
    // The exponent with one digit before the point: 125 with exponent -1 has -1 + 3 - 1 = 1, so
    // 1.25e+01.
    const int shown = exponent + n - 1;
    scientific += fmt::format("e{}{:02}", shown < 0 ? '-' : '+', std::abs(shown));
    std::string fixed;
    // Padding the digits with zeros would not do: 2^60 has the shortest digits 1152921504606847,
    // but its exact value is 1152921504606846976. In the cases below, 125 with exponent -1 gives
    // 12.5, and 5 with exponent -3 gives 0.005.
    if (exponent >= 0)  // an integer: its exact digits, as printf's %f gives them
        fixed = fmt::format("{:.0f}", std::fabs(value));
    else if (-exponent < n)
        fixed = digits.substr(0, static_cast<size_t>(n + exponent)) + "." +
                digits.substr(static_cast<size_t>(n + exponent));
    else
        fixed = "0." + std::string(static_cast<size_t>(-exponent - n), '0') + digits;
    // A tie goes to the fixed form: 0.001 stays, as 1e-03 is just as long, but 100000 becomes
    // 1e+05.
    return sign + (fixed.size() <= scientific.size() ? fixed : scientific);
}

}  // namespace zqconvert
