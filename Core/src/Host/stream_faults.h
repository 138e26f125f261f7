// What the host layer's streams share beside their bytes: the counts of the
// calls made, the faults tests inject, the time budget, the watch for lines
// the module's line buffer cuts, and the fast window that keeps all of them
// off the path of the one-byte read.
#ifndef ZQHOST_STREAM_FAULTS_H
#define ZQHOST_STREAM_FAULTS_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace zqhost {

// Counters and faults shared by the host layer's streams.
struct StreamFaults {
    int64_t failReadAtByte = -1;  // a read that would deliver this byte fails (returns 0)
    int64_t failSeekAtCall = -1;  // the m-th seek (from 1) fails
    int64_t reads = 0, seeks = 0, tells = 0, begins = 0, ends = 0;  // calls made
    // The errno of the first read that failed, 0 while none did: EIO for a
    // read told to fail, as a device error gives, else the system's. A read
    // that returns 0 with this still 0 was at the end of the data.
    int ioError = 0;

    // A time budget: once the deadline has passed, every read delivers
    // nothing, as at the end of the data, so that the module winds down
    // through its usual paths. The clock is looked at once per
    // kReadsPerClockLook reads, which costs a one-byte read nothing.
    void setDeadline(std::chrono::steady_clock::time_point deadline) {
        deadline_ = deadline;
        hasDeadline_ = true;
        readsToClock_ = 1;
    }
    bool timedOut() const { return timedOut_; }
    std::optional<std::chrono::steady_clock::time_point> deadline() const {
        if (!hasDeadline_) return std::nullopt;
        return deadline_;
    }
    // A flag another thread may set to end the stream's data at the next
    // look at the clock, as a deadline that has passed would (a context
    // whose reading is no longer wanted). The clock is then looked at as
    // often as with a deadline.
    void watch(const std::atomic<bool> *cancelled) {
        cancelled_ = cancelled;
        if (readsToClock_ > kReadsPerClockLook) readsToClock_ = 1;
    }
    // Counts one read (or other piece of work) against the budget; true once
    // the deadline has passed.
    bool outOfTime() { return --readsToClock_ <= 0 && lookAtClock(); }
    // The same, looking at the clock now: for work much larger than a read.
    bool outOfTimeNow() { return lookAtClock(); }
    static constexpr int64_t kReadsPerClockLook = 1024;

    // Counts a read of count bytes at position of a stream of size bytes and
    // returns how many it delivers: 0 past the end, or when the byte told to
    // fail lies among them.
    int64_t admitRead(int64_t position, int64_t size, uint32_t count);
    // Counts a seek and computes its target from the start (whence 0), the
    // position (1) or the end (2). False for the seek told to fail, another
    // whence, or a target outside 0 to limit.
    bool admitSeek(int64_t position, int64_t size, int32_t offset, int32_t whence, int64_t limit,
                   int64_t *target);

    // Where a run of one-byte reads from position may go with no look at
    // anything but the bytes (those before dataEnd are at hand): up to the
    // byte told to fail, and short of the read that looks at the clock.
    int64_t windowEnd(int64_t position, int64_t dataEnd) const {
        int64_t end = dataEnd;
        if (failReadAtByte >= position && failReadAtByte < end) end = failReadAtByte;
        if (readsToClock_ - 1 < end - position) end = position + readsToClock_ - 1;
        return end;
    }
    // Counts the reads of such a run, each as admitRead would have.
    void countReads(int64_t served) {
        reads += served;
        readsToClock_ -= served;
    }

  private:
    bool lookAtClock();
    int64_t readsToClock_ = INT64_MAX;  // no deadline: never reaches 0
    std::chrono::steady_clock::time_point deadline_{};
    bool hasDeadline_ = false;
    bool timedOut_ = false;
    const std::atomic<bool> *cancelled_ = nullptr;
};

// A stream's position and its fast window. A one-byte read with next below
// fastEnd is the byte and nothing else: the window covers the bytes at hand
// (a file stream's buffer) up to the nearest of their end, the byte told to
// fail and the read that looks at the clock. The reads served in it are
// counted when it ends or whenever anything asks (settle); every other call
// takes the stream's full way, which opens the next window.
class ReadWindow {
  public:
    const char *next = nullptr;     // the byte at the position, while the window is open
    const char *fastEnd = nullptr;  // null with next while it is closed
    StreamFaults faults;

    int64_t position() const {
        return next != nullptr ? origin_ + (next - bytes_) : position_;
    }
    void settle() {
        if (next == nullptr) return;
        faults.countReads(next - counted_);
        counted_ = next;
    }
    // Counts and closes: the next read takes the full way.
    void close() {
        settle();
        position_ = position();
        next = fastEnd = nullptr;
    }
    void moveTo(int64_t target) {
        close();
        position_ = target;
    }
    // Opens the window at the position when it lies among the bytes at hand:
    // size bytes from bytes, the first of them at offset origin.
    void open(const char *bytes, int64_t origin, int64_t size) {
        close();
        if (position_ < origin || position_ >= origin + size) return;
        bytes_ = bytes;
        origin_ = origin;
        next = counted_ = bytes + (position_ - origin);
        fastEnd = next + fastReads(origin + size);
    }
    // A piece of work other than a read counted against the time budget
    // (StreamFaults::outOfTime), the window kept short of the next clock look.
    bool outOfTime() {
        settle();
        if (faults.outOfTime()) {
            close();
            return true;
        }
        if (next != nullptr) fastEnd = next + fastReads(position() + (fastEnd - next));
        return false;
    }

  private:
    // One-byte reads from the position that need no look at anything else,
    // with the bytes before dataEnd at hand.
    int64_t fastReads(int64_t dataEnd) const {
        const int64_t at = position();
        const int64_t end = faults.windowEnd(at, dataEnd);
        return end > at ? end - at : 0;
    }
    const char *bytes_ = nullptr;    // the bytes at hand while the window is open
    int64_t origin_ = 0;             // the offset of their first
    const char *counted_ = nullptr;  // the reads before it are counted
    int64_t position_ = 0;           // while the window is closed
};

// Counts the lines of a stream's bytes that the module's 200-byte line buffer
// cuts (more than 198 bytes before the line end, a CR before the LF not
// counted), so a host can say that a document's text was cut. The streams
// show it their bytes as they first pass; bytes seen again after a seek
// back are not counted twice.
class LongLines {
  public:
    static constexpr int64_t kLongestWholeLine = 198;
    void see(int64_t at, const char *bytes, int64_t count);
    int64_t count() const { return count_; }

  private:
    int64_t seenUpTo_ = 0;
    int64_t lineLength_ = 0;  // -1: bytes before it were never seen
    char lastByte_ = 0;
    int64_t count_ = 0;
};

}  // namespace zqhost

#endif
