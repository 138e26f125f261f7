// zqdump --status and --skip-done: a line per document in batch order with
// what it read and wrote, every line valid against the status schema, and a
// batch resumed from its own status file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "zqdump_run.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using zqtest::contains;
using zqtest::zqdump;

// Each line must be JSON by itself: json::parse throws on a broken or blank one, which fails the
// test. A newline at the very end adds no element, and empty text gives an empty vector.
std::vector<json> lines(const std::string &text) {
    std::vector<json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
}

// Every status file a test writes goes through the schema.
void expectValid(const std::vector<std::string> &files) {
    // The validator takes the schema first and then the files. Its output is attached to the
    // check, since the exit code alone would not tell which line broke the schema.
    std::vector<std::string> argv = {"/usr/bin/python3", ZQ_JSONL_VALIDATOR, ZQ_STATUS_SCHEMA};
    argv.insert(argv.end(), files.begin(), files.end());
    const zqtest::RunResult check = zqtest::runProgram(argv);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

// The checks below go by position, so the order here is part of the test: 0, 1 and 3 are read
// without failing, while 2, 4 and 5 fail, each with its own error kind.
const std::vector<std::string> kBatch = {"tool_basic.zqs", "tool_two_sheets.zqs",
                                         "tool_not_a_document.zqs", "objects_linked.zqs",
                                         "tool_cut_short.zqs", "tool_cell_outside_grid.zqs"};

TEST(Status, ALinePerDocumentInBatchOrder) {
    zqtest::TempDir dir;
    // With four jobs a later document may finish before an earlier one, yet the lines must keep
    // the order of the arguments. Each pass has its own status file and output folder, so the byte
    // count below sees one run's files.
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const std::string status = dir / (std::string("status") + jobs + ".jsonl");
        std::vector<std::string> arguments = {"-q",        "-j", jobs,   "-f", "csv", "--output-dir",
                                              dir / jobs, "--status", status};
        arguments.insert(arguments.end(), kBatch.begin(), kBatch.end());
        const zqtest::RunResult run = zqdump(arguments);
        // Three failed documents make the exit code 1, but they must not keep the others from
        // being read and reported.
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::vector<json> got = lines(zqtest::readFile(status));
        // This has to stop the test when it fails, because the code below indexes up to got[5].
        ASSERT_EQ(got.size(), kBatch.size());
        for (size_t i = 0; i < kBatch.size(); ++i) EXPECT_EQ(got[i]["path"], kBatch[i]);

        EXPECT_EQ(got[0]["ok"], true);
        EXPECT_EQ(got[0]["error"], "");
        EXPECT_EQ(got[0]["cells"], 12);
        EXPECT_EQ(got[0]["input_bytes"], fs::file_size(fs::path(ZQ_FIXTURES) / kBatch[0]));
        // What the document wrote: its sheet files.
        int64_t written = 0;
        // CSV writes a file for each sheet, named from the stem, the sheet number and the sheet
        // name, so the expected size is a sum over the files that begin with "tool_two_sheets-".
        // The rfind from position 0 is a test for that prefix.
        for (const auto &entry : fs::directory_iterator(dir / jobs))
            if (entry.path().filename().string().rfind("tool_two_sheets-", 0) == 0)
                written += static_cast<int64_t>(entry.file_size());
        EXPECT_EQ(got[1]["output_bytes"], written);
        EXPECT_EQ(got[1]["sheets"], 2);
        EXPECT_EQ(got[1]["objects"], 1);

        EXPECT_EQ(got[2]["ok"], false);
        EXPECT_EQ(got[2]["error"], "not-this-format");
        EXPECT_TRUE(contains(got[2]["message"], "not a document of this format"));
        EXPECT_EQ(got[3]["ok"], true);
        // A warning leaves ok true. Dumping the whole value lets the path be found in whichever
        // warning names it.
        EXPECT_TRUE(contains(got[3]["warnings"].dump(), "pictures/logo.gph"));
        EXPECT_EQ(got[4]["error"], "damaged");
        EXPECT_EQ(got[5]["error"], "bad-cell-address");
        expectValid({status});
    }
}

