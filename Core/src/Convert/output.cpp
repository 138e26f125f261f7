// Outputs over descriptors, files written under a temporary name and put in
// place whole, spools and texts.
#include "zqread/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace zqconvert {

namespace {

// Device and inode together identify a file under whatever path or hard link reaches it, so an
// input spelled another way still matches. A null list matches nothing.
bool sameAsAnInput(const struct stat &status, const std::vector<FileIdentity> *inputs) {
    if (inputs == nullptr) return false;
    for (const FileIdentity &input : *inputs)
        if (input.device == status.st_dev && input.inode == status.st_ino) return true;
    return false;
}

// The folder part of a path ("." when there is none) and the name in it.
void splitPath(const std::string &path, std::string *folder, std::string *name) {
    // "a/b.csv" gives "a" and "b.csv". For "/b.csv" the slash is at 0, where substr would give an
    // empty folder, hence the "/" case below.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

// A temporary name beside the file: hidden, and short enough for a file
// system's 255 bytes a name whatever the file's own length.
std::string temporaryName(const std::string &path) {
    // One generator per thread, because drawing from a shared one without a lock would be a data
    // race.
    static thread_local std::mt19937_64 random{std::random_device{}() ^
                                               static_cast<uint64_t>(::getpid())};
    std::string folder, name;
    splitPath(path, &folder, &name);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    // Staying in the target's folder keeps the later rename() within one directory. The longest
    // name is 1 + 200 + 17 = 218 bytes: the dot, the cut name, and ".tmp-" with 12 hex digits.
    return folder + "/." + name.substr(0, 200) + suffix;
}

}  // namespace

bool identityOf(const std::string &path, FileIdentity *identity) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return false;
    identity->device = status.st_dev;
    identity->inode = status.st_ino;
    return true;
}

// Unlike toSpool(), this does not mark the descriptor as owned, and close() closes only owned
// ones.
std::unique_ptr<Output> Output::toDescriptor(int descriptor, std::string name) {
    std::unique_ptr<Output> output(new Output());
    output->descriptor_ = descriptor;
    output->name_ = std::move(name);
    return output;
}

// Touches nothing on disk; openFile() does that when bytes first arrive. The inputs list is kept
// by pointer and read again in commit(), so it must outlive the output.
std::unique_ptr<Output> Output::toFile(std::string path, const std::vector<FileIdentity> *inputs,
                                       AtPath link) {
    std::unique_ptr<Output> output(new Output());
    output->name_ = path;
    output->path_ = std::move(path);
    output->inputs_ = inputs;
    output->atPath_ = link;
    return output;
}

std::unique_ptr<Output> Output::toSpool() {
    std::unique_ptr<Output> output(new Output());
    output->name_ = "a temporary file";
    std::FILE *file = std::tmpfile();
    if (file == nullptr) {
        // The caller still gets an object, with the failure recorded in it, instead of a null
        // pointer.
        output->fail(std::strerror(errno));
        return output;
    }
    // The duplicate keeps the temporary file alive after fclose() has closed the original
    // descriptor.
    output->descriptor_ = ::dup(::fileno(file));
    std::fclose(file);
    output->owned_ = true;
    if (output->descriptor_ < 0) output->fail(std::strerror(errno));
    return output;
}

// The string is borrowed and must outlive the output, whose destructor still flushes.
std::unique_ptr<Output> Output::toText(std::string *text) {
    std::unique_ptr<Output> output(new Output());
    output->text_ = text;
    output->name_ = "text";
    return output;
}

std::unique_ptr<Output> Output::toCallback(std::function<bool(std::string_view)> write,
                                           std::string name, std::string path) {
    std::unique_ptr<Output> output(new Output());
    output->callback_ = std::move(write);
    output->name_ = std::move(name);
    output->path_ = std::move(path);
    return output;
}

// Without a successful commit() the temporary file is removed here. After one, temporary_ is empty
// and the placed file stays.
Output::~Output() {
    close();
    discard();
}

