// zqdump -f plain: each sheet's name, then a line per row with its cells
// tab-separated in column order, line ends and tabs inside cells flattened to
// blanks, and nothing else, so that line n after a name is row n.
#include <gtest/gtest.h>

#include <string>

#include "zqdump_run.h"

namespace {

using zqtest::zqdump;

TEST(Plain, ALinePerRowAndAFieldPerColumn) {
    const zqtest::RunResult run = zqdump({"-q", "-f", "plain", "tool_plain.zqs"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Index\n"
              "two lines\ttab inside\tcr lf and cr alone\n"  // LF, tab, CR LF, lone CR
              "first\t\tthird\n"                             // an empty column keeps its place
              "\n"                                           // an empty row keeps its line
              "after a gap\tbell\\x07\n"                     // a control character shown
              "Second\n"
              "other sheet\n"
              "\tsecond row\n");
}

TEST(Plain, TitleRowsComeFirstAsInEveryFormat) {
    // Line n is row n of sheet order, the numbering every output uses.
    const zqtest::RunResult plain = zqdump({"-q", "-f", "plain", "sheet_titles_first.zqs"});
    const zqtest::RunResult csv = zqdump({"-q", "-f", "csv", "sheet_titles_first.zqs"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // The fixture's texts hold no comma, quote or tab, so the CSV's fields
    // are the cells; plain text leaves out the empty fields at a line's end.
    std::string expected = "Ledger\n";
    size_t start = 0;
    for (size_t end; (end = csv.out.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = csv.out.substr(start, end - start);
        for (char &c : line) c = c == ',' ? '\t' : c;
        while (!line.empty() && line.back() == '\t') line.pop_back();
        expected += line + "\n";
    }
    EXPECT_EQ(plain.out, expected);
}

TEST(Plain, OneFilePerDocumentInAFolder) {
    zqtest::TempDir dir;
    const zqtest::RunResult run =
        zqdump({"-q", "-f", "plain", "--output-dir", dir.path(), "tool_plain.zqs", "tool_basic.zqs"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(zqtest::readFile(dir / "tool_plain.txt").substr(0, 6), "Index\n");
    EXPECT_FALSE(zqtest::readFile(dir / "tool_basic.txt").empty());
}

}  // namespace