TEST(Status, ToStandardOutputBesideAFolder) {
    zqtest::TempDir dir;
    // The status lines can have standard output here because the documents' own output goes to the
    // folder.
    const zqtest::RunResult run =
        zqdump({"-q", "-f", "jsonl", "--output-dir", dir.path(), "--status", "-", "tool_basic.zqs",
                "tool_strings.zqs"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<json> got = lines(run.out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]["path"], "tool_strings.zqs");
    EXPECT_EQ(got[1]["output_bytes"], fs::file_size(dir / "tool_strings.jsonl"));
    zqtest::writeFile(dir / "stdout.jsonl", run.out);
    expectValid({dir / "stdout.jsonl"});

    // Standard input as a document, its own output to -o.
    const std::string document = zqtest::readFile(std::string(ZQ_FIXTURES) + "/tool_basic.zqs");
    zqtest::RunOptions options;
    options.input = document;
    // The first "-" is where the status goes, the last one is the document read from standard
    // input.
    const zqtest::RunResult piped =
        zqdump({"-q", "-o", dir / "out.txt", "--status", "-", "-"}, options);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // Parsing the whole output as one value also checks that nothing else was printed: a second
    // line would make the parse throw.
    const json line = json::parse(piped.out);
    EXPECT_EQ(line["path"], "-");
    EXPECT_EQ(line["input_bytes"], document.size());
    EXPECT_EQ(line["output_bytes"], fs::file_size(dir / "out.txt"));
}

TEST(Status, Usage) {
    // Standard output already holds the output.
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{"--status", "-", "tool_basic.zqs"},
                                               {"--list", "--output-dir", "out", "--status", "-",
                                                "tool_basic.zqs"}}) {
        const zqtest::RunResult run = zqdump(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(contains(run.err, "--status -: standard output holds the output")) << run.err;
    }
    // Naming the input document as the status file is a usage error, and so is resuming from a
    // status file that does not exist.
    EXPECT_EQ(zqdump({"--status", "tool_basic.zqs", "tool_basic.zqs"}).exitCode, 2);
    EXPECT_EQ(zqdump({"--skip-done", "no_such_status.jsonl", "tool_basic.zqs"}).exitCode, 2);
}

TEST(Status, ABatchResumesFromItsStatusFile) {
    zqtest::TempDir dir;
    const std::string status = dir / "status.jsonl";
    // The first run was killed in the middle of its third line.
    const zqtest::RunResult first = zqdump({"-q", "-f", "csv", "--output-dir", dir / "out",
                                            "--status", status, "tool_basic.zqs",
                                            "tool_not_a_document.zqs"});
    ASSERT_EQ(first.exitCode, 1);
    {
        // The cut line has no newline, so the next run has to begin a line of its own. The block
        // closes the stream, which puts the text on disk before that run starts.
        std::ofstream cut(status, std::ios::app);
        cut << "{\"path\":\"tool_strings.zqs\",\"ok\":tr";
    }
    // One file is both read for what is done and appended to. This run goes without -q because the
    // checks read its messages.
    std::vector<std::string> arguments = {"-f",       "csv",  "--output-dir", dir / "out",
                                          "--status", status, "--skip-done",  status};
    // The failed document is given under another spelling and must be read again, since only a
    // line with ok true counts as done. The cut line does not count for tool_strings.zqs either.
    arguments.insert(arguments.end(), {"tool_basic.zqs", "./tool_not_a_document.zqs",
                                       "tool_strings.zqs"});
    const zqtest::RunResult second = zqdump(arguments);
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_TRUE(contains(second.err, "1 line is no status line")) << second.err;
    EXPECT_TRUE(contains(second.err, "1 document left out: done in --skip-done")) << second.err;
    EXPECT_TRUE(contains(second.err, "1 document read, 1 failed")) << second.err;
    // Appended: the first run's lines, the cut one, then the second run's.
    std::istringstream in(zqtest::readFile(status));
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    // Two lines of the first run, the cut one and two of the second make five. They are split as
    // plain text because lines() would throw on the cut one.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_TRUE(contains(all[3], "\"path\":\"./tool_not_a_document.zqs\"")) << all[3];
    EXPECT_TRUE(contains(all[4], "\"path\":\"tool_strings.zqs\",\"ok\":true")) << all[4];

    // Everything done: nothing is read.
    const zqtest::RunResult third =
        zqdump({"--skip-done", status, "tool_basic.zqs", "tool_strings.zqs"});
    EXPECT_EQ(third.exitCode, 0) << third.err;
    EXPECT_TRUE(contains(third.err, "0 documents read, 0 failed")) << third.err;
}

}  // namespace
