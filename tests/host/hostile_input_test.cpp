// Documents a host must not trust: what the API does when memory is refused
// (by its cap or by the system), when the stream fails or the time budget
// runs out. Nothing is lost in silence: every refusal and every failure is
// an error of the document or of the sheet being read.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Host/api_internal.h"
#include "Host/asan_poison.h"
#include "support/harness.h"
#include "zqread/host.h"

namespace {

using zqhost::Document;
using zqhost::DocumentOptions;
using zqhost::ErrorKind;
using zqhost::StreamFaults;

zqhost::Reader reader() { return zqhost::Reader(zqtest::moduleTable()); }

std::string documentWithCorner(const std::string &corner) {
    return "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n"
           "View Start, Name:  S: ~A\nView End,\n"
           "Bottom right corner : " +
           corner + "\nHeaders and Footers End\n(F2) A1 1\n";
}

// Two sheets, the second view block well behind the first, and cell lines of
// both.
const std::string kTwoSheets =
    "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n"
    "View Start, Name:  First: ~A\nView Rows Visible: :1:3\nView Columns Visible: :A:B\n"
    "View End,\n"
    "View Start, Name:  Second: ~B\nView Rows Visible: :1:3\nView Columns Visible: :A:B\n"
    "View End,\n"
    "Bottom right corner : B3\nHeaders and Footers End\n"
    "(F2) A1 1\n(F2) B1 2\n(F2) A2 3\n(F2) B2 4\n"
    "(F2) B!A1 5\n(F2) B!B1 6\n";

size_t offsetOf(const std::string &text) {
    const size_t at = kTwoSheets.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return at;
}

// Every sheet's records, or the first error of its open or its pulls.
struct Outcome {
    std::vector<zqhost::Grid> grids;
    std::vector<std::string> failures;  // "" for a sheet read without error
};

Outcome readAll(Document &document) {
    Outcome out;
    for (size_t i = 0; i < document.sheets().size(); ++i) {
        auto sheet = document.openSheet(i);
        if (!sheet.ok()) {
            out.grids.emplace_back();
            out.failures.push_back(zqhost::errorKindName(sheet.error().kind));
            continue;
        }
        out.grids.push_back(sheet.value()->readGrid());
        const auto &errors = out.grids.back().errors;
        out.failures.push_back(errors.empty() ? "" : zqhost::errorKindName(errors[0].kind));
    }
    return out;
}

TEST(HostileInput, DefaultCapRefusesAGridTheDocumentCannotNeed) {
    EXPECT_EQ(DocumentOptions{}.maxMemory, int64_t{1} << 30);
    // The row table alone of a corner at row 70 million passes 1 GiB.
    auto document = reader().openBytes(documentWithCorner("AB70000000"), "corner");
    ASSERT_TRUE(document.ok()) << document.error().message;
    auto sheet = document.value()->openSheet(0);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error().kind, ErrorKind::OutOfMemory);
    EXPECT_NE(sheet.error().message.find("the limit of 1073741824 bytes"), std::string::npos)
        << sheet.error().message;
}

// Under every cap the sheets read exactly as without one, or say that
// memory ran out: a refusal the open absorbs (a row's format ids, which make
// format-only cells) is reported on the sheet as well.
TEST(HostileInput, EveryRefusalIsReportedOnItsSheet) {
    const std::string bytes = zqtest::fixture("cells_three_sheets.zqs");
    DocumentOptions unlimited;
    unlimited.maxMemory = 0;
    auto whole = reader().openBytes(bytes, "whole", unlimited);
    ASSERT_TRUE(whole.ok());
    const Outcome expected = readAll(*whole.value());
    for (const std::string &failure : expected.failures) ASSERT_EQ(failure, "");

    int partial = 0;
    for (int64_t cap = 1024; cap <= 64 * 1024; cap += 16) {
        DocumentOptions options;
        options.maxMemory = cap;
        auto document = reader().openBytes(bytes, "capped", options);
        if (!document.ok()) {
            ASSERT_EQ(document.error().kind, ErrorKind::OutOfMemory) << cap;
            continue;
        }
        const Outcome got = readAll(*document.value());
        ASSERT_EQ(got.grids.size(), expected.grids.size()) << cap;
        for (size_t i = 0; i < got.grids.size(); ++i) {
            SCOPED_TRACE("cap " + std::to_string(cap) + ", sheet " + std::to_string(i + 1));
            if (!got.failures[i].empty()) {
                EXPECT_EQ(got.failures[i], "out-of-memory");
                ++partial;
                continue;
            }
            const auto &want = expected.grids[i].cells;
            const auto &have = got.grids[i].cells;
            ASSERT_EQ(have.size(), want.size());
            for (const auto &entry : want) {
                const auto found = have.find(entry.first);
                ASSERT_NE(found, have.end())
                    << zqhost::cellAddress(entry.first.second, entry.first.first);
                EXPECT_EQ(found->second.text, entry.second.text);
            }
        }
    }
    EXPECT_GT(partial, 0);
}

