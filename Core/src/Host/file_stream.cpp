// The file stream: pread into a 64 KiB buffer, one-byte reads from the fast
// window over it, other reads copied out of it, and large reads straight
// into the caller's buffer.

// 64-bit file offsets also in the 32-bit build, so that sizes are seen whole.
#define _FILE_OFFSET_BITS 64

#include "file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>

#include "zqread/host.h"

namespace zqhost {

// The object owns the descriptor from here on and closes it in the destructor. The buffer starts
// with length 0, so the first read finds nothing in it and fills it.
FileStream::FileStream(int descriptor, std::string path, int64_t size, int32_t streamTag)
    : descriptor_(descriptor),
      path_(std::move(path)),
      size_(size),
      buffer_(new char[static_cast<size_t>(kBufferSize)]) {
    std::memset(&host_, 0, sizeof(host_));
    // from() gets back to the object through this pointer, which holds because the stream can be
    // neither copied nor assigned.
    host_.hostObject = this;
    host_.streamTag = streamTag;
    host_.begin = &FileStream::begin;
    host_.read = &FileStream::read;
    host_.seek = &FileStream::seek;
    host_.tell = &FileStream::tell;
    host_.end = &FileStream::end;
}

FileStream::~FileStream() { ::close(descriptor_); }

std::unique_ptr<FileStream> FileStream::open(const std::string &path, std::string *error,
                                             int32_t streamTag, int *systemError) {
    int descriptor;
    do {
        // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; adopt then turns
        // such a file away as not regular.
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        // Saved at once, since the calls that build the message may change errno.
        const int code = errno;
        if (error != nullptr) *error = std::strerror(code);
        if (systemError != nullptr) *systemError = code;
        return nullptr;
    }
    return adopt(descriptor, path, error, streamTag, systemError);
}

// The descriptor is taken over even when a check fails: it is closed before null is returned, so
// the caller must not close it again. An empty why means that the checks passed.
std::unique_ptr<FileStream> FileStream::adopt(int descriptor, const std::string &path,
                                              std::string *error, int32_t streamTag,
                                              int *systemError) {
    struct stat status;
    std::string why;
    int code = 0;
    if (::fstat(descriptor, &status) != 0) {
        code = errno;
        why = std::strerror(code);
    } else if (S_ISDIR(status.st_mode)) {
        code = EISDIR;
        why = "it is a directory";
    } else if (!S_ISREG(status.st_mode)) {
        why = "it is not a regular file";
    } else if (status.st_size > kLargestDocument) {
        code = EFBIG;
        why = "it is larger than 2 GiB";
    }
    if (!why.empty()) {
        ::close(descriptor);
        if (error != nullptr) *error = why;
        if (systemError != nullptr) *systemError = code;
        return nullptr;
    }
    return std::unique_ptr<FileStream>(
        new FileStream(descriptor, path, static_cast<int64_t>(status.st_size), streamTag));
}

std::unique_ptr<FileStream> FileStream::reopen(std::string *error) const {
    // The duplicate shares the kernel's file offset with this descriptor. That does no harm,
    // because reads go through pread, which neither uses nor moves it. adopt asks for the size
    // anew.
    const int descriptor = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        if (error != nullptr) *error = std::strerror(errno);
        return nullptr;
    }
    return adopt(descriptor, path_, error, host_.streamTag);
}

FileStream *FileStream::from(HostStream *stream) {
    return static_cast<FileStream *>(stream->hostObject);
}

// Repeats pread until count bytes are there, so a result below count means the end of the file or
// an error. If 65536 bytes are asked for and 40000 come, the next call asks for 25536 at at +
// 40000.
int64_t FileStream::systemRead(int64_t at, char *into, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        ++systemReads_;
        const ssize_t n = ::pread(descriptor_, into + done, static_cast<size_t>(count - done),
                                  static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The first error stays; later ones do not replace it.
            if (window_.faults.ioError == 0) window_.faults.ioError = errno;
            break;
        }
        if (n == 0) break;  // the file shrank since it was opened
        longLines_.see(at + done, into + done, n);
        done += n;
    }
    return done;
}

