// The writers library's own small parts that the command lines around it
// share: the size forms, the format names, the progress and summary lines,
// the layout of numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <chrono>
#include <string>
#include <thread>

#include "text_utils.h"
#include "support/tool_run.h"
#include "zqread/convert.h"

namespace {

TEST(ConvertApi, SizesInEveryFormTheHelpNames) {
    struct Case {
        const char *text;
        bool ok;
        int64_t bytes;
    };
    const Case cases[] = {
        {"100000", true, 100000},
        {"512k", true, 512 << 10},
        {"64M", true, int64_t{64} << 20},
        {"64MB", true, int64_t{64} << 20},
        {"64mib", true, int64_t{64} << 20},
        {"1.5G", true, int64_t{3} << 29},
        {".5K", true, 512},
        {"2T", true, int64_t{2} << 40},
        {"10B", true, 10},
        {"0", true, 0},
        {"", false, 0},
        {"lots", false, 0},
        {"-1M", false, 0},
        {"64X", false, 0},
        {"64MBB", false, 0},
        {"1e30", false, 0},
        {" 64M", false, 0},
    };
    for (const Case &c : cases) {
        int64_t bytes = -7;
        EXPECT_EQ(zqconvert::parseSize(c.text, &bytes), c.ok) << c.text;
        EXPECT_EQ(bytes, c.ok ? c.bytes : -7) << c.text;
    }
}

TEST(ConvertApi, FormatNamesMapBothWays) {
    for (const auto &[name, format] : zqconvert::formatNames()) {
        ASSERT_TRUE(zqconvert::formatNamed(name).has_value()) << name;
        EXPECT_EQ(*zqconvert::formatNamed(name), format) << name;
        // Both text formats write .txt files.
        EXPECT_EQ(std::string(".") + (name == "text" || name == "plain" ? "txt" : name),
                  zqconvert::extensionOf(format));
    }
    EXPECT_FALSE(zqconvert::formatNamed("pdf").has_value());
    EXPECT_EQ(zqconvert::formatNames().front().first, "text");
}

TEST(ConvertApi, ProgressAndSummaryLines) {
    zqconvert::ProgressState state;
    state.done = 3;
    state.total = 12;
    state.failed = 1;
    state.bytes = 1500000;
    state.totalBytes = 6000000;
    state.elapsedSeconds = 2;
    EXPECT_EQ(zqconvert::progressLine(state),
              "[#######.......................] 3/12 documents, 1 failed, 1.5/6.0 MB, 0.8 MB/s, "
              "0:02, 0:06 left");
    state = {};
    state.total = 4;
    EXPECT_EQ(zqconvert::progressLine(state), "[..............................] 0/4 documents, 0:00");
    EXPECT_EQ(zqconvert::summaryLine(1, 0), "1 document read, 0 failed");
    EXPECT_EQ(zqconvert::summaryLine(5, 2), "3 documents read, 2 failed");
}

// Standard input is copied to a file a piece at a time, and no further than
// the most a document can have.
TEST(ConvertApi, StandardInputSpoolStopsAtItsLimit) {
    for (const size_t size : {size_t{0}, size_t{70000}, size_t{300000}}) {
        SCOPED_TRACE(size);
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const std::string bytes(size, 'z');
        if (fork() == 0) {
            close(pipeEnds[0]);
            (void)!write(pipeEnds[1], bytes.data(), bytes.size());
            _exit(0);
        }
        close(pipeEnds[1]);
        std::string error;
        const int spool = zqconvert::spoolStandardInput(pipeEnds[0], &error, 100000);
        close(pipeEnds[0]);
        if (size > 100000) {
            EXPECT_EQ(spool, -1);
            EXPECT_EQ(error, "it holds more than 100000 bytes, the most a document can have; the "
                             "rest was not read");
            continue;
        }
        ASSERT_GE(spool, 0) << error;
        struct stat status;
        ASSERT_EQ(fstat(spool, &status), 0);
        EXPECT_EQ(static_cast<size_t>(status.st_size), size);
        close(spool);
    }
}

#ifdef ZQCONVERT_HAVE_XLSX
// The module's table with a pause in every sheet open: a document takes as
// long to read as it has sheets, on any machine.
ZqOpenSheetFn moduleOpenSheet = nullptr;
ZqSheetContext *slowOpenSheet(ZqDocumentContext *document, ZqHostWord cookie, int32_t viewOffset,
                              ZqHostSheetCallback callback, int32_t openFlags) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return moduleOpenSheet(document, cookie, viewOffset, callback, openFlags);
}

