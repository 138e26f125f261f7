// Recognising the format by its first bytes, with the module's own signature
// and version table, so that a file is called a document exactly when the
// reader would open it as one.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Host/api_internal.h"
#include "Readers/zqread/text/signature.h"
#include "zqread/host.h"

namespace zqhost {

namespace {

constexpr size_t kSignatureLength = zq::keywordLength(zq::kSignature);

// The encoding name runs from behind the encoding field to the line's end.
std::string encodingName(std::string_view prefix) {
    std::string_view name = prefix.substr(static_cast<size_t>(zq::kHeadLength));
    name = name.substr(0, std::min(name.find_first_of("\r\n"), name.size()));
    return std::string(name);
}

}  // namespace

const char *sniffVerdictName(Sniff::Verdict verdict) {
    switch (verdict) {
        case Sniff::Verdict::Document:
            return "document";
        case Sniff::Verdict::TooShort:
            return "too-short";
        case Sniff::Verdict::NotThisFormat:
            return "not-this-format";
        case Sniff::Verdict::UnknownVersion:
            return "unknown-version";
    }
    return "not-this-format";
}

Sniff sniff(std::string_view prefix) {
    prefix = prefix.substr(0, std::min(prefix.size(), Sniff::kEnough));
    const int32_t length = static_cast<int32_t>(prefix.size());
    const zq::SignatureCheck check = zq::checkSignatureBytes(prefix.data(), length);
    Sniff result;
    bool signature = check != zq::SignatureCheck::NoSignature;
    if (zq::couldBeginHead(prefix.data(), length)) {
        result.verdict = Sniff::Verdict::TooShort;
        signature = prefix.size() >= kSignatureLength;
    } else if (check == zq::SignatureCheck::Accepted) {
        result.verdict = Sniff::Verdict::Document;
    } else if (check == zq::SignatureCheck::UnknownVersion) {
        result.verdict = Sniff::Verdict::UnknownVersion;
    }
    if (signature)
        result.version = std::string(prefix.substr(kSignatureLength, zq::kVersionDigits));
    if (result.verdict == Sniff::Verdict::Document) {
        char field[zq::kVersionDigits + 1] = {};
        std::memcpy(field, result.version.data(), result.version.size());
        result.versionCode = zq::versionCode(field);
        result.encoding = encodingName(prefix);
    }
    return result;
}

Result<Sniff> sniffFile(const std::string &path) {
    // Not blocking in the open: a pipe without a writer would hold it up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Error{ErrorKind::Unreadable, std::string("cannot open: ") + std::strerror(errno)};
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char head[Sniff::kEnough];
    size_t have = 0;
    while (have < sizeof(head)) {
        const ssize_t n = ::read(fd, head + have, sizeof(head) - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return Error{ErrorKind::Unreadable,
                         std::string("cannot read: ") + std::strerror(error)};
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    // The whole file was read: no byte follows that could make it one.
    Sniff result = sniff(std::string_view(head, have));
    if (result.verdict == Sniff::Verdict::TooShort) result.verdict = Sniff::Verdict::NotThisFormat;
    return result;
}

Sniff Document::signature() const {
    if (impl_->memory) return sniff(impl_->memory->bytes());
    if (!impl_->file) return Sniff{};
    char head[Sniff::kEnough];
    const int64_t have = impl_->file->peek(0, head, sizeof(head));
    return sniff(std::string_view(head, static_cast<size_t>(have)));
}

}  // namespace zqhost
