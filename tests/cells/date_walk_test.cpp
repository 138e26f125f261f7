// The date split's walk, which finds the year from the mean year length,
// against the walk that subtracts one year at a time, for every extra leap
// year that the split can hand it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Readers/zqread/cells/value_text.h"

namespace {

const int kMonthDays[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// The year walk a year at a time. Serials are asked in increasing order, so
// the walk goes on from the year where the previous serial stopped instead of
// from 1900 each time: the same years are subtracted in the same order.
class YearByYearWalk {
  public:
    explicit YearByYearWalk(int64_t extraLeapYear) : extra_(extraLeapYear) {}

    bool leap(int64_t offset) const {
        return (offset % 4 == 0 && offset % 100 != 0) || offset % 400 == 0 || offset == extra_;
    }

    void walk(int64_t serial, int16_t *year, int16_t *month, int16_t *day) {
        while (serial - before_ > (leap(offset_) ? 366 : 365)) {
            before_ += leap(offset_) ? 366 : 365;
            ++offset_;
        }
        int64_t rest = serial - before_;
        int m = 1;
        while (m < 12 && rest > kMonthDays[leap(offset_) ? 1 : 0][m])
            rest -= kMonthDays[leap(offset_) ? 1 : 0][m++];
        *year = static_cast<int16_t>(static_cast<uint16_t>(offset_ + 1900));
        *month = static_cast<int16_t>(m);
        *day = static_cast<int16_t>(rest);
    }

    // Days of the years in front of offset.
    int64_t daysBefore(int64_t offset) const {
        int64_t days = 0;
        for (int64_t y = 0; y < offset; ++y) days += leap(y) ? 366 : 365;
        return days;
    }

  private:
    int64_t extra_;
    int64_t offset_ = 0;
    int64_t before_ = 0;
};

// The extra leap years of the split's second walk: none, 100 for the year
// 2000, and 2^(year / 2000 - 1) * 1000 + 100 kept to 16 bits for the other
// multiples of 2000 up to 32000 (some come out negative, 16484 is a leap year
// by the rule anyway, and from 28000 on it is 100 again).
std::vector<int32_t> extraLeapYears() {
    std::vector<int32_t> extras = {-1, 100};
    for (int32_t exponent = 1; exponent <= 15; ++exponent) {
        const int64_t extra = (int64_t{1} << exponent) * 1000 + 100;
        extras.push_back(static_cast<int16_t>(static_cast<uint16_t>(extra)));
    }
    return extras;
}

// Offset 30868 is the year 32768, where the 16-bit year wraps.
constexpr int64_t kWrapOffset = 32768 - 1900;

TEST(DateWalk, AgreesWithTheYearByYearWalk) {
    for (int32_t extra : extraLeapYears()) {
        SCOPED_TRACE("extra leap year " + std::to_string(extra));
        YearByYearWalk reference(extra);
        // Every serial around the extra leap year and around the wrap.
        const int64_t extraStart = extra >= 0 ? reference.daysBefore(extra) : -1;
        const int64_t wrapStart = reference.daysBefore(kWrapOffset);
        auto near = [](int64_t serial, int64_t mark) {
            return mark >= 0 && serial >= mark - 800 && serial <= mark + 800;
        };
        int mismatches = 0;
        int64_t serial = 1;
        while (serial <= INT32_MAX) {
            int16_t y = 0, m = 0, d = 0, wantY = 0, wantM = 0, wantD = 0;
            zq::walkSerial(static_cast<int32_t>(serial), extra, &y, &m, &d);
            reference.walk(serial, &wantY, &wantM, &wantD);
            if ((y != wantY || m != wantM || d != wantD) && ++mismatches <= 5) {
                ADD_FAILURE() << "serial " << serial << " gives " << y << "-" << m << "-" << d
                              << ", want " << wantY << "-" << wantM << "-" << wantD;
            }
            // Every serial of the first 800 years, then fewer and fewer,
            // but every one near the marks; the last serial is INT32_MAX.
            int64_t step = serial < 292200     ? 1
                           : serial < 1500000  ? 7
                           : serial < 12000000 ? 97
                                               : 999983;
            if (near(serial + 1, extraStart) || near(serial + 1, wrapStart)) step = 1;
            if (serial < INT32_MAX && serial + step > INT32_MAX) step = INT32_MAX - serial;
            serial += step;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(DateWalk, SerialsUpToOneStayInTheFirstYear) {
    struct Case {
        int32_t serial;
        int16_t month, day;
    };
    // 0 has no month or day; a negative serial is taken as a day of January.
    const Case cases[] = {{0, 0, 0}, {-1, 1, -1}, {-400, 1, -400}, {1, 1, 1}, {366, 12, 31}};
    for (int32_t extra : {-1, 100}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.serial) + " extra " + std::to_string(extra));
            int16_t y = 0, m = 0, d = 0;
            zq::walkSerial(c.serial, extra, &y, &m, &d);
            EXPECT_EQ(y, 1900);
            EXPECT_EQ(m, c.month);
            EXPECT_EQ(d, c.day);
        }
    }
}

}  // namespace