// A workbook reads its document twice (a first read finds the cells that
// come out of row order); both reads share the one budget of the document.
// Eight sheets take some 0.5 s a read: either read fits into 0.8 s, both do
// not.
TEST(ConvertApi, AWorkbookHasOneTimeBudgetForBothReads) {
    SSReaderInterface table{};
    zqGetSSReaderInterface(&table);
    moduleOpenSheet = table.openSheet;
    table.openSheet = &slowOpenSheet;
    const zqhost::Reader reader(table);

    std::string document = "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n";
    for (int i = 0; i < 8; ++i)
        document += "View Start, Name:  S" + std::to_string(i) + ": ~A\nView End,\n";
    document += "Bottom right corner : B2\nHeaders and Footers End\n(F2) A1 1\n";
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "slow.zqs", document);
    zqconvert::RunSettings settings;
    settings.format = zqconvert::Format::Xlsx;
    settings.outputDir = dir.path();
    for (const double budget : {0.0, 0.8}) {
        SCOPED_TRACE(budget);
        settings.timeoutSeconds = budget;
        const zqconvert::DocumentResult result =
            zqconvert::runDocument(reader, {dir / "slow.zqs", ""}, "slow", settings, nullptr);
        if (budget == 0) {
            EXPECT_FALSE(result.failed) << (result.errors.empty() ? "" : result.errors[0]);
            continue;
        }
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.errorKind, "timed-out");
        ASSERT_FALSE(result.errors.empty());
        EXPECT_EQ(result.errors[0], "timed out: reading it took longer than the limit of 0.8 seconds");
    }
}
#endif

}  // namespace


// The writers' shortest numbers are laid out as std::to_chars lays them out
// (the WebAssembly build has no floating-point to_chars, so they are made
// another way): a table of the layouts' edges, then random doubles of every
// magnitude and decimals of few digits.
TEST(ConvertApi, ShortestNumbersAsToChars) {
    const auto toChars = [](double value) {
        char text[64];
        const auto end = std::to_chars(text, text + sizeof(text), value);
        return std::string(text, end.ptr);
    };
    for (double value : {0.0, -0.0, 1e15, 1e16, 12345678901234568.0, 0.0001, 0.001, 1e-5, 123.456,
                         5e-324, 1.7976931348623157e308, 100.0, 1e21, 0.1, 2.5, -1.2345e-7})
        EXPECT_EQ(zqconvert::shortestNumber(value), toChars(value)) << toChars(value);
    std::mt19937_64 random(7);
    std::uniform_int_distribution<uint64_t> bits;
    std::uniform_int_distribution<int> power(-30, 30);
    std::uniform_int_distribution<int64_t> mantissa(0, 99999999);
    int wrong = 0;
    for (int i = 0; i < 100000 && wrong < 5; ++i) {
        const uint64_t pattern = bits(random);
        double values[2];
        std::memcpy(&values[0], &pattern, sizeof(double));
        values[1] = static_cast<double>(mantissa(random)) * std::pow(10.0, power(random));
        for (double value : values) {
            if (!std::isfinite(value)) continue;
            const std::string want = toChars(value);
            if (zqconvert::shortestNumber(value) != want) {
                ADD_FAILURE() << want << " written as " << zqconvert::shortestNumber(value);
                ++wrong;
            }
        }
    }
}
