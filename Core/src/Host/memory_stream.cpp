// The memory stream: a bounds check and a byte copy behind each read.
#include "memory_stream.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zqhost {

// A passed deadline is latched: once timedOut_ is set, the clock is no longer consulted and the
// answer stays true. Without a deadline, the countdown is put back to INT64_MAX.
bool StreamFaults::lookAtClock() {
    if (!timedOut_ && (!hasDeadline_ || std::chrono::steady_clock::now() < deadline_)) {
        readsToClock_ = hasDeadline_ ? kReadsPerClockLook : INT64_MAX;
        return false;
    }
    timedOut_ = true;
    // Zero makes the next outOfTime() count down to -1 and come back here, so later reads are
    // refused too instead of running through another 1024.
    readsToClock_ = 0;
    return true;
}

int64_t StreamFaults::admitRead(int64_t position, int64_t size, uint32_t count) {
    ++reads;
    if (outOfTime()) return 0;
    if (position >= size || position < 0) return 0;
    int64_t n = count;
    if (n > size - position) n = size - position;
    // One failing byte refuses the whole read rather than shortening it. With failReadAtByte 9,
    // three bytes at 6 (6 to 8) are delivered, but four (6 to 9) give 0. ioError keeps the first
    // error.
    if (failReadAtByte >= 0 && failReadAtByte >= position && failReadAtByte < position + n) {
        if (ioError == 0) ioError = EIO;
        return 0;
    }
    return n;
}

// The target may be written even when the answer is false, so callers use it only on true. With
// size 100, whence 2 and offset -10 it is 90.
bool StreamFaults::admitSeek(int64_t position, int64_t size, int32_t offset, int32_t whence,
                             int64_t limit, int64_t *target) {
    ++seeks;
    if (failSeekAtCall >= 0 && seeks == failSeekAtCall) return false;
    int64_t base = 0;
    if (whence == 1)
        base = position;
    else if (whence == 2)
        base = size;
    else if (whence != 0)
        return false;
    *target = base + offset;
    return *target >= 0 && *target <= limit;
}

// Keeps the length of the unfinished line between calls, so a line may span several blocks. A jump
// past seenUpTo_ makes the length unknown (-1) until the next LF, and that line is never counted.
void LongLines::see(int64_t at, const char *bytes, int64_t count) {
    if (at + count <= seenUpTo_) return;
    if (at > seenUpTo_) lineLength_ = -1;
    // Skips what was already seen: with seenUpTo_ 100, a block of 30 bytes at 90 starts at index
    // 10.
    for (int64_t i = at < seenUpTo_ ? seenUpTo_ - at : 0; i < count;) {
        const void *found = std::memchr(bytes + i, '\n', static_cast<size_t>(count - i));
        const int64_t end = found != nullptr ? static_cast<const char *>(found) - bytes : count;
        if (lineLength_ >= 0) lineLength_ += end - i;
        if (end > i) lastByte_ = bytes[end - 1];
        if (found == nullptr) break;
        // 199 bytes ending in CR count as 198 and pass; 199 without one are too long. lastByte_
        // outlives the call, so a CR ending one block is still known when the LF opens the next.
        if (lineLength_ - (lastByte_ == '\r' ? 1 : 0) > kLongestWholeLine) ++count_;
        lineLength_ = 0;
        lastByte_ = 0;
        i = end + 1;
    }
    seenUpTo_ = at + count;
}

// All bytes are shown to longLines_ here, so its count is complete before the first read.
MemoryStream::MemoryStream(std::string bytes, int32_t streamTag) : bytes_(std::move(bytes)) {
    longLines_.see(0, bytes_.data(), static_cast<int64_t>(bytes_.size()));
    std::memset(&host_, 0, sizeof(host_));
    host_.hostObject = this;
    host_.streamTag = streamTag;
    host_.begin = &MemoryStream::begin;
    host_.read = &MemoryStream::read;
    host_.seek = &MemoryStream::seek;
    host_.tell = &MemoryStream::tell;
    host_.end = &MemoryStream::end;
}

int32_t MemoryStream::begin(HostStream *stream) {
    MemoryStream *self = from(stream);
    ++self->faults_.begins;
    self->position_ = 0;
    return 1;
}

int32_t MemoryStream::read(HostStream *stream, void *buffer, uint32_t count) {
    MemoryStream *self = from(stream);
    // The one-byte read every reader makes: a count, a bounds check and the copy.
    const int64_t position = self->position_;
    // outOfTime() comes last because it uses up budget: a read turned away by an earlier test is
    // charged once, in admitRead.
    if (count == 1 && position < static_cast<int64_t>(self->bytes_.size()) &&
        self->faults_.failReadAtByte != position && !self->faults_.outOfTime()) {
        ++self->faults_.reads;
        static_cast<char *>(buffer)[0] = self->bytes_[static_cast<size_t>(position)];
        self->position_ = position + 1;
        return 1;
    }
    const int64_t n =
        self->faults_.admitRead(self->position_, static_cast<int64_t>(self->bytes_.size()), count);
    if (n == 0) return 0;
    if (n == 1) {
        static_cast<char *>(buffer)[0] = self->bytes_[static_cast<size_t>(self->position_)];
    } else {
        std::memcpy(buffer, self->bytes_.data() + self->position_, static_cast<size_t>(n));
    }
    self->position_ += n;
    return static_cast<int32_t>(n);
}

int32_t MemoryStream::seek(HostStream *stream, int32_t offset, int32_t whence) {
    MemoryStream *self = from(stream);
    int64_t target = 0;
    // With INT64_MAX as limit, a seek beyond the end succeeds and the next read there returns 0.
    if (!self->faults_.admitSeek(self->position_, static_cast<int64_t>(self->bytes_.size()), offset,
                                 whence, INT64_MAX, &target))
        return 0;
    self->position_ = target;
    return 1;
}

int32_t MemoryStream::tell(HostStream *stream) {
    MemoryStream *self = from(stream);
    ++self->faults_.tells;
    return static_cast<int32_t>(self->position_);
}

int32_t MemoryStream::end(HostStream *stream) {
    ++from(stream)->faults_.ends;
    return 1;
}

std::string readWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace zqhost
