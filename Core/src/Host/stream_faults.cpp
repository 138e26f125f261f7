// The streams' counts, faults, time budget and long-line watch.
#include "stream_faults.h"

#include <cerrno>
#include <cstring>

namespace zqhost {

// Expiry is sticky: once timedOut_ is set, later looks return true whatever the clock says.
// Cancellation sets the same flag, so callers see it as a timeout.
bool StreamFaults::lookAtClock() {
    const bool cancelled = cancelled_ != nullptr && cancelled_->load(std::memory_order_relaxed);
    if (!timedOut_ && !cancelled &&
        (!hasDeadline_ || std::chrono::steady_clock::now() < deadline_)) {
        // With neither a deadline nor a cancel flag there is nothing to watch, hence the huge
        // count.
        readsToClock_ = hasDeadline_ || cancelled_ != nullptr ? kReadsPerClockLook : INT64_MAX;
        return false;
    }
    timedOut_ = true;
    readsToClock_ = 0;
    return true;
}

int64_t StreamFaults::admitRead(int64_t position, int64_t size, uint32_t count) {
    ++reads;
    if (outOfTime()) return 0;
    if (position >= size || position < 0) return 0;
    int64_t n = count;
    if (n > size - position) n = size - position;
    // A fault anywhere in the clipped range fails the whole read: 10 bytes from 100 with the fault
    // at 105 deliver none. The first ioError is kept.
    if (failReadAtByte >= 0 && failReadAtByte >= position && failReadAtByte < position + n) {
        if (ioError == 0) ioError = EIO;
        return 0;
    }
    return n;
}

bool StreamFaults::admitSeek(int64_t position, int64_t size, int32_t offset, int32_t whence,
                             int64_t limit, int64_t *target) {
    ++seeks;
    // seeks is already incremented, so the first call is number 1.
    if (failSeekAtCall >= 0 && seeks == failSeekAtCall) return false;
    int64_t base = 0;
    if (whence == 1)
        base = position;
    else if (whence == 2)
        base = size;
    else if (whence != 0)
        return false;
    *target = base + offset;
    // target is written even when refused; use it only on true.
    return *target >= 0 && *target <= limit;
}

void LongLines::see(int64_t at, const char *bytes, int64_t count) {
    if (at + count <= seenUpTo_) return;
    // A gap makes the line's length unknown; -1 keeps it uncounted until the next newline.
    if (at > seenUpTo_) lineLength_ = -1;
    // Bytes seen before are skipped: with 50 seen, a block at 40 starts at index 10.
    for (int64_t i = at < seenUpTo_ ? seenUpTo_ - at : 0; i < count;) {
        const void *found = std::memchr(bytes + i, '\n', static_cast<size_t>(count - i));
        const int64_t end = found != nullptr ? static_cast<const char *>(found) - bytes : count;
        if (lineLength_ >= 0) lineLength_ += end - i;
        // Kept across calls, so a '\r' ending one block is still discounted when '\n' opens the
        // next.
        if (end > i) lastByte_ = bytes[end - 1];
        if (found == nullptr) break;
        if (lineLength_ - (lastByte_ == '\r' ? 1 : 0) > kLongestWholeLine) ++count_;
        lineLength_ = 0;
        lastByte_ = 0;
        i = end + 1;
    }
    seenUpTo_ = at + count;
}

}  // namespace zqhost
