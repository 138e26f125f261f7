// The signature line's parts, compared as keywords: case-insensitively, over
// exactly the length of the literal.
#include "signature.h"

#include <string.h>

#include "keywords.h"

namespace zq {

namespace {

constexpr int32_t kSignatureLength = static_cast<int32_t>(keywordLength(kSignature));
constexpr int32_t kEncodingAt = kSignatureLength + kVersionFieldLength;
constexpr int32_t kHeadLength = kEncodingAt + static_cast<int32_t>(keywordLength(kEncodingField));

}  // namespace

int32_t versionCode(const char *field) {
    for (const FormatVersion &version : kFormatVersions)
        if (startsWithKeyword(field, version.digits)) return version.code;
    return -1;
}

SignatureCheck checkSignatureBytes(const char *head, int32_t length) {
    // A terminated copy, so that every comparison stops where the bytes do.
    char text[kHeadLength + 1];
    const int32_t n = length < 0 ? 0 : (length < kHeadLength ? length : kHeadLength);
    memcpy(text, head, static_cast<size_t>(n));
    text[n] = '\0';
    if (n < kSignatureLength || !startsWithKeyword(text, kSignature))
        return SignatureCheck::NoSignature;
    if (versionCode(text + kSignatureLength) < 0) return SignatureCheck::UnknownVersion;
    if (n < kEncodingAt || !startsWithKeyword(text + kEncodingAt, kEncodingKeyword))
        return SignatureCheck::NoEncoding;
    return SignatureCheck::Accepted;
}

}  // namespace zq