// A read error during the document scan ends the document as unreadable,
// whatever the module made of the short read (here: one sheet instead of
// two); one during a sheet's read ends that sheet and every later one.
TEST(HostileInput, ReadErrorEndsTheDocumentWhereItHappened) {
    struct Case {
        const char *name;
        const char *failAt;  // the text whose first byte cannot be read
    } scanCases[] = {
        {"second view block", "View Start, Name:  Second"},
        {"grid corner", "Bottom right corner"},
        {"last cell line", "(F2) B!B1"},
    };
    for (const Case &c : scanCases) {
        SCOPED_TRACE(c.name);
        StreamFaults faults;
        faults.failReadAtByte = static_cast<int64_t>(offsetOf(c.failAt));
        auto document = zqhost::openBytesWithFaults(reader(), kTwoSheets, "two", {}, faults);
        ASSERT_FALSE(document.ok());
        EXPECT_EQ(document.error().kind, ErrorKind::Unreadable);
        EXPECT_EQ(document.error().message, "read error: Input/output error");
    }

    auto document = reader().openBytes(kTwoSheets, "two");
    ASSERT_TRUE(document.ok());
    ASSERT_EQ(document.value()->sheets().size(), 2u);
    zqhost::MemoryStream::from(zqhost::streamOf(*document.value()))->faults().failReadAtByte =
        static_cast<int64_t>(offsetOf("(F2) A2"));
    const Outcome got = readAll(*document.value());
    EXPECT_EQ(got.failures, (std::vector<std::string>{"unreadable", "unreadable"}));
    ASSERT_FALSE(got.grids[0].errors.empty());
    EXPECT_EQ(got.grids[0].errors[0].message,
              "read error in sheet \"First\": Input/output error");
    // The cells before the failed line were read; none after it.
    EXPECT_EQ(got.grids[0].text(1, 2), "2.00");
    EXPECT_EQ(got.grids[0].cell(2, 2), nullptr);
}

TEST(HostileInput, TimeBudgetEndsTheDocumentAsTimedOut) {
    EXPECT_EQ(DocumentOptions{}.timeoutSeconds, 0);
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);

    StreamFaults faults;
    faults.setDeadline(past);
    auto refused = zqhost::openBytesWithFaults(reader(), kTwoSheets, "two", {}, faults);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::TimedOut);
    EXPECT_STREQ(zqhost::errorKindName(refused.error().kind), "timed-out");

    // A generous budget changes nothing.
    DocumentOptions generous;
    generous.timeoutSeconds = 3600;
    auto document = reader().openBytes(kTwoSheets, "two", generous);
    ASSERT_TRUE(document.ok());
    Outcome got = readAll(*document.value());
    EXPECT_EQ(got.failures, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(got.grids[1].text(1, 2), "6.00");

    // Run out in the middle of the first sheet: it ends there, and so does
    // the document.
    document = reader().openBytes(kTwoSheets, "two", generous);
    ASSERT_TRUE(document.ok());
    auto sheet = document.value()->openSheet(0);
    ASSERT_TRUE(sheet.ok());
    ASSERT_TRUE(sheet.value()->next().isRecord());
    zqhost::detail::Access::of(*document.value()).faults()->setDeadline(past);
    zqhost::Pull pull = sheet.value()->next();
    ASSERT_TRUE(pull.isError());
    EXPECT_EQ(pull.error().kind, ErrorKind::TimedOut);
    EXPECT_EQ(pull.error().message,
              "timed out: reading it took longer than the limit of 3600 seconds");
    EXPECT_TRUE(sheet.value()->next().atEnd());
    sheet.value().reset();
    auto second = document.value()->openSheet(1);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, ErrorKind::TimedOut);
}

// Memory the system refuses is out of memory, not a damaged document. The
// address space is narrowed so that malloc itself says no to the grid.
TEST(HostileInput, SystemOutOfMemoryIsOutOfMemory) {
#ifdef ZQHOST_ASAN
    GTEST_SKIP() << "the sanitizer's allocator reserves its address space up front";
#else
    DocumentOptions uncapped;
    uncapped.maxMemory = 0;
    auto document = reader().openBytes(documentWithCorner("ZZ10000000"), "corner", uncapped);
    ASSERT_TRUE(document.ok()) << document.error().message;
    long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    ASSERT_GT(pages, 0);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    rlimit narrowed = before;
    narrowed.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (rlim_t{256} << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &narrowed), 0);
    auto sheet = document.value()->openSheet(0);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error().kind, ErrorKind::OutOfMemory) << sheet.error().message;
#endif
}

}  // namespace