void Output::fail(const std::string &why) {
    // The first reason is kept, so errors that follow from it do not hide the cause.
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
    // write() may take fewer bytes than offered: if 6 of 10 go out, data moves on by 6 and the
    // loop offers the remaining 4.
    while (size > 0) {
        const ssize_t n = ::write(descriptor_, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as a failure, since retrying it could loop forever.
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
    // A callback is told of the making by a call without bytes, once.
    if (callback_ && !opened_) {
        opened_ = true;
        if (!callback_(std::string_view())) fail("the receiver refused it");
        return !failed();
    }
    if (descriptor_ >= 0 || path_.empty()) return true;
    // A path whose descriptor is gone was opened before. Opening it again would start a second,
    // empty temporary file and lose the first one's bytes.
    if (opened_) {
        fail("it was closed already");
        return false;
    }
    return openFile();
}

bool Output::openFile() {
    opened_ = true;
    struct stat status;
    // lstat() reports a link itself; stat() would report its target and the link test below could
    // never be true.
    const bool exists = ::lstat(path_.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        fail("it is a folder");
        return false;
    }
    const bool link = exists && S_ISLNK(status.st_mode);
    if (link && atPath_ == AtPath::Refuse) {
        fail("it is a symbolic link, which is not followed");
        return false;
    }
    // Written as it is: where a link leads (when asked to), or a device or
    // pipe named on purpose.
    const bool inPlace = atPath_ != AtPath::Replace && exists &&
                         (link || !S_ISREG(status.st_mode));
    // With AtPath::Refuse, "/dev/null" is opened in place, while a plain file goes through a
    // temporary name. With AtPath::Replace everything but a folder takes the temporary way, and
    // the rename replaces the link or device entry itself.
    if (inPlace) {
        struct stat target;
        // Must come before open(), as O_TRUNC would already have emptied the input. stat() follows
        // the link to compare its target; a link leading nowhere passes, and O_CREAT then makes
        // the target.
        if (::stat(path_.c_str(), &target) == 0 && sameAsAnInput(target, inputs_)) {
            fail("it is one of the inputs");
            return false;
        }
        const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (link ? O_CREAT | O_TRUNC : 0);
        descriptor_ = ::open(path_.c_str(), flags, 0666);
        if (descriptor_ < 0) {
            fail(std::strerror(errno));
            return false;
        }
        owned_ = true;
        return true;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = temporaryName(path_);
        // O_EXCL refuses a name that exists, even as a link, so no other file is ever written
        // through.
        descriptor_ = ::open(temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (descriptor_ >= 0) {
            temporary_ = std::move(temporary);
            owned_ = true;
            return true;
        }
        // Only a clash of names is worth another try; an error such as a missing folder would come
        // back with every name.
        if (errno != EEXIST) break;
    }
    fail(std::strerror(errno));
    return false;
}

bool Output::flush() {
    drain();
    return !failed();
}

bool Output::close() {
    flush();
    if (owned_ && descriptor_ >= 0) {
        // Some file systems report a failed write only at close, so an error here must keep
        // commit() from placing the file.
        if (::close(descriptor_) != 0) fail(std::strerror(errno));
        descriptor_ = -1;
        owned_ = false;
    }
    return !failed();
}

bool Output::commit() {
    // Bytes still buffered have to reach the temporary file before it is renamed.
    close();
    if (failed()) {
        discard();
        return false;
    }
    if (temporary_.empty()) return true;  // nothing made, or written in place
    struct stat status;
    // openFile() compares with the inputs only when writing in place, so the temporary way is
    // checked here. lstat() fits because rename() replaces a link, not what it leads to.
    if (::lstat(path_.c_str(), &status) == 0 && sameAsAnInput(status, inputs_)) {
        fail("it is one of the inputs");
        discard();
        return false;
    }
    // The rename swaps the name in one step: others see the old file or the complete new one, and
    // a failure leaves the old one as it was.
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        fail(std::strerror(errno));
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void Output::discard() {
    // An output written in place has no temporary name, so it is left alone, along with whatever
    // was already written to it.
    if (owned_ && descriptor_ >= 0 && !temporary_.empty()) {
        ::close(descriptor_);
        descriptor_ = -1;
        owned_ = false;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

int Output::release() {
    // Only an owned descriptor without a path, as toSpool() makes, can be handed on. The caller
    // then has to close it, and finds its offset after the last byte written.
    if (!flush() || !owned_ || !path_.empty()) return -1;
    const int descriptor = descriptor_;
    descriptor_ = -1;
    owned_ = false;
    fail("its descriptor was handed on");
    return descriptor;
}

bool Output::copyTo(Output *other) {
    if (!flush()) return false;
    // Texts, callbacks and files not yet opened have no descriptor, so nothing is copied and that
    // counts as success.
    if (descriptor_ < 0) return true;
    char chunk[kBufferSize];
    for (off_t at = 0;;) {
        // pread() leaves the descriptor's offset alone, so later writes still go to the end and
        // the copy can be repeated.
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
