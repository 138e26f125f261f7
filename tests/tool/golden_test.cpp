// zqdump's output of each format for the tool fixtures, compared byte for
// byte with the checked outputs in golden/. With ZQ_UPDATE_GOLDEN set the
// outputs are written there instead (and must then be checked by hand).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace {

// The fixture name is relative to ZQ_FIXTURES and the golden name to ZQ_GOLDEN. The arguments go
// between the options common to all cases and the fixture, which comes last.
struct GoldenCase {
    const char *name;
    const char *fixture;
    std::vector<std::string> arguments;
    const char *golden;
};

std::string firstDifference(const std::string &expected, const std::string &actual) {
    size_t line = 1, start = 0;
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (expected[i] != actual[i]) {
            // On a last line without a newline, find gives npos; the length npos - start is then
            // still huge, and substr cuts it at the end of the string.
            const size_t endExpected = expected.find('\n', start);
            const size_t endActual = actual.find('\n', start);
            return "line " + std::to_string(line) +
                   "\n  expected: " + expected.substr(start, endExpected - start) +
                   "\n  actual:   " + actual.substr(start, endActual - start);
        }
        if (expected[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    return "the outputs differ in length (" + std::to_string(expected.size()) + " against " +
           std::to_string(actual.size()) + " bytes) from line " + std::to_string(line);
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, OutputMatches) {
    const GoldenCase &c = GetParam();
    std::vector<std::string> argv = {ZQDUMP_PROGRAM, "--library", ZQ_LIBRARY_FILE, "-q"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    argv.push_back(c.fixture);
    zqtest::RunOptions options;
    options.cwd = ZQ_FIXTURES;
    const zqtest::RunResult run = zqtest::runProgram(argv, options);
    // Fatal, and ahead of the update branch, so that a failed run never overwrites a golden file.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string path = std::string(ZQ_GOLDEN) + "/" + c.golden;
    // Being set is enough, even to an empty value. The skip leaves the test here, so fresh output
    // is not compared with itself and counted as a pass.
    if (std::getenv("ZQ_UPDATE_GOLDEN") != nullptr) {
        zqtest::writeFile(path, run.out);
        GTEST_SKIP() << "wrote " << path;
    }
    const std::string expected = zqtest::readFile(path);
    // An empty golden file fails too, so a case cannot expect empty output.
    ASSERT_FALSE(expected.empty()) << "no golden output " << path;
    if (run.out != expected)
        ADD_FAILURE() << c.golden << ": " << firstDifference(expected, run.out);
}

// The name field becomes the end of the test's name, as in
// Formats/Golden.OutputMatches/basic_text, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, Golden,
    ::testing::Values(
        GoldenCase{"basic_text", "tool_basic.zqs", {}, "tool_basic.txt"},
        GoldenCase{"basic_jsonl", "tool_basic.zqs", {"--format", "jsonl"}, "tool_basic.jsonl"},
        GoldenCase{"basic_csv", "tool_basic.zqs", {"--format", "csv"}, "tool_basic.csv"},
        GoldenCase{"basic_html", "tool_basic.zqs", {"--format", "html"}, "tool_basic.html"},
        GoldenCase{"two_sheets_text", "tool_two_sheets.zqs", {}, "tool_two_sheets.txt"},
        GoldenCase{
            "two_sheets_jsonl", "tool_two_sheets.zqs", {"-f", "jsonl"}, "tool_two_sheets.jsonl"},
        GoldenCase{"two_sheets_csv_of_one_sheet",
                   "tool_two_sheets.zqs",
                   {"-f", "csv", "--sheet", "Prices"},
                   "tool_two_sheets.Prices.csv"},
        GoldenCase{
            "two_sheets_html", "tool_two_sheets.zqs", {"-f", "html"}, "tool_two_sheets.html"},
        GoldenCase{"two_sheets_list", "tool_two_sheets.zqs", {"--list"}, "tool_two_sheets.list"},
        GoldenCase{"strings_text", "tool_strings.zqs", {}, "tool_strings.txt"},
        GoldenCase{"strings_jsonl", "tool_strings.zqs", {"-f", "jsonl"}, "tool_strings.jsonl"},
        GoldenCase{"strings_csv", "tool_strings.zqs", {"-f", "csv"}, "tool_strings.csv"},
        GoldenCase{"strings_html", "tool_strings.zqs", {"-f", "html"}, "tool_strings.html"}),
    [](const ::testing::TestParamInfo<GoldenCase> &param) { return param.param.name; });

}  // namespace
