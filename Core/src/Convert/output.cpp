// Outputs over descriptors, files opened on the first byte, spools and texts.
#include "zqread/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zqconvert {

bool identityOf(const std::string &path, FileIdentity *identity) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return false;
    identity->device = status.st_dev;
    identity->inode = status.st_ino;
    return true;
}

std::unique_ptr<Output> Output::toDescriptor(int descriptor, std::string name) {
    std::unique_ptr<Output> output(new Output());
    output->descriptor_ = descriptor;
    output->name_ = std::move(name);
    return output;
}

std::unique_ptr<Output> Output::toFile(std::string path, const std::vector<FileIdentity> *inputs) {
    std::unique_ptr<Output> output(new Output());
    output->name_ = path;
    output->path_ = std::move(path);
    output->inputs_ = inputs;
    return output;
}

std::unique_ptr<Output> Output::toSpool() {
    std::unique_ptr<Output> output(new Output());
    output->name_ = "a temporary file";
    std::FILE *file = std::tmpfile();
    if (file == nullptr) {
        output->fail(std::strerror(errno));
        return output;
    }
    output->descriptor_ = ::dup(::fileno(file));
    std::fclose(file);
    output->owned_ = true;
    if (output->descriptor_ < 0) output->fail(std::strerror(errno));
    return output;
}

std::unique_ptr<Output> Output::toText(std::string *text) {
    std::unique_ptr<Output> output(new Output());
    output->text_ = text;
    output->name_ = "text";
    return output;
}

std::unique_ptr<Output> Output::toCallback(std::function<bool(std::string_view)> write,
                                           std::string name) {
    std::unique_ptr<Output> output(new Output());
    output->callback_ = std::move(write);
    output->name_ = std::move(name);
    return output;
}

Output::~Output() { close(); }

void Output::fail(const std::string &why) {
    if (failure_.empty()) failure_ = "cannot write " + name_ + ": " + why;
}

void Output::send(const char *data, size_t size) {
    if (size == 0 || failed()) return;
    if (text_ != nullptr) {
        text_->append(data, size);
        written_ += static_cast<int64_t>(size);
        return;
    }
    if (callback_) {
        if (!callback_(std::string_view(data, size))) fail("the receiver refused it");
        written_ += static_cast<int64_t>(size);
        return;
    }
    if (!ensureOpen()) return;
    while (size > 0) {
        const ssize_t n = ::write(descriptor_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? std::strerror(errno) : "nothing was written");
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
        written_ += n;
    }
}

bool Output::ensureOpen() {
    if (failed()) return false;
    if (descriptor_ >= 0 || path_.empty()) return true;
    FileIdentity identity;
    if (inputs_ != nullptr && identityOf(path_, &identity))
        for (const FileIdentity &input : *inputs_)
            if (input == identity) {
                fail("it is one of the inputs");
                return false;
            }
    descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor_ < 0) {
        fail(std::strerror(errno));
        return false;
    }
    owned_ = true;
    return true;
}

bool Output::flush() {
    drain();
    return !failed();
}

bool Output::close() {
    flush();
    if (owned_ && descriptor_ >= 0) {
        if (::close(descriptor_) != 0) fail(std::strerror(errno));
        descriptor_ = -1;
        owned_ = false;
    }
    return !failed();
}

bool Output::copyTo(Output *other) {
    if (!flush()) return false;
    if (descriptor_ < 0) return true;
    char chunk[kBufferSize];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(descriptor_, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(std::strerror(errno));
            return false;
        }
        if (n == 0) break;
        other->write(std::string_view(chunk, static_cast<size_t>(n)));
        at += n;
    }
    return !other->failed();
}

}  // namespace zqconvert