int64_t FileStream::peek(int64_t at, char *into, int64_t count) const {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(descriptor_, into + done, static_cast<size_t>(count - done),
                                  static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// Only the position goes back to 0. The buffer is kept, so if it still covers the start of the
// file, reading again needs no system call.
int32_t FileStream::begin(HostStream *stream) {
    FileStream *self = from(stream);
    ++self->window_.faults.begins;
    self->window_.moveTo(0);
    self->openWindow();
    return 1;
}

int32_t FileStream::read(HostStream *stream, void *buffer, uint32_t count) {
    FileStream *self = from(stream);
    ReadWindow &w = self->window_;
    // One-byte reads only advance next until it reaches fastEnd; from there on they go through
    // readFully, where the faults are consulted.
    if (count == 1 && w.next < w.fastEnd) {
        *static_cast<char *>(buffer) = *w.next++;
        return 1;
    }
    return self->readFully(static_cast<char *>(buffer), count);
}

// Delivers the n bytes that admitRead lets through, from the buffer as far as it reaches, then by
// refilling it. With bytes 0 to 65536 buffered, 1000 bytes at 65000 take 536 from the buffer and,
// after a refill at 65536, the other 464.
int32_t FileStream::readFully(char *out, uint32_t count) {
    window_.settle();
    const int64_t n = window_.faults.admitRead(window_.position(), size_, count);
    int64_t delivered = 0;
    while (delivered < n) {
        const int64_t at = window_.position();
        const int64_t want = n - delivered;
        if (at >= bufferStart_ && at < bufferStart_ + bufferLength_) {
            int64_t take = bufferStart_ + bufferLength_ - at;
            if (take > want) take = want;
            const char *from = buffer_.get() + (at - bufferStart_);
            if (take == 1)
                out[delivered] = *from;
            else
                std::memcpy(out + delivered, from, static_cast<size_t>(take));
            delivered += take;
            window_.moveTo(at + take);
            continue;
        }
        // Such a read would gain nothing from the buffer, which keeps its old bytes. There is no
        // second round, as systemRead comes back short only at the end or on an error.
        if (want >= kBufferSize) {
            const int64_t got = systemRead(at, out + delivered, want);
            delivered += got;
            window_.moveTo(at + got);
            break;
        }
        // Must come before the refill, which overwrites the bytes it saves.
        carryLine(at);
        bufferStart_ = at;
        bufferLength_ = systemRead(at, buffer_.get(), kBufferSize);
        // Without this the loop would never end on a file that has shrunk or cannot be read.
        if (bufferLength_ == 0) break;
    }
    openWindow();
    return static_cast<int32_t>(delivered);
}

// The tap hears of the seek even when it is then refused with 0. An admitted seek reads nothing;
// the next read finds out whether the buffer covers the target.
int32_t FileStream::seek(HostStream *stream, int32_t offset, int32_t whence) {
    FileStream *self = from(stream);
    self->tap_.sought();
    ReadWindow &w = self->window_;
    w.settle();
    int64_t target = 0;
    if (!w.faults.admitSeek(w.position(), self->size_, offset, whence, kLargestDocument,
                            &target))
        return 0;
    w.moveTo(target);
    self->openWindow();
    return 1;
}

int32_t FileStream::tell(HostStream *stream) {
    FileStream *self = from(stream);
    ++self->window_.faults.tells;
    const int64_t position = self->window_.position();
    // While the tap watches for the default format, this copies the line just finished back
    // through copyHeld.
    self->tap_.told(position);
    return static_cast<int32_t>(position);
}

// Saves the line's start only if it lies in the old buffer and is at most kCarryBytes long. For a
// line begun at 65500 and a refill at 65536, 36 bytes are kept. Otherwise the carry is left empty,
// and copyHeld cannot give that line whole.
void FileStream::carryLine(int64_t at) {
    const int64_t start = tap_.lineStart();
    const int64_t windowEnd = bufferStart_ + bufferLength_;
    carryLength_ = 0;
    if (start < bufferStart_ || start >= at || at > windowEnd || at - start > kCarryBytes) return;
    carryStart_ = start;
    carryLength_ = at - start;
    std::memcpy(carry_, buffer_.get() + (start - bufferStart_), static_cast<size_t>(carryLength_));
}

int32_t FileStream::copyHeld(const void *stream, int64_t from, int64_t to, char *out,
                             int32_t capacity) {
    const auto *self = static_cast<const FileStream *>(stream);
    if (from < 0 || to < from || to - from > capacity) return -1;
    int64_t at = from;
    // The carried piece, then the window.
    const int64_t carryEnd = self->carryStart_ + self->carryLength_;
    // A carried piece ends exactly where the buffer begins, since both are set for the same
    // refill. Bytes 65500 to 65580 thus come as 36 from the carry and 44 from the buffer.
    if (at < self->bufferStart_ && at >= self->carryStart_ && at < carryEnd) {
        const int64_t take = std::min(carryEnd, to) - at;
        std::memcpy(out, self->carry_ + (at - self->carryStart_), static_cast<size_t>(take));
        at += take;
    }
    if (at < to) {
        const int64_t windowEnd = self->bufferStart_ + self->bufferLength_;
        // out may already hold the carried part here, so its contents mean nothing after -1.
        if (at < self->bufferStart_ || to > windowEnd) return -1;
        std::memcpy(out + (at - from), self->buffer_.get() + (at - self->bufferStart_),
                    static_cast<size_t>(to - at));
    }
    return static_cast<int32_t>(to - from);
}

// Only counts the call; the descriptor stays open until the object is destroyed.
int32_t FileStream::end(HostStream *stream) {
    ++from(stream)->window_.faults.ends;
    return 1;
}

}  // namespace zqhost
