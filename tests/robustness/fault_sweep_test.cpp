// Faults injected into a complete read of every fixture: each allocation the
// read makes refused in turn (once, and from then on), a stream read failing
// at each byte, a seek failing at each call. The read must end early or with
// less, and never crash, run on, or leave a block of the module behind.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/robustness_drive.h"
#include "support/robustness_fixtures.h"

namespace {

using zqrobust::Baseline;
using zqrobust::DriveResult;

class FaultSweep : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        bytes_ = zqtest::fixture(GetParam());
        baseline_ = zqrobust::readWithoutFaults(bytes_);
        ASSERT_EQ(baseline_.result.problem, "") << "the fixture fails without faults";
    }

    // A refused allocation can only take something away. A stream fault may
    // also hide a line that would have ended a list or failed the scan, so it
    // may give more; it must still end cleanly.
    void expectLess(const DriveResult &result) const {
        EXPECT_EQ(result.problem, "");
        EXPECT_LE(result.records, baseline_.result.records);
        EXPECT_LE(result.sheetCount, baseline_.result.sheetCount);
    }

    std::string bytes_;
    Baseline baseline_;
};

TEST_P(FaultSweep, EveryAllocationRefusedInTurn) {
    const std::vector<int64_t> refused = zqrobust::allocationsToRefuse(baseline_.requests);
    ASSERT_FALSE(refused.empty());
    for (bool fromThenOn : {false, true}) {
        for (int64_t n : refused) {
            SCOPED_TRACE("allocation " + std::to_string(n) + (fromThenOn ? " and later" : " only"));
            zqhost::Environment env;
            zqhost::MemoryStream stream(bytes_);
            env.failAllocation(n, fromThenOn);
            const DriveResult result = zqrobust::driveDocument(env, stream);
            expectLess(result);
            // The same read up to the n-th request, so the refusal did happen.
            EXPECT_GE(env.stats().failures, 1);
            if (HasFailure()) return;
        }
    }
}

TEST_P(FaultSweep, ReadFailingAtEveryByte) {
    for (int64_t k = 0; k <= static_cast<int64_t>(bytes_.size()); ++k) {
        SCOPED_TRACE("read failing at byte " + std::to_string(k));
        zqhost::Environment env;
        zqhost::MemoryStream stream(bytes_);
        stream.faults().failReadAtByte = k;
        EXPECT_EQ(zqrobust::driveDocument(env, stream).problem, "");
        if (HasFailure()) return;
    }
}

TEST_P(FaultSweep, SeekFailingAtEveryCall) {
    for (int64_t m = 1; m <= baseline_.seeks + 1; ++m) {
        SCOPED_TRACE("seek " + std::to_string(m) + " failing");
        zqhost::Environment env;
        zqhost::MemoryStream stream(bytes_);
        stream.faults().failSeekAtCall = m;
        EXPECT_EQ(zqrobust::driveDocument(env, stream).problem, "");
        if (HasFailure()) return;
    }
}

// Not a fault: every combination of what a host may choose, also the orders
// that are harder on the module (sheets last first, each read twice, object
// streams released only after their sheet is closed).
TEST_P(FaultSweep, EveryCombinationOfHostChoices) {
    for (uint32_t choices = 0; choices < 256; ++choices) {
        SCOPED_TRACE("host choices " + std::to_string(choices));
        zqhost::Environment env;
        zqhost::MemoryStream stream(bytes_);
        const DriveResult result = zqrobust::driveDocument(
            env, stream, zqrobust::optionsFromChoices(static_cast<uint8_t>(choices)));
        EXPECT_EQ(result.problem, "");
        EXPECT_EQ(result.sheetCount, baseline_.result.sheetCount);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FaultSweep, testing::ValuesIn(zqrobust::fixtureNames()),
                         zqrobust::FixtureCaseName());

}  // namespace
