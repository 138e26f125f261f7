// The memory stream: a bounds check and a byte copy behind each read.
#include "memory_stream.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zqhost {

MemoryStream::MemoryStream(std::string bytes, int32_t streamTag) : bytes_(std::move(bytes)) {
    std::memset(&host_, 0, sizeof(host_));
    host_.hostObject = this;
    host_.streamTag = streamTag;
    host_.begin = &MemoryStream::begin;
    host_.read = &MemoryStream::read;
    host_.seek = &MemoryStream::seek;
    host_.tell = &MemoryStream::tell;
    host_.end = &MemoryStream::end;
}

MemoryStream *MemoryStream::from(HostStream *stream) {
    return static_cast<MemoryStream *>(stream->hostObject);
}

int32_t MemoryStream::begin(HostStream *stream) {
    MemoryStream *self = from(stream);
    ++self->faults_.begins;
    self->position_ = 0;
    return 1;
}

int32_t MemoryStream::read(HostStream *stream, void *buffer, uint32_t count) {
    MemoryStream *self = from(stream);
    ++self->faults_.reads;
    const int64_t size = static_cast<int64_t>(self->bytes_.size());
    if (self->position_ >= size || self->position_ < 0) return 0;
    int64_t n = count;
    if (n > size - self->position_) n = size - self->position_;
    const int64_t failAt = self->faults_.failReadAtByte;
    if (failAt >= 0 && failAt >= self->position_ && failAt < self->position_ + n) return 0;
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
    ++self->faults_.seeks;
    if (self->faults_.failSeekAtCall >= 0 && self->faults_.seeks == self->faults_.failSeekAtCall)
        return 0;
    int64_t base = 0;
    if (whence == 1)
        base = self->position_;
    else if (whence == 2)
        base = static_cast<int64_t>(self->bytes_.size());
    else if (whence != 0)
        return 0;
    const int64_t target = base + offset;
    if (target < 0) return 0;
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
