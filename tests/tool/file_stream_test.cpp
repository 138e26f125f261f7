// The buffered file stream: the same answers as the memory stream for any
// sequence of calls and faults, one-byte reads served from the buffer, and
// the files it refuses to open.

// 64-bit file offsets also in the 32-bit build, so that sizes are seen whole.
#define _FILE_OFFSET_BITS 64

#include "Host/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "Host/memory_stream.h"
#include "support/tool_run.h"

namespace {

using zqhost::FileStream;
using zqhost::MemoryStream;

std::string patternBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

struct Faults {
    const char *name;
    int64_t failReadAtByte;
    int64_t failSeekAtCall;
};

class FileStreamAgrees : public ::testing::TestWithParam<Faults> {};

// Both streams get the same calls; every result and every byte delivered must
// agree, across buffer edges, seeks in every direction and reads past the end.
TEST_P(FileStreamAgrees, WithTheMemoryStream) {
    const std::string bytes = patternBytes(3 * FileStream::kBufferSize + 123);
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "data.bin", bytes);
    auto file = FileStream::open(dir / "data.bin");
    ASSERT_NE(file, nullptr);
    MemoryStream memory(bytes);
    for (zqhost::StreamFaults *faults : {&file->faults(), &memory.faults()}) {
        faults->failReadAtByte = GetParam().failReadAtByte;
        faults->failSeekAtCall = GetParam().failSeekAtCall;
    }
    HostStream *a = file->host();
    HostStream *b = memory.host();
    ASSERT_EQ(a->begin(a), b->begin(b));

    std::mt19937 random(20240611);
    const int64_t size = static_cast<int64_t>(bytes.size());
    std::string fromFile, fromMemory;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int what = static_cast<int>(random() % 10);
        if (what < 6) {
            // Mostly single bytes, as the line reader asks; now and then more
            // than a buffer.
            const uint32_t counts[] = {1, 1, 1, 7, 4096, 65535, 65536, 70000, 0};
            const uint32_t count = counts[random() % 9];
            fromFile.assign(count, '\0');
            fromMemory.assign(count, '\0');
            const int32_t n = a->read(a, fromFile.data(), count);
            ASSERT_EQ(n, b->read(b, fromMemory.data(), count));
            ASSERT_EQ(fromFile.substr(0, n > 0 ? n : 0), fromMemory.substr(0, n > 0 ? n : 0));
        } else if (what < 9) {
            const int32_t whence = static_cast<int32_t>(random() % 4);
            const int32_t offset = static_cast<int32_t>(
                static_cast<int64_t>(random() % (size + 200)) - (whence == 0 ? 0 : size / 2));
            ASSERT_EQ(a->seek(a, offset, whence), b->seek(b, offset, whence));
        } else {
            ASSERT_EQ(a->tell(a), b->tell(b));
        }
        ASSERT_EQ(file->position(), memory.position());
    }
    EXPECT_EQ(a->end(a), b->end(b));
    // A read told to fail looks like a device error, and only then.
    EXPECT_EQ(file->ioError(), memory.ioError());
    EXPECT_EQ(memory.ioError(), GetParam().failReadAtByte >= 0 ? EIO : 0);
    EXPECT_EQ(file->faults().reads, memory.faults().reads);
    EXPECT_EQ(file->faults().seeks, memory.faults().seeks);
}

INSTANTIATE_TEST_SUITE_P(Faults, FileStreamAgrees,
                         ::testing::Values(Faults{"none", -1, -1},
                                           Faults{"read_in_second_buffer", 65536 + 17, -1},
                                           Faults{"read_of_last_byte", 3 * 65536 + 122, -1},
                                           Faults{"third_seek", -1, 3}),
                         [](const ::testing::TestParamInfo<Faults> &param) {
                             return param.param.name;
                         });

TEST(FileStream, OneByteReadsAreServedFromTheBuffer) {
    const std::string bytes = patternBytes(5 * FileStream::kBufferSize / 2);
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "lines.bin", bytes);
    auto file = FileStream::open(dir / "lines.bin");
    ASSERT_NE(file, nullptr);
    HostStream *stream = file->host();
    stream->begin(stream);
    std::string read;
    char byte;
    while (stream->read(stream, &byte, 1) == 1) read += byte;
    EXPECT_EQ(read, bytes);
    EXPECT_LE(file->systemReads(), 3 + 1);  // three buffers; none after the end
    EXPECT_EQ(file->ioError(), 0);

    // A seek back inside the buffer costs nothing; tell is exact after it.
    const int64_t before = file->systemReads();
    ASSERT_EQ(stream->seek(stream, static_cast<int32_t>(bytes.size() - 10), 0), 1);
    ASSERT_EQ(stream->read(stream, &byte, 1), 1);
    EXPECT_EQ(byte, bytes[bytes.size() - 10]);
    EXPECT_EQ(stream->tell(stream), static_cast<int32_t>(bytes.size() - 9));
    EXPECT_EQ(file->systemReads(), before);
}

// A read system call that fails is kept as the stream's I/O error, apart
// from the end of the file, and the read delivers nothing.
TEST(FileStream, KeepsTheErrorOfAFailedReadApartFromTheEnd) {
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "data.bin", patternBytes(1000));
    const int descriptor = ::open((dir / "data.bin").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    auto file = FileStream::adopt(descriptor, dir / "data.bin");
    ASSERT_NE(file, nullptr);
    HostStream *stream = file->host();
    char byte = 0;
    ASSERT_EQ(stream->begin(stream), 1);
    EXPECT_EQ(stream->read(stream, &byte, 1), 0);
    EXPECT_EQ(file->ioError(), EBADF);

    auto readable = FileStream::open(dir / "data.bin");
    ASSERT_NE(readable, nullptr);
    stream = readable->host();
    ASSERT_EQ(stream->seek(stream, 1000, 0), 1);
    EXPECT_EQ(stream->read(stream, &byte, 1), 0);
    EXPECT_EQ(readable->ioError(), 0);
}

