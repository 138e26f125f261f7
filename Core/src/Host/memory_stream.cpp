// The memory stream: inside its window a one-byte read is a bounds check and
// the byte; every other read is counted and checked against the faults.
#include "memory_stream.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zqhost {

MemoryStream::MemoryStream(std::string bytes, int32_t streamTag)
    : MemoryStream(std::make_shared<const std::string>(std::move(bytes)), streamTag) {}

// The initialisers rely on declaration order: bytes_ comes before data_ and size_, which point
// into and measure the shared string. bytes must not be null, and the string must not change while
// any stream shares it.
MemoryStream::MemoryStream(std::shared_ptr<const std::string> bytes, int32_t streamTag)
    : bytes_(std::move(bytes)), data_(bytes_->data()), size_(static_cast<int64_t>(bytes_->size())) {
    // All bytes are scanned once here, so longLines() is already complete before the first read.
    longLines_.see(0, data_, size_);
    // Slots not assigned below stay zero.
    std::memset(&host_, 0, sizeof(host_));
    host_.hostObject = this;
    host_.streamTag = streamTag;
    host_.begin = &MemoryStream::begin;
    host_.read = &MemoryStream::read;
    host_.seek = &MemoryStream::seek;
    host_.tell = &MemoryStream::tell;
    host_.end = &MemoryStream::end;
}

// Rewinds to byte 0, so calling it again restarts the stream; the counts carry on.
int32_t MemoryStream::begin(HostStream *stream) {
    MemoryStream *self = from(stream);
    ++self->window_.faults.begins;
    self->window_.moveTo(0);
    self->openWindow();
    return 1;
}

int32_t MemoryStream::read(HostStream *stream, void *buffer, uint32_t count) {
    MemoryStream *self = from(stream);
    ReadWindow &w = self->window_;
    // Only w.next moves on this path, so a run of single bytes skips admitRead until the window
    // runs out.
    if (count == 1 && w.next < w.fastEnd) {
        *static_cast<char *>(buffer) = *w.next++;
        return 1;
    }
    return self->readFully(static_cast<char *>(buffer), count);
}

int32_t MemoryStream::readFully(char *buffer, uint32_t count) {
    window_.settle();
    const int64_t at = window_.position();
    // The count may be cut short: at byte 8 of 10, a request for 4 yields 2. Zero means the end,
    // an injected failure or spent time; ioError() and timedOut() tell these apart.
    const int64_t n = window_.faults.admitRead(at, size_, count);
    if (n > 0) {
        std::memcpy(buffer, data_ + at, static_cast<size_t>(n));
        window_.moveTo(at + n);
    }
    openWindow();
    return static_cast<int32_t>(n);
}

int32_t MemoryStream::seek(HostStream *stream, int32_t offset, int32_t whence) {
    MemoryStream *self = from(stream);
    self->tap_.sought();
    ReadWindow &w = self->window_;
    w.settle();
    int64_t target = 0;
    // With INT64_MAX as the limit, a target beyond the data is accepted and the next read there
    // returns 0. A refused seek leaves the position alone.
    if (!w.faults.admitSeek(w.position(), self->size_, offset, whence, INT64_MAX, &target))
        return 0;
    w.moveTo(target);
    self->openWindow();
    return 1;
}

int32_t MemoryStream::tell(HostStream *stream) {
    MemoryStream *self = from(stream);
    ++self->window_.faults.tells;
    const int64_t position = self->window_.position();
    self->tap_.told(position);
    return static_cast<int32_t>(position);
}

int32_t MemoryStream::copyHeld(const void *stream, int64_t from, int64_t to, char *out,
                               int32_t capacity) {
    const auto *self = static_cast<const MemoryStream *>(stream);
    // The range is half-open and copied whole or not at all: 90 to 95 gives 5 bytes, but -1 when
    // capacity is 4. The capacity test also keeps the result within int32_t. The stream's position
    // is not touched.
    if (from < 0 || to > self->size_ || to < from || to - from > capacity) return -1;
    std::memcpy(out, self->data_ + from, static_cast<size_t>(to - from));
    return static_cast<int32_t>(to - from);
}

int32_t MemoryStream::end(HostStream *stream) {
    // Nothing is released here; the bytes live as long as their owners.
    ++from(stream)->window_.faults.ends;
    return 1;
}

std::string readWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream out;
    // An empty file sets the fail bit on out, yet str() still returns an empty string.
    out << in.rdbuf();
    return out.str();
}

}  // namespace zqhost
