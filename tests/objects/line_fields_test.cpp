// The scanf-like matcher of the object property lines: literal matching, white
// space, the skipping conversions, and numbers in single precision.
#include "Readers/zqread/objects/line_fields.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <vector>

namespace {

// Five fields are matched but only three are stored: the two %*d read their digits and drop them,
// so the targets fill in the order Hidden, Link, NoBorder. "Hidden:1, Locked:0, Print:1, Link:9"
// stores 1 and 9 and stops before NoBorder, which makes the count 2.
constexpr const char *kAttrs = "Hidden:%d, Locked:%*d, Print:%*d, Link:%d, NoBorder:%d";
// For " X = 0.5" %*s takes the word X, %*c takes the single character "=", and %f reads 0.5. The
// blanks in the format absorb white space between them, and the second half repeats this for Y.
constexpr const char *kCorner = "%*s %*c %f %*s %*c %f";

// The assigned member counts stored conversions only, so a line that matches in full gives 3, not
// 5.
struct AttrsCase {
    const char *name;
    const char *text;
    int32_t assigned;
    int32_t hidden, link, noBorder;  // what the targets hold, from -7 each
};

TEST(LineFields, AttributeLine) {
    const std::vector<AttrsCase> cases = {
        {"all fields", "Hidden:1, Locked:0, Print:1, Link:1, NoBorder:1", 3, 1, 1, 1},
        {"no blanks after the commas", "Hidden:0,Locked:5,Print:5,Link:2,NoBorder:3", 3, 0, 2, 3},
        {"runs of white space", "Hidden:  4,\t Locked: 0,   Print:0, Link: -2, NoBorder:+6", 3, 4,
         -2, 6},
        {"literals are case-sensitive", "hidden:1, Locked:0, Print:1, Link:1, NoBorder:1", 0, -7,
         -7, -7},
        {"leading blank before a literal", " Hidden:1, Locked:0, Print:1, Link:1, NoBorder:1", 0,
         -7, -7, -7},
        {"stops at a skipped field without digits", "Hidden:3, Locked:x, Print:1, Link:1", 1, 3, -7,
         -7},
        {"a sign alone is no number", "Hidden:-, Locked:0", 0, -7, -7, -7},
        {"ends early", "Hidden:1, Locked:0, Print:1, Link:9", 2, 1, 9, -7},
        {"empty text", "", 0, -7, -7, -7},
        {"digits run into letters", "Hidden:12ab, Locked:0", 1, 12, -7, -7},
        {"saturates beyond int32", "Hidden:99999999999, Locked:0, Print:0, Link:0, NoBorder:0", 3,
         INT32_MAX, 0, 0},
    };
    for (const AttrsCase &c : cases) {
        SCOPED_TRACE(c.name);
        // No case has -7 in its text, so a target that still holds -7 was never written.
        int32_t hidden = -7, link = -7, noBorder = -7;
        int32_t *const integers[] = {&hidden, &link, &noBorder};
        // The real targets are null with a count of 0, which fits a format without %f. The return
        // value must equal the number of integers filled.
        EXPECT_EQ(zq::scanFields(c.text, kAttrs, zq::FieldTargets{integers, 3, nullptr, 0}),
                  c.assigned);
        EXPECT_EQ(hidden, c.hidden);
        EXPECT_EQ(link, c.link);
        EXPECT_EQ(noBorder, c.noBorder);
    }
}

struct CornerCase {
    const char *name;
    const char *text;
    int32_t assigned;
    // An expected -7 means that the matcher stopped before this number and left the target alone.
    float x, y;  // from -7 each
};

TEST(LineFields, CornerOffsets) {
    const std::vector<CornerCase> cases = {
        {"spaced", " X = 0.5 Y = 0.25", 2, 0.5f, 0.25f},
        {"no blanks around the separators", " X=0.5 Y=0.25", 0, -7, -7},  // %*s takes X=0.5
        {"separator of two characters", " X == 1.5 Y = 2", 0, -7, -7},    // %*c takes one
        {"word, separator, number", " offset ~1.5 other ~2", 2, 1.5f, 2.0f},
        {"exponent and hexadecimal", " x = 1e-1 y = 0x1p-2", 2, 0.1f, 0.25f},
        {"signs", " x = -0.75 y = +3", 2, -0.75f, 3.0f},
        {"second number missing", " x = 4 y = ", 1, 4.0f, -7},
        {"no number", " x = y", 0, -7, -7},
        {"nothing", "", 0, -7, -7},
        {"infinity", " x = inf y = -infinity", 2, HUGE_VALF, -HUGE_VALF},
        {"beyond float range", " x = 1e300 y = -1e300", 2, HUGE_VALF, -HUGE_VALF},
        {"single precision", " x = 0.7 y = 0.1", 2, 0.7f, 0.1f},
    };
    for (const CornerCase &c : cases) {
        SCOPED_TRACE(c.name);
        float x = -7, y = -7;
        float *const reals[] = {&x, &y};
        EXPECT_EQ(zq::scanFields(c.text, kCorner, zq::FieldTargets{nullptr, 0, reals, 2}),
                  c.assigned);
        // The comparison is exact, with no tolerance: 0.7 must arrive as the float nearest to 0.7,
        // and infinities compare equal to HUGE_VALF of the same sign.
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// A process locale whose decimal point is a comma changes nothing.
TEST(LineFields, IgnoresTheProcessLocale) {
    // A null locale argument only asks for the current setting and changes nothing.
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that the query
    // returned.
    const std::string saved = previous != nullptr ? previous : "C";
    // Systems spell the same locale in two ways, so both are tried before the test is skipped.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    float x = -7, y = -7;
    float *const reals[] = {&x, &y};
    // The comma in "2,5" tells the two behaviours apart: reading with a point as the decimal mark
    // stops at the comma and gives 2, while the process locale would give 2.5.
    const int32_t assigned =
        zq::scanFields(" x = 0.5 y = 2,5", kCorner, zq::FieldTargets{nullptr, 0, reals, 2});
    // The locale is process-wide, so it is put back before the expectations and later tests run
    // under the old one.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(assigned, 2);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 2.0f);
}

}  // namespace
