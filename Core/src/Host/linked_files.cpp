// Linked paths are checked three times: lexically (absolute, ".." above the
// folder), after resolving symbolic links (the real path must lie under the
// folder's real path, compared component by component), and at open time,
// where the kernel resolves the path beneath the folder's descriptor so that a
// link swapped in after the check cannot lead out.

// 64-bit file offsets also in the 32-bit build, so that sizes are seen whole.
#define _FILE_OFFSET_BITS 64

#include "linked_files.h"

#include <fcntl.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zqhost {

namespace fs = std::filesystem;

namespace {

bool looksAbsolute(const std::string &path) {
    if (path[0] == '/' || path[0] == '\\') return true;
    // A drive letter: absolute on the system the document was written on.
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// The path's components with "." dropped and ".." applied; false when a ".."
// would climb above the start.
bool relativeComponents(const std::string &path, std::vector<std::string> *components) {
    std::string part;
    auto flush = [&]() -> bool {
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (components->empty()) return false;
            components->pop_back();
        } else {
            components->push_back(part);
        }
        part.clear();
        return true;
    };
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!flush()) return false;
        } else {
            part += c;
        }
    }
    return flush();
}

bool isInside(const fs::path &root, const fs::path &candidate) {
    auto r = root.begin(), c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (c == candidate.end() || *r != *c) return false;
    }
    return true;
}

std::string joined(const std::vector<std::string> &components) {
    std::string out;
    for (const std::string &part : components) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// Opens relative beneath the folder open as rootDescriptor; the kernel refuses
// (EXDEV) any step that would leave it, symbolic links included.
int openBeneath(int rootDescriptor, const std::string &relative, const std::string &resolved) {
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
    struct open_how how;
    std::memset(&how, 0, sizeof(how));
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long descriptor =
        ::syscall(SYS_openat2, rootDescriptor, relative.c_str(), &how, sizeof(how));
    if (descriptor >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(descriptor);
#else
    (void)rootDescriptor;
    (void)relative;
#endif
    // Older kernels: the resolved path has no symbolic link left in it, so a
    // link put in its last place later is not followed.
    return ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
}

}  // namespace

std::string checkLinkedPath(const std::string &root, const std::string &path,
                            std::string *resolved) {
    if (root.empty()) return "the document has no folder to look for linked files in";
    if (path.empty()) return "the path is empty";
    if (looksAbsolute(path)) return "absolute paths are not opened";
    std::vector<std::string> components;
    if (!relativeComponents(path, &components) || components.empty())
        return "the path leaves the folder " + root;
    std::error_code error;
    const fs::path realRoot = fs::canonical(root, error);
    if (error) return "the folder " + root + " cannot be resolved: " + error.message();
    const fs::path candidate = fs::weakly_canonical(realRoot / joined(components), error);
    if (error) return "the path cannot be resolved: " + error.message();
    if (!isInside(realRoot, candidate) || candidate == realRoot)
        return "the path leads out of the folder " + root + " through a symbolic link";
    if (resolved != nullptr) *resolved = candidate.string();
    return "";
}

LinkedFiles::LinkedFiles(std::string root) : root_(std::move(root)) {}

HostStream *LinkedFiles::open(const char *path, const char *mode) {
    LinkRequest request;
    request.path = path != nullptr ? path : "";
    std::unique_ptr<FileStream> stream;
    if (mode == nullptr || mode[0] != 'r' || std::strpbrk(mode, "wa+") != nullptr) {
        request.reason = "linked files are only opened for reading";
    } else {
        request.reason = checkLinkedPath(root_, request.path, &request.resolved);
    }
    if (request.reason.empty()) {
        std::vector<std::string> components;
        relativeComponents(request.path, &components);
        const int rootDescriptor = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int descriptor = -1;
        if (rootDescriptor >= 0) {
            descriptor = openBeneath(rootDescriptor, joined(components), request.resolved);
            if (descriptor < 0 && errno == EXDEV) {
                request.reason = "the path leads out of the folder " + root_;
            } else if (descriptor < 0 && errno == ELOOP) {
                request.reason = "the path leads through a symbolic link that changed";
            } else if (descriptor < 0) {
                request.outcome = LinkRequest::Outcome::Unreadable;
                request.reason = std::strerror(errno);
            }
            ::close(rootDescriptor);
        } else {
            request.outcome = LinkRequest::Outcome::Unreadable;
            request.reason = std::string("the folder cannot be opened: ") + std::strerror(errno);
        }
        if (descriptor >= 0) {
            stream = FileStream::adopt(descriptor, request.resolved, &request.reason);
            request.outcome =
                stream ? LinkRequest::Outcome::Opened : LinkRequest::Outcome::Unreadable;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    requestCount_.store(requests_.size(), std::memory_order_release);
    if (!stream) return nullptr;
    HostStream *host = stream->host();
    open_[host] = std::move(stream);
    return host;
}

bool LinkedFiles::owns(HostStream *stream) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.count(stream) != 0;
}

void LinkedFiles::close(HostStream *stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(stream);
}

std::vector<LinkRequest> LinkedFiles::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t LinkedFiles::requestCount() const {
    return requestCount_.load(std::memory_order_acquire);
}

}  // namespace zqhost