// Past its deadline a stream delivers nothing, as at the end of the data, and
// says it ran out of time rather than into an error.
TEST(FileStream, AStreamPastItsDeadlineEndsItsData) {
    const std::string bytes = patternBytes(3 * zqhost::StreamFaults::kReadsPerClockLook);
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "data.bin", bytes);
    auto file = FileStream::open(dir / "data.bin");
    ASSERT_NE(file, nullptr);
    MemoryStream memory(bytes);
    const auto now = std::chrono::steady_clock::now();
    for (auto *faults : {&file->faults(), &memory.faults()})
        faults->setDeadline(now + std::chrono::hours(1));
    for (HostStream *stream : {file->host(), memory.host()}) {
        ASSERT_EQ(stream->begin(stream), 1);
        char byte = 0;
        int64_t delivered = 0;
        while (stream->read(stream, &byte, 1) == 1) ++delivered;
        EXPECT_EQ(delivered, static_cast<int64_t>(bytes.size()));
    }
    for (auto *faults : {&file->faults(), &memory.faults()}) {
        EXPECT_FALSE(faults->timedOut());
        faults->setDeadline(now);
    }
    for (HostStream *stream : {file->host(), memory.host()}) {
        ASSERT_EQ(stream->seek(stream, 0, 0), 1);
        char buffer[16] = {};
        EXPECT_EQ(stream->read(stream, buffer, 1), 0);
        EXPECT_EQ(stream->read(stream, buffer, sizeof(buffer)), 0);
    }
    for (auto *faults : {&file->faults(), &memory.faults()}) EXPECT_TRUE(faults->timedOut());
    EXPECT_EQ(file->ioError(), 0);
    EXPECT_EQ(memory.ioError(), 0);
}

TEST(FileStream, RefusesWhatIsNotARegularFileOfThirtyTwoBitSize) {
    zqtest::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const std::string large = dir / "large.bin";
    {
        zqtest::writeFile(large, "");
        ASSERT_EQ(truncate(large.c_str(), (int64_t{1} << 31) + 1), 0);
    }
    struct Case {
        std::string path;
        std::string why;
    } cases[] = {
        {dir / "missing.zqs", "No such file or directory"},
        {dir.path(), "it is a directory"},
        {dir / "pipe", "it is not a regular file"},  // opening it must not wait for a writer
        {large, "it is larger than 2 GiB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_EQ(FileStream::open(c.path, &why), nullptr);
        EXPECT_EQ(why, c.why);
    }
}


// One-byte reads are served from a window over the bytes at hand; the
// counts are still every read's, and a fault set between two reads (through
// faults(), which ends the window) stops the very read it names, in both
// streams and across the file stream's buffers.
TEST(Streams, TheFastWindowKeepsCountsAndFaultsExact) {
    const std::string bytes = patternBytes(2 * FileStream::kBufferSize + 300);
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "data.bin", bytes);
    auto file = FileStream::open(dir / "data.bin");
    ASSERT_NE(file, nullptr);
    MemoryStream memory(bytes);
    struct Case {
        const char *name;
        int64_t readsFirst;  // one-byte reads before the fault is set
        int64_t faultAhead;  // the byte told to fail, that far ahead
    };
    const Case cases[] = {{"inside_the_first_buffer", 100, 7},
                          {"across_a_buffer_end", FileStream::kBufferSize - 3, 10},
                          {"at_the_next_byte", 1000, 0}};
    for (const Case &c : cases) {
        for (HostStream *stream : {file->host(), memory.host()}) {
            SCOPED_TRACE(std::string(c.name) + (stream == file->host() ? " file" : " memory"));
            zqhost::StreamFaults &faults =
                stream == file->host() ? file->faults() : memory.faults();
            faults.failReadAtByte = -1;
            ASSERT_EQ(stream->begin(stream), 1);
            const int64_t readsBefore = faults.reads;
            char byte = 0;
            for (int64_t i = 0; i < c.readsFirst; ++i) {
                ASSERT_EQ(stream->read(stream, &byte, 1), 1);
                ASSERT_EQ(byte, bytes[static_cast<size_t>(i)]);
            }
            zqhost::StreamFaults &now =
                stream == file->host() ? file->faults() : memory.faults();
            EXPECT_EQ(now.reads - readsBefore, c.readsFirst);
            now.failReadAtByte = c.readsFirst + c.faultAhead;
            for (int64_t i = 0; i < c.faultAhead; ++i) ASSERT_EQ(stream->read(stream, &byte, 1), 1);
            EXPECT_EQ(stream->read(stream, &byte, 1), 0);
            EXPECT_EQ(stream->tell(stream), c.readsFirst + c.faultAhead);
            // Sought back before it, the same byte fails again.
            ASSERT_EQ(stream->seek(stream, static_cast<int32_t>(c.readsFirst), 0), 1);
            for (int64_t i = 0; i < c.faultAhead; ++i) ASSERT_EQ(stream->read(stream, &byte, 1), 1);
            EXPECT_EQ(stream->read(stream, &byte, 1), 0);
            zqhost::StreamFaults &after =
                stream == file->host() ? file->faults() : memory.faults();
            EXPECT_EQ(after.reads - readsBefore, c.readsFirst + 2 * c.faultAhead + 2);
        }
    }
    EXPECT_EQ(file->ioError(), EIO);
    EXPECT_EQ(memory.ioError(), EIO);
}

}  // namespace
