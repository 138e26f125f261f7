// A HostStream over bytes in memory, with fault injection for tests.
#ifndef ZQHOST_MEMORY_STREAM_H
#define ZQHOST_MEMORY_STREAM_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Readers/zqread/zqread.h"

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

  private:
    bool lookAtClock();
    int64_t readsToClock_ = INT64_MAX;  // no deadline: never reaches 0
    std::chrono::steady_clock::time_point deadline_{};
    bool hasDeadline_ = false;
    bool timedOut_ = false;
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

class MemoryStream {
  public:
    explicit MemoryStream(std::string bytes, int32_t streamTag = 0);
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    HostStream *host() { return &host_; }
    static MemoryStream *from(HostStream *stream) {
        return static_cast<MemoryStream *>(stream->hostObject);
    }

    StreamFaults &faults() { return faults_; }
    int ioError() const { return faults_.ioError; }
    const std::string &bytes() const { return bytes_; }
    int64_t position() const { return position_; }
    int64_t longLines() const { return longLines_.count(); }
    // Drops the end slot, as hosts without one do.
    void clearEndSlot() { host_.end = nullptr; }

  private:
    static int32_t begin(HostStream *stream);
    static int32_t read(HostStream *stream, void *buffer, uint32_t count);
    static int32_t seek(HostStream *stream, int32_t offset, int32_t whence);
    static int32_t tell(HostStream *stream);
    static int32_t end(HostStream *stream);

    HostStream host_;  // first member: HostStream* converts back to MemoryStream*
    std::string bytes_;
    int64_t position_ = 0;
    StreamFaults faults_;
    LongLines longLines_;
};

std::string readWholeFile(const std::string &path);

}  // namespace zqhost

#endif
