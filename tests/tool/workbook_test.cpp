// zqdump -f xlsx against what a workbook and its library can hold: sheets
// within the descriptor limit and the memory cap (those beyond left out with
// one warning), and the library's own messages as warnings of the document,
// which -q silences.
#include <gtest/gtest.h>

#include <string>

#include "zqdump_run.h"

namespace {

using zqtest::contains;
using zqtest::zqdump;

#ifdef ZQCONVERT_HAVE_XLSX

std::string manySheets(int count) {
    std::string text = "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n";
    for (int i = 1; i <= count; ++i)
        text += "View Start, Name:  S" + std::to_string(i) + ": ~A\nView End,\n";
    return text + "Bottom right corner : B2\nHeaders and Footers End\n(') A1 x\n";
}

int countOf(const std::string &text, const std::string &part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The library keeps a temporary file open for every worksheet, and tables
// of its own: a workbook of 900 sheets took 132 MB under a 16 MiB cap, and
// with more sheets than descriptors it printed a line of its own for every
// sheet and wrote an empty file.
TEST(Workbook, SheetsStayWithinDescriptorsAndMemory) {
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "many.zqs", manySheets(900));
    zqtest::RunOptions few;
    few.cwd = dir.path();
    few.descriptorLimit = 200;
    const zqtest::RunResult descriptors = zqdump({"-f", "xlsx", "-o", "many.xlsx", "many.zqs"}, few);
    EXPECT_EQ(descriptors.exitCode, 0) << descriptors.err.substr(0, 2000);
    EXPECT_EQ(countOf(descriptors.err, "\n"), 2) << descriptors.err.substr(0, 2000);
    EXPECT_TRUE(contains(descriptors.err, "many.zqs: warning: the workbook holds the first "))
        << descriptors.err;
    EXPECT_TRUE(contains(descriptors.err, "descriptors are free (ulimit -n)")) << descriptors.err;
    EXPECT_EQ(zqtest::readFile(dir / "many.xlsx").substr(0, 2), "PK");

    zqtest::RunOptions here;
    here.cwd = dir.path();
    const zqtest::RunResult memory =
        zqdump({"-f", "xlsx", "--max-memory", "16M", "-o", "capped.xlsx", "many.zqs"}, here);
    EXPECT_EQ(memory.exitCode, 0) << memory.err.substr(0, 2000);
    EXPECT_TRUE(contains(memory.err, "many.zqs: warning: the workbook holds the first 9"))
        << memory.err;
    EXPECT_TRUE(contains(memory.err, "would pass the memory limit of 16777216 bytes")) << memory.err;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(memory.peakKilobytes, 48 * 1024);
#endif
    // With --strict the document fails for it, and leaves no file.
    const zqtest::RunResult strict = zqdump(
        {"--strict", "-f", "xlsx", "--max-memory", "16M", "--output-dir", "strict", "many.zqs"},
        here);
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "strict/many.xlsx")) << strict.err;
}

// A JPEG whose frame header stands behind a fill byte: the reader finds its
// size, the library does not and says so on stderr itself.
TEST(Workbook, TheLibrarysMessagesAreWarningsOfTheDocument) {
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "fill.jpg", std::string("\xFF\xD8\xFF\xFF\xC0\x00\x11\x08\x00\x10\x00\x10"
                                                    "\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xFF\xD9",
                                                    24));
    std::string document = zqtest::readFile(std::string(ZQ_FIXTURES) + "/xlsx_pictures.zqs");
    document.replace(document.find("xlsx_picture.png"), 16, "fill.jpg");
    zqtest::writeFile(dir / "fill.zqs", document);
    zqtest::RunOptions here;
    here.cwd = dir.path();
    const zqtest::RunResult run = zqdump({"-f", "xlsx", "-o", "fill.xlsx", "fill.zqs"}, here);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(contains(run.err, "\n[WARNING]") || run.err.rfind("[WARNING]", 0) == 0) << run.err;
    EXPECT_TRUE(contains(run.err, "fill.zqs: warning: the workbook library says: [WARNING]: "
                                  "worksheet image insertion: no size data found in"))
        << run.err;
    const zqtest::RunResult quiet = zqdump({"-q", "-f", "xlsx", "-o", "fill.xlsx", "fill.zqs"}, here);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}

#endif

}  // namespace
