// Labels and quoted strings that go on over the following lines: what is
// taken, where the stream is left for the next cell search, and what happens
// when memory, a read or the final seek fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/cells_format_context.h"

namespace {

using zqtest::FormatContext;

const std::string kNextCell = "(F2||) A2 5\n";

struct ContinuationCase {
    const char *name;
    std::string value;
    int32_t type;
    std::string rest;  // the lines behind the cell line
    std::string text;
    int64_t position;  // where the stream is left
};

const ContinuationCase kContinuations[] = {
    {"label takes the lines that begin with a blank, without it", "first", zq::FORMAT_TEXT,
     " second\n third\n" + kNextCell, "firstsecondthird", 15},
    {"label ends at a line without a blank", "first", zq::FORMAT_TEXT, kNextCell + " not mine\n",
     "first", 0},
    {"label continued by CR LF lines", "first", zq::FORMAT_TEXT, " second\r\n" + kNextCell,
     "firstsecond", 9},
    {"empty label takes its continuation", "", zq::FORMAT_TEXT, " more\n" + kNextCell, "more", 6},
    {"blank-only continuation adds nothing", "first", zq::FORMAT_TEXT, " \n" + kNextCell, "first",
     2},
    {"escapes in a continuation line", "a", zq::FORMAT_TEXT, " b^DBc^^\n" + kNextCell, "ab1c^", 9},
    {"quoted string closing two lines further", "\"first", zq::FORMAT_QUOTED,
     " second\n third\" ignored\n" + kNextCell, "firstsecondthird", 24},
    {"quoted string takes lines whatever they begin with", "\"first", zq::FORMAT_QUOTED,
     kNextCell + "Xend\"\n" + kNextCell, "firstF2||) A2 5end", 18},
    {"quoted string closed on its own line takes no more", "\"one\"", zq::FORMAT_QUOTED, " two\n",
     "one", 0},
    {"quoted string over an empty line", "\"first", zq::FORMAT_QUOTED, "\n end\"\n" + kNextCell,
     "firstend", 7},
    // A quote that opens a continuation line is passed over, and the
    // character behind it is still the line's mark.
    {"continuation line opened by a quote", "\"first", zq::FORMAT_QUOTED,
     "\" second\"\n" + kNextCell, "firstsecond", 10},
    {"quote and mark are both dropped", "\"first", zq::FORMAT_QUOTED,
     "\"second\"\n" + kNextCell, "firstecond", 9},
    {"label keeps a quote that opens a continuation line", "first", zq::FORMAT_TEXT,
     " \"x\"\n" + kNextCell, "first\"x\"", 5},
    // The end of the stream ends the string with what was gathered; the
    // stream goes back to where the failed read began.
    {"quoted string cut by the end of the stream", "\"first", zq::FORMAT_QUOTED, " second\n third",
     "firstsecond", 8},
    {"label at the end of the stream", "first", zq::FORMAT_TEXT, "", "first", 0},
};

TEST(Continuation, LinesTakenAndStreamPutBack) {
    for (const ContinuationCase &c : kContinuations) {
        SCOPED_TRACE(c.name);
        FormatContext context(c.rest);
        bool ok = false;
        EXPECT_EQ(context.format(c.value, c.type, 0, 2, &ok), c.text);
        EXPECT_TRUE(ok);
        EXPECT_EQ(context.stream.position(), c.position);
        EXPECT_EQ(context.extraBlocks(), 0);
    }
}

TEST(Continuation, CollectedTextGrowsBeyond512Bytes) {
    // 60 continuation lines of 100 characters each: 6005 characters in the
    // host block, none lost.
    std::string rest, expected = "start";
    for (int i = 0; i < 60; ++i) {
        const std::string piece(100, static_cast<char>('a' + i % 26));
        rest += " " + piece + "\n";
        expected += piece;
    }
    const int64_t taken = static_cast<int64_t>(rest.size());
    rest += kNextCell;
    for (int32_t type : {zq::FORMAT_TEXT, zq::FORMAT_QUOTED}) {
        SCOPED_TRACE(type);
        std::string withClose = rest;
        // A quoted string closes on its last continuation line.
        if (type == zq::FORMAT_QUOTED) withClose.insert(static_cast<size_t>(taken) - 1, "\"");
        FormatContext context(withClose);
        const std::string value = type == zq::FORMAT_QUOTED ? "\"start" : "start";
        EXPECT_EQ(context.format(value, type, 0), expected);
        EXPECT_EQ(context.stream.position(), taken + (type == zq::FORMAT_QUOTED ? 1 : 0));
        EXPECT_EQ(context.extraBlocks(), 0);
    }
}

TEST(Continuation, OverlongLineIsReadInPiecesOf512) {
    // A continuation line of 601 characters: the line reader hands over its
    // first 510 and drops the 511th; the rest is a line of its own, which
    // begins with no blank and so ends the label.
    std::string rest = " " + std::string(600, 'x') + "\n" + kNextCell;
    FormatContext context(rest);
    EXPECT_EQ(context.format("first", zq::FORMAT_TEXT), "first" + std::string(509, 'x'));
    EXPECT_EQ(context.stream.position(), 512);
}

TEST(Continuation, ValueOfTheWholeLineIsKept) {
    // A label fills the 200-byte line buffer: all 189 characters come out.
    const std::string value(189, 'v');
    FormatContext context;
    EXPECT_EQ(context.format(value, zq::FORMAT_TEXT), value);
}

// Fail every allocation request in turn: each run either gives the text or
// null, never leaks, and always leaves the stream on the next cell's line.
TEST(Continuation, AllocationFailuresLeaveTheStreamOnTheNextCell) {
    const std::string rest = " second\n third\n" + kNextCell;
    for (int32_t type : {zq::FORMAT_TEXT, zq::FORMAT_QUOTED}) {
        const std::string value = type == zq::FORMAT_QUOTED ? "\"first" : "first";
        const std::string lines =
            type == zq::FORMAT_QUOTED ? " second\n third\"\n" + kNextCell : rest;
        for (int64_t failAt = 1;; ++failAt) {
            SCOPED_TRACE("type " + std::to_string(type) + ", failing request " +
                         std::to_string(failAt));
            FormatContext context(lines);
            const int64_t before = context.env.stats().calls;
            context.env.failAllocation(before + failAt);
            bool ok = false;
            const std::string text = context.format(value, type, 0, 2, &ok);
            EXPECT_EQ(context.stream.position(),
                      static_cast<int64_t>(lines.size() - kNextCell.size()));
            EXPECT_EQ(context.extraBlocks(), 0);
            if (ok) {
                EXPECT_EQ(text, "firstsecondthird");
                EXPECT_EQ(context.env.stats().failures, 0);
                break;
            }
            EXPECT_EQ(context.env.stats().failures, 1);
            ASSERT_LT(failAt, 10);
        }
    }
}

TEST(Continuation, FailedSeekGivesNoText) {
    FormatContext context(" second\n" + kNextCell);
    context.stream.faults().failSeekAtCall = 1;
    bool ok = true;
    context.format("first", zq::FORMAT_TEXT, 0, 2, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(context.extraBlocks(), 0);
}

TEST(Continuation, FailedReadEndsTheStringAndPutsTheStreamBack) {
    // The read of byte 10 (inside " third") fails: the string ends with what
    // was gathered and the stream goes back to the start of that line.
    FormatContext context(" second\n third\"\n" + kNextCell);
    context.stream.faults().failReadAtByte = 10;
    bool ok = false;
    EXPECT_EQ(context.format("\"first", zq::FORMAT_QUOTED, 0, 2, &ok), "firstsecond");
    EXPECT_TRUE(ok);
    EXPECT_EQ(context.stream.position(), 8);
    EXPECT_EQ(context.extraBlocks(), 0);
}

}  // namespace
