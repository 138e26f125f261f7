// A buffered HostStream over a file: one-byte reads are served from the
// stream's own buffer, so the module's byte-at-a-time line reader costs a
// system call per buffer, not per byte. Same fault injection as MemoryStream.
#ifndef ZQHOST_FILE_STREAM_H
#define ZQHOST_FILE_STREAM_H

#include <cstdint>
#include <memory>
#include <string>

#include "Host/memory_stream.h"
#include "Host/stream_faults.h"
#include "Readers/zqread/zqread.h"

namespace zqhost {

class FileStream {
  public:
    // Opens a regular file for reading. On failure returns null and, when
    // error is given, a sentence saying why ("No such file or directory",
    // "it is a directory", ...) and, when systemError is given, the errno
    // that goes with it (EISDIR for a directory; 0 for a file that is not a
    // regular one or is too large). Files of 2 GiB or more are refused: the
    // stream's offsets are 32-bit.
    static std::unique_ptr<FileStream> open(const std::string &path, std::string *error = nullptr,
                                            int32_t streamTag = 0, int *systemError = nullptr);
    // Takes over an open descriptor (closed with the stream); same checks as open.
    static std::unique_ptr<FileStream> adopt(int descriptor, const std::string &path,
                                             std::string *error = nullptr, int32_t streamTag = 0,
                                             int *systemError = nullptr);
    // Another stream over the same file (a duplicate of the descriptor), or
    // null with error set.
    std::unique_ptr<FileStream> reopen(std::string *error = nullptr) const;
    ~FileStream();
    FileStream(const FileStream &) = delete;
    FileStream &operator=(const FileStream &) = delete;

    HostStream *host() { return &host_; }
    static FileStream *from(HostStream *stream);

    // As MemoryStream's.
    StreamFaults &faults() {
        window_.close();
        return window_.faults;
    }
    ReadWindow &window() { return window_; }
    bool timedOut() const { return window_.faults.timedOut(); }
    const std::string &path() const { return path_; }
    // For reads of its own that leave the stream's position and counts alone.
    int descriptor() const { return descriptor_; }
    int64_t size() const { return size_; }
    int64_t position() const { return window_.position(); }
    // Up to count bytes from offset at, without moving the stream or
    // counting their lines; the bytes read.
    int64_t peek(int64_t at, char *into, int64_t count) const;
    // Read system calls made so far.
    int64_t systemReads() const { return systemReads_; }
    // The errno of the first failed read, 0 when none failed: a read system
    // call's, or EIO for a read told to fail.
    int ioError() const { return window_.faults.ioError; }
    // Lines of the bytes read so far that the module's line buffer cuts.
    int64_t longLines() const { return longLines_.count(); }
    LineTap &lineTap() { return tap_; }

    static constexpr int64_t kBufferSize = 64 * 1024;

  private:
    FileStream(int descriptor, std::string path, int64_t size, int32_t streamTag);

    static int32_t begin(HostStream *stream);
    static int32_t read(HostStream *stream, void *buffer, uint32_t count);
    static int32_t seek(HostStream *stream, int32_t offset, int32_t whence);
    static int32_t tell(HostStream *stream);
    static int32_t end(HostStream *stream);
    static int32_t copyHeld(const void *stream, int64_t from, int64_t to, char *out,
                            int32_t capacity);

    // Before the window moves on: the bytes of the line being read that lie
    // in front of the new window, so that the line stays whole in memory.
    void carryLine(int64_t at);

    int64_t systemRead(int64_t at, char *into, int64_t count);
    int32_t readFully(char *buffer, uint32_t count);
    // The window over the buffer's bytes from the position, if it lies there.
    void openWindow() { window_.open(buffer_.get(), bufferStart_, bufferLength_); }

    HostStream host_;  // first member
    int descriptor_;
    std::string path_;
    int64_t size_;
    // The buffer holds bufferLength_ bytes of the file from bufferStart_ on;
    // the position may lie anywhere, a seek only moves it.
    std::unique_ptr<char[]> buffer_;
    int64_t bufferStart_ = 0;
    int64_t bufferLength_ = 0;
    int64_t systemReads_ = 0;
    ReadWindow window_;
    LongLines longLines_;
    LineTap tap_{&FileStream::copyHeld, this};
    // The carried bytes of the line: carryLength_ bytes from carryStart_ on.
    static constexpr int64_t kCarryBytes = 512;
    char carry_[kCarryBytes];
    int64_t carryStart_ = 0;
    int64_t carryLength_ = 0;
};

}  // namespace zqhost

#endif
