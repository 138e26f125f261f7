// The line reader's exact cursor and offset behaviour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Host/memory_stream.h"
#include "text/line_reader.h"

namespace {

// Checks zq::readLine, and the matching zq::lineOfConsumedBytes, on streams held in memory.
// readAll calls the reader until it returns 0 and keeps one Line per call, the final 0 included,
// so the start offsets of neighbours show how many bytes a call consumed. The table test compares
// these lists and rebuilds each line from its consumed bytes. The smaller tests look at the number
// of reads, at an unfinished last line and at a read that fails.
struct Line {
    int32_t result;
    std::string text;
    int32_t start;
};

std::vector<Line> readAll(const std::string &bytes, int32_t capacity, int maxLines = 10) {
    zqhost::MemoryStream stream(bytes);
    std::vector<Line> lines;
    // The filling shows a missing terminator, since the text is read up to the first zero byte.
    std::vector<char> buffer(static_cast<size_t>(capacity), 'x');
    for (int i = 0; i < maxLines; ++i) {
        int32_t start = -1;
        const int32_t result = zq::readLine(stream.host(), buffer.data(), &start, capacity);
        lines.push_back({result, result ? std::string(buffer.data()) : std::string(), start});
        if (result == 0) break;
    }
    return lines;
}

struct Case {
    const char *name;
    std::string bytes;
    int32_t capacity;
    std::vector<Line> expected;
};

TEST(LineReader, LinesOffsetsAndCuts) {
    // The lengths lie around the capacity of 200: one call takes at most 200 bytes and keeps at
    // most 198 as text. Of l250 the first call keeps the 198 c and loses X and Y; the second
    // starts at 200, keeps the 50 d and takes the LF at 250, so the next start is 251.
    const std::string l198(198, 'a'), l199 = std::string(198, 'b') + "Z";
    const std::string l250 = std::string(198, 'c') + "XY" + std::string(50, 'd');
    const std::vector<Case> cases = {
        {"crlf", "ABC\r\nD\n", 200, {{1, "ABC", 0}, {1, "D", 5}, {0, "", 7}}},
        {"lone lf", "\n", 200, {{1, "", 0}, {0, "", 1}}},
        {"cr cr lf keeps one cr", "\r\r\n", 200, {{1, "\r", 0}, {0, "", 3}}},
        {"lone cr ends nothing", "a\rb\n", 200, {{1, "a\rb", 0}, {0, "", 4}}},
        {"198 chars lf", l198 + "\nz\n", 200, {{1, l198, 0}, {1, "z", 199}, {0, "", 201}}},
        {"198 chars crlf", l198 + "\r\nz\n", 200, {{1, l198, 0}, {1, "z", 200}, {0, "", 202}}},
        {"199 chars lf loses its last", l199 + "\nz\n",
         200, {{1, std::string(198, 'b'), 0}, {1, "z", 200}, {0, "", 202}}},
        {"199 chars crlf leaves the lf", l199 + "\r\nz\n",
         200, {{1, std::string(198, 'b'), 0}, {1, "", 200}, {1, "z", 201}, {0, "", 203}}},
        {"250 chars in two pieces", l250 + "\n",
         200, {{1, std::string(198, 'c'), 0}, {1, std::string(50, 'd'), 200}, {0, "", 251}}},
        {"last line without lf", "ab\ncd", 200, {{1, "ab", 0}, {0, "", 3}}},
        {"empty stream", "", 200, {{0, "", 0}}},
        {"capacity 512", std::string(300, 'q') + "\n", 512, {{1, std::string(300, 'q'), 0}, {0, "", 301}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Line> got = readAll(c.bytes, c.capacity);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].result, c.expected[i].result);
            EXPECT_EQ(got[i].start, c.expected[i].start);
            if (got[i].result) {
                EXPECT_EQ(got[i].text, c.expected[i].text);
                // A host that holds the bytes the call consumed makes the same
                // line of them.
                ASSERT_LT(i + 1, got.size());
                // For "ABC\r\nD\n" the starts are 0 and 5, so the first call consumed 5 bytes, and
                // these must give "ABC" again.
                const int32_t count = got[i + 1].start - got[i].start;
                std::vector<char> out(static_cast<size_t>(c.capacity));
                const int32_t length = zq::lineOfConsumedBytes(c.bytes.data() + got[i].start,
                                                               count, out.data(), c.capacity);
                EXPECT_EQ(std::string(out.data(), static_cast<size_t>(length)), got[i].text);
                EXPECT_EQ(out[static_cast<size_t>(length)], '\0');
            }
        }
    }
}

TEST(LineReader, OneReadPerByteAndNoReadAhead) {
    zqhost::MemoryStream stream("hello\nworld\n");
    char buffer[200];
    int32_t start = 0;
    ASSERT_EQ(zq::readLine(stream.host(), buffer, &start, 200), 1);
    // Five letters and the LF make six reads; a seventh would have taken the w of the next line.
    EXPECT_EQ(stream.faults().reads, 6);
    EXPECT_EQ(stream.position(), 6);
}

TEST(LineReader, UnfinishedLastLineIsTerminatedInsideTheBuffer) {
    zqhost::MemoryStream stream("tail");
    char buffer[8];
    memset(buffer, 'x', sizeof(buffer));
    int32_t start = 0;
    // The result is 0 although text was read: the characters before the end of the stream are
    // still in the buffer.
    EXPECT_EQ(zq::readLine(stream.host(), buffer, &start, 8), 0);
    EXPECT_STREQ(buffer, "tail");

    // A line that fills the buffer exactly up to the end of the stream.
    zqhost::MemoryStream full("abcdefg");
    memset(buffer, 'x', sizeof(buffer));
    // Seven characters and the terminator use all eight bytes.
    EXPECT_EQ(zq::readLine(full.host(), buffer, &start, 8), 0);
    EXPECT_STREQ(buffer, "abcdefg");
}

TEST(LineReader, FailingReadEndsTheLine) {
    zqhost::MemoryStream stream("abc\ndef\n");
    // The first line's four bytes come through, so the failure falls into the second line, which
    // starts at offset 4.
    stream.faults().failReadAtByte = 5;
    char buffer[200];
    int32_t start = 0;
    EXPECT_EQ(zq::readLine(stream.host(), buffer, &start, 200), 1);
    EXPECT_EQ(zq::readLine(stream.host(), buffer, &start, 200), 0);
    EXPECT_EQ(start, 4);
}

}  // namespace
