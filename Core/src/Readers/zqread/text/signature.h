// The first line of a document: the signature, the version field and the
// encoding field, and the versions this reader knows. The module checks a
// document against them as it opens it; a host that wants to say why a
// document was refused checks the same bytes against the same table.
#ifndef ZQREAD_SIGNATURE_H
#define ZQREAD_SIGNATURE_H

#include <stdint.h>

#include "keywords.h"

namespace zq {

constexpr char kSignature[] = "*BEGIN SPREADSHEETS VERSION=";
// Three digits that name the version, then four that are never examined.
constexpr int32_t kVersionFieldLength = 7;
constexpr int32_t kVersionDigits = 3;
constexpr char kEncodingField[] = " ENCODING=";
// What of the encoding field is compared: its tenth byte, the "=", is not.
constexpr char kEncodingKeyword[] = " ENCODING";

struct FormatVersion {
    char digits[kVersionDigits + 1];
    int32_t code;
};
// Tried in this order.
constexpr FormatVersion kFormatVersions[] = {
    {"440", 4}, {"441", 4}, {"430", 3}, {"420", 2}, {"400", 0},
};

// The version code of a version field, or -1 for a version this reader does
// not know. field is NUL-terminated (a shorter field is unknown).
int32_t versionCode(const char *field);

// Where the encoding field begins, and the bytes of the first line that the
// document open reads before the scan: signature, version and encoding field.
constexpr int32_t kEncodingAt = static_cast<int32_t>(keywordLength(kSignature)) + kVersionFieldLength;
constexpr int32_t kHeadLength = kEncodingAt + static_cast<int32_t>(keywordLength(kEncodingField));

enum class SignatureCheck { Accepted, NoSignature, UnknownVersion, NoEncoding };

// Checks the first length bytes of a document: the signature, then the
// version's three digits, then the encoding field behind the version field.
// Bytes that are missing fail the part they belong to (the encoding field's
// last byte too, which the open reads though it does not compare it).
SignatureCheck checkSignatureBytes(const char *head, int32_t length);

// Whether length bytes, fewer than kHeadLength, agree as far as they go
// with the beginning of a head the document open accepts: only the bytes that
// follow can decide.
bool couldBeginHead(const char *head, int32_t length);

}  // namespace zq

#endif
