// A HostStream over bytes in memory, with fault injection for tests.
#ifndef ZQHOST_MEMORY_STREAM_H
#define ZQHOST_MEMORY_STREAM_H

#include <cstdint>
#include <memory>
#include <string>

#include "Host/stream_faults.h"
#include "Host/line_tap.h"
#include "Readers/zqread/zqread.h"

namespace zqhost {

class MemoryStream {
  public:
    explicit MemoryStream(std::string bytes, int32_t streamTag = 0);
    // Bytes that other streams read too (the contexts of one document).
    explicit MemoryStream(std::shared_ptr<const std::string> bytes, int32_t streamTag = 0);
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    HostStream *host() { return &host_; }
    static MemoryStream *from(HostStream *stream) {
        return static_cast<MemoryStream *>(stream->hostObject);
    }

    // The counts so far and the faults to inject; the reads in the current
    // window are counted first, and the next read looks at what was changed.
    StreamFaults &faults() {
        window_.close();
        return window_.faults;
    }
    // For the host layer's own pulls: the time budget and the failures,
    // with the window left open.
    ReadWindow &window() { return window_; }
    int ioError() const { return window_.faults.ioError; }
    bool timedOut() const { return window_.faults.timedOut(); }
    const std::string &bytes() const { return *bytes_; }
    const std::shared_ptr<const std::string> &sharedBytes() const { return bytes_; }
    int64_t position() const { return window_.position(); }
    int64_t longLines() const { return longLines_.count(); }
    LineTap &lineTap() { return tap_; }
    // Drops the end slot, as hosts without one do.
    void clearEndSlot() { host_.end = nullptr; }

  private:
    static int32_t begin(HostStream *stream);
    static int32_t read(HostStream *stream, void *buffer, uint32_t count);
    static int32_t seek(HostStream *stream, int32_t offset, int32_t whence);
    static int32_t tell(HostStream *stream);
    static int32_t end(HostStream *stream);
    int32_t readFully(char *buffer, uint32_t count);
    void openWindow() { window_.open(data_, 0, size_); }
    static int32_t copyHeld(const void *stream, int64_t from, int64_t to, char *out,
                            int32_t capacity);

    HostStream host_;  // first member: HostStream* converts back to MemoryStream*
    std::shared_ptr<const std::string> bytes_;
    const char *data_;
    int64_t size_;
    ReadWindow window_;
    LongLines longLines_;
    LineTap tap_{&MemoryStream::copyHeld, this};
};

std::string readWholeFile(const std::string &path);

}  // namespace zqhost

#endif
