// Where a writer's bytes go: a descriptor (standard output, -o FILE, a file
// of the output folder, opened on the first byte) or a text (tests), through
// one buffer. A failed write is kept with the system's reason and ends the
// writing; the writer's caller asks afterwards.
#ifndef ZQDUMP_OUTPUT_H
#define ZQDUMP_OUTPUT_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zqdump {

// A file's identity (device and inode), to refuse writing over an input.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity &other) const {
        return device == other.device && inode == other.inode;
    }
};
// The identity of an existing file; false when there is none.
bool identityOf(const std::string &path, FileIdentity *identity);

class Output {
  public:
    // An open descriptor, not closed by the output; name is for messages.
    static std::unique_ptr<Output> toDescriptor(int descriptor, std::string name);
    // A file created (or truncated) when the first byte is written, so a
    // document that writes nothing leaves no file. Refused when it is one of
    // the inputs.
    static std::unique_ptr<Output> toFile(std::string path,
                                          const std::vector<FileIdentity> *inputs);
    // An anonymous temporary file, copied out later with copyTo.
    static std::unique_ptr<Output> toSpool();
    static std::unique_ptr<Output> toText(std::string *text);
    ~Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    void write(std::string_view bytes) {
        if (buffer_.size() + bytes.size() > kBufferSize) drain();
        if (bytes.size() >= kBufferSize) {
            send(bytes.data(), bytes.size());
            return;
        }
        buffer_.append(bytes.data(), bytes.size());
    }
    void put(char c) {
        if (buffer_.size() >= kBufferSize) drain();
        buffer_.push_back(c);
    }
    // Creates a file that is opened on the first byte now (for an empty one).
    bool ensureOpen();
    // Hands the buffered bytes on; false once a write has failed.
    bool flush();
    // Flushes and closes a file of its own; false once a write has failed.
    bool close();
    bool failed() const { return !failure_.empty(); }
    // "cannot write out/a.csv: No space left on device"
    const std::string &failure() const { return failure_; }
    const std::string &name() const { return name_; }
    bool wroteAnything() const { return written_ > 0 || !buffer_.empty(); }
    // A spool's bytes, written to another output.
    bool copyTo(Output *other);

    static constexpr size_t kBufferSize = 64 * 1024;

  private:
    Output() { buffer_.reserve(kBufferSize); }
    void drain() {
        send(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    void send(const char *data, size_t size);
    void fail(const std::string &why);

    std::string buffer_;
    int descriptor_ = -1;
    bool owned_ = false;
    std::string path_;  // a file still to be created
    const std::vector<FileIdentity> *inputs_ = nullptr;
    std::string *text_ = nullptr;
    std::string name_;
    std::string failure_;
    int64_t written_ = 0;
};

}  // namespace zqdump

#endif
