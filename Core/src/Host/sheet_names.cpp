// Sheet names as a user types them: the exact name, else the name with
// letter case folded. Folding is Unicode's full case folding over the whole
// repertoire (so "STRASSE" finds "Straße" and "ΣΎΝΟΨΗ" finds "σύνοψη"),
// from the table generated out of Unicode's CaseFolding.txt.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "zqread/host.h"

namespace zqhost {

namespace {

struct Folding {
    uint32_t code;
    uint32_t folded[3];  // zero-padded
};

constexpr Folding kFoldings[] = {
#include "case_folding_table.inc"
};

static_assert(std::size(kFoldings) > 1400, "the case-folding table is incomplete");

// The code point at i and its length; 0 when the bytes there are no
// well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
size_t decodeAt(const std::string &s, size_t i, uint32_t *code) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        *code = b0;
        return 1;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    uint32_t c = b0 & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
    *code = c;
    return length;
}

void appendUtf8(uint32_t c, std::string *out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendFolded(uint32_t c, std::string *out) {
    const Folding *end = std::end(kFoldings);
    const Folding *found = std::lower_bound(
        std::begin(kFoldings), end, c, [](const Folding &f, uint32_t code) { return f.code < code; });
    if (found == end || found->code != c) {
        appendUtf8(c, out);
        return;
    }
    for (uint32_t part : found->folded)
        if (part != 0) appendUtf8(part, out);
}

bool isUtf8(const std::string &text) {
    uint32_t code;
    for (size_t i = 0; i < text.size();) {
        const size_t n = decodeAt(text, i, &code);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string foldCase(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    if (!isUtf8(text)) {
        // Latin-1: each byte is the code point of its value.
        for (unsigned char c : text) appendFolded(c, &out);
        return out;
    }
    uint32_t code;
    for (size_t i = 0; i < text.size();) {
        i += decodeAt(text, i, &code);
        appendFolded(code, &out);
    }
    return out;
}

std::vector<size_t> Document::sheetsNamed(const std::string &name) const {
    const std::vector<SheetInfo> &all = sheets();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].name == name) return {i};
    std::vector<size_t> matches;
    const std::string wanted = foldCase(name);
    for (size_t i = 0; i < all.size(); ++i)
        if (foldCase(all[i].name) == wanted) matches.push_back(i);
    return matches;
}

}  // namespace zqhost
