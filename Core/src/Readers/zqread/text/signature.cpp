// The signature line's parts, compared as keywords: case-insensitively, over
// exactly the length of the literal.
#include "signature.h"

#include <string.h>

#include "keywords.h"

namespace zq {

namespace {

constexpr int32_t kSignatureLength = static_cast<int32_t>(keywordLength(kSignature));
constexpr int32_t kEncodingKeywordLength = static_cast<int32_t>(keywordLength(kEncodingKeyword));

int32_t clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// A terminated copy of at most the head, so that every comparison stops
// where the bytes do; returns the bytes copied.
int32_t copyHead(char (&text)[kHeadLength + 1], const char *head, int32_t length) {
    const int32_t n = clamp(length, 0, kHeadLength);
    memcpy(text, head, static_cast<size_t>(n));
    text[n] = '\0';
    return n;
}

}  // namespace

int32_t versionCode(const char *field) {
    for (const FormatVersion &version : kFormatVersions)
        if (startsWithKeyword(field, version.digits)) return version.code;
    return -1;
}

SignatureCheck checkSignatureBytes(const char *head, int32_t length) {
    char text[kHeadLength + 1];
    const int32_t n = copyHead(text, head, length);
    if (n < kSignatureLength || !startsWithKeyword(text, kSignature))
        return SignatureCheck::NoSignature;
    if (versionCode(text + kSignatureLength) < 0) return SignatureCheck::UnknownVersion;
    // The field's last byte is not compared, but the open reads it.
    if (n < kHeadLength || !startsWithKeyword(text + kEncodingAt, kEncodingKeyword))
        return SignatureCheck::NoEncoding;
    return SignatureCheck::Accepted;
}

bool couldBeginHead(const char *head, int32_t length) {
    if (length >= kHeadLength) return false;
    char text[kHeadLength + 1];
    const int32_t n = copyHead(text, head, length);
    // Each part as far as the bytes reach; the four bytes behind the version
    // digits and the encoding field's last byte may be anything.
    const size_t signature = static_cast<size_t>(clamp(n, 0, kSignatureLength));
    if (!startsWithIgnoringCase(text, kSignature, signature)) return false;
    const size_t digits = static_cast<size_t>(clamp(n - kSignatureLength, 0, kVersionDigits));
    bool known = false;
    for (const FormatVersion &version : kFormatVersions)
        known = known || startsWithIgnoringCase(text + kSignatureLength, version.digits, digits);
    if (!known) return false;
    const size_t encoding = static_cast<size_t>(clamp(n - kEncodingAt, 0, kEncodingKeywordLength));
    return startsWithIgnoringCase(text + kEncodingAt, kEncodingKeyword, encoding);
}

}  // namespace zq
