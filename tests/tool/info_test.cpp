// zqdump --info: what each document is, from the scan and each sheet's
// records up to its first cell; with --read-sheets the counts that need every
// cell. Checked against the records themselves, and the JSON against the
// schema.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "zqdump_run.h"

namespace {

using json = nlohmann::json;
using zqtest::contains;
using zqtest::zqdump;

// Parses the whole of standard output as one JSON value, so it serves a single document: a second
// line of output would make the parse throw. An exit code of 1 is let through, because documents
// that can be described only in part are asked about here too.
json infoOf(const std::string &document, bool readSheets = false) {
    std::vector<std::string> arguments = {"-q", "--info", "-f", "jsonl", document};
    // Goes in behind -q and --info; one place further on it would come between -f and its value.
    if (readSheets) arguments.insert(arguments.begin() + 2, "--read-sheets");
    const zqtest::RunResult run = zqdump(arguments);
    EXPECT_NE(run.exitCode, -1) << document;
    return json::parse(run.out);
}

// What the records of -f jsonl say of each sheet: cells, format-only cells,
// objects.
struct Counted {
    int64_t cells = 0, formatOnly = 0, objects = 0;
};
// Leans on the order of the records: a header opens a new entry, and the cells and objects after
// it are added to the last entry. A cell or object ahead of the first header would have no entry
// to go to.
std::vector<Counted> countRecords(const std::string &document) {
    const zqtest::RunResult run = zqdump({"-q", "-f", "jsonl", document});
    std::vector<Counted> sheets;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const json record = json::parse(line);
        if (record["type"] == "header") sheets.emplace_back();
        // A cell record without a formatOnly key counts as an ordinary cell, so each cell lands in
        // exactly one of the two counts.
        if (record["type"] == "cell")
            ++(record.value("formatOnly", false) ? sheets.back().formatOnly : sheets.back().cells);
        if (record["type"] == "object") ++sheets.back().objects;
    }
    return sheets;
}

// The expected values are those of the example document itself, so an edit to that document has to
// be followed here. Its size alone is taken from the file system.
TEST(Info, DescribesTheExample) {
    const json info = infoOf(std::string(ZQ_EXAMPLES) + "/quarterly_report.zqs");
    EXPECT_EQ(info["format"], "document");
    // The version is a string, while versionCode is a number.
    EXPECT_EQ(info["version"], "441");
    EXPECT_EQ(info["versionCode"], 4);
    EXPECT_EQ(info["encoding"], "LATIN1");
    EXPECT_EQ(info["bytes"], std::filesystem::file_size(std::string(ZQ_EXAMPLES) +
                                                        "/quarterly_report.zqs"));
    EXPECT_EQ(info["complete"], true);
    EXPECT_EQ(info["sheetsRead"], false);
    // An ASSERT, since the lines below index into the array and must not run on a shorter one.
    ASSERT_EQ(info["sheets"].size(), 3u);
    const json &summary = info["sheets"][0];
    EXPECT_EQ(summary["name"], "Summary");
    EXPECT_EQ(summary["rows"], 40);
    EXPECT_EQ(summary["columns"], 10);
    EXPECT_EQ(summary["titleRows"], json::array({1}));
    EXPECT_EQ(summary["titleColumns"], json::array({1}));
    // Hidden rows and columns come as pairs of first and last: row 6 alone is [6,6], columns 9 and
    // 10 together are [9,10]. Title rows and columns are plain lists of numbers.
    EXPECT_EQ(summary["hiddenRows"], json::parse("[[6,6]]"));
    EXPECT_EQ(summary["objects"]["embedded"], 1);
    EXPECT_EQ(summary["defaultFont"]["face"], "Arial");
    EXPECT_EQ(info["sheets"][1]["hiddenColumns"], json::parse("[[9,10]]"));
    // Without --read-sheets nothing that needs every cell is given.
    EXPECT_FALSE(summary.contains("cells"));
    EXPECT_FALSE(summary.contains("typefaces"));
}

// Two separate runs have to agree: the counts that --info gives with --read-sheets, and those
// added up from the records of an ordinary jsonl run.
TEST(Info, ReadingTheSheetsCountsWhatTheRecordsHold) {
    for (const std::string &document :
         {std::string(ZQ_EXAMPLES) + "/quarterly_report.zqs", std::string("tool_two_sheets.zqs"),
          std::string("sheet_titles_first.zqs"), std::string("objects_planes.zqs")}) {
        SCOPED_TRACE(document);
        const json info = infoOf(document, true);
        const std::vector<Counted> counted = countRecords(document);
        EXPECT_EQ(info["sheetsRead"], true);
        ASSERT_EQ(info["sheets"].size(), counted.size());
        for (size_t i = 0; i < counted.size(); ++i) {
            const json &sheet = info["sheets"][i];
            EXPECT_EQ(sheet["cells"], counted[i].cells);
            EXPECT_EQ(sheet["formatOnlyCells"], counted[i].formatOnly);
            const json &objects = sheet["objects"];
            // The info splits objects by kind, the records are counted without regard to kind, so
            // the four kinds are summed first. Two embedded and one linked object, say, must match
            // three object records.
            EXPECT_EQ(objects["embedded"].get<int64_t>() + objects["linked"].get<int64_t>() +
                          objects["none"].get<int64_t>() + objects["unknown"].get<int64_t>(),
                      counted[i].objects);
        }
    }
    const json example = infoOf(std::string(ZQ_EXAMPLES) + "/quarterly_report.zqs", true);
    // JSON arrays compare element by element, so the order of the names is checked as well as the
    // names.
    EXPECT_EQ(example["sheets"][2]["typefaces"],
              json::parse(R"(["Arial", "Courier New", "Times New Roman"])"));
    EXPECT_TRUE(contains(example["sheets"][0]["colours"].dump(), "#ff0000"));
}

TEST(Info, StopsEachSheetAtItsFirstCell) {
    // The cell line outside the grid comes after the first cell: only a
    // reading of the whole sheet meets it.
    EXPECT_EQ(infoOf("tool_cell_outside_grid.zqs")["sheets"][0]["errors"], json::array());
    const json read = infoOf("tool_cell_outside_grid.zqs", true);
    EXPECT_TRUE(contains(read["sheets"][0]["errors"].dump(), "outside the sheet's grid"));
}

struct WarningCase {
    const char *document;
    // Looked for in the dumped JSON, where a quote inside a string appears as \". A case that
    // holds quotes must therefore spell them with the backslash, as the linked object's path does.
    const char *warning;  // part of a warning of the info
    // Independent of there being a warning: of the three cases only the scan that stopped early is
    // incomplete, and it alone exits with 1.
    bool complete;
    int exitCode;
};

TEST(Info, SaysWhatWentWrong) {
    const std::vector<WarningCase> cases = {
        {"tool_cut_short.zqs", "the scan stopped early", false, 1},
        {"tool_long_line.zqs", "1 line is longer than the reader's line limit", true, 0},
        {"objects_linked.zqs", "linked object path \\\"pictures/logo.gph\\\" unreadable", true, 0},
    };
    for (const WarningCase &c : cases) {
        SCOPED_TRACE(c.document);
        // Run directly and not through infoOf, which drops the exit code.
        const zqtest::RunResult run = zqdump({"-q", "--info", "-f", "jsonl", c.document});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const json info = json::parse(run.out);
        EXPECT_TRUE(contains(info["warnings"].dump(), c.warning)) << info["warnings"];
        EXPECT_EQ(info["complete"], c.complete);
    }
    // What the warnings say in words is also given as numbers that a program can read.
    EXPECT_EQ(infoOf("objects_linked.zqs")["sheets"][0]["objects"]["linked"], 1);
    EXPECT_EQ(infoOf("tool_long_line.zqs")["longLines"], 1);
}

// Both files are still described, one line each in the order of the arguments, although the run
// exits with 1. The first has no version to give; the second reports the version it found, 510,
// without being readable as a document.
TEST(Info, ForFilesThatAreNoDocuments) {
    const zqtest::RunResult run =
        zqdump({"-q", "--info", "-f", "jsonl", "tool_not_a_document.zqs", "tool_unknown_version.zqs"});
    EXPECT_EQ(run.exitCode, 1);
    std::istringstream lines(run.out);
    std::string line;
    // Stops the test if the line is missing, as parsing an empty string would throw.
    ASSERT_TRUE(std::getline(lines, line));
    json info = json::parse(line);
    EXPECT_EQ(info["format"], "not-this-format");
    EXPECT_EQ(info["error"]["kind"], "not-this-format");
    EXPECT_EQ(info["version"], nullptr);
    EXPECT_EQ(info["sheets"], json::array());
    ASSERT_TRUE(std::getline(lines, line));
    info = json::parse(line);
    EXPECT_EQ(info["format"], "unknown-version");
    EXPECT_EQ(info["version"], "510");
}

// The text is compared whole, so a changed label, indent or column width shows up here, and so
// does any edit to the fixture that alters its 846 bytes. Columns are given by letter in this
// form, where the JSON gives numbers.
TEST(Info, AsText) {
    const zqtest::RunResult run = zqdump({"-q", "--info", "tool_two_sheets.zqs"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "tool_two_sheets.zqs\n"
              "  size:           846 bytes\n"
              "  version:        440\n"
              "  encoding:       ASCII\n"
              "  sheets:         2\n"
              "  sheet 1: Stock\n"
              "    grid:             4 rows, 3 columns\n"
              "    title rows:       none\n"
              "    title columns:    none\n"
              "    hidden rows:      none\n"
              "    hidden columns:   none\n"
              "    objects:          1 (1 embedded)\n"
              "    default font:     Times 10\n"
              "  sheet 2: Prices\n"
              "    grid:             4 rows, 3 columns\n"
              "    title rows:       none\n"
              "    title columns:    B\n"
              "    hidden rows:      none\n"
              "    hidden columns:   none\n"
              "    objects:          none\n"
              "    default font:     Times 10\n"
              "  (cells, typefaces and colours are counted with --read-sheets)\n");
    // A sheet picked by name keeps its number in the document: Prices is still sheet 2 when it is
    // the only one shown.
    const zqtest::RunResult read = zqdump({"-q", "--info", "--read-sheets", "--sheet", "Prices",
                                           "tool_two_sheets.zqs"});
    EXPECT_TRUE(contains(read.out, "  sheet 2: Prices\n")) << read.out;
    EXPECT_FALSE(contains(read.out, "sheet 1:")) << read.out;
    EXPECT_TRUE(contains(read.out, "    typefaces:        ")) << read.out;
}

// Combinations of options that make no sense exit with 2, apart from the 1 of a document that
// failed. The last case has --read-sheets without the --info it belongs to.
TEST(Info, Usage) {
    EXPECT_EQ(zqdump({"--info", "-f", "csv", "tool_basic.zqs"}).exitCode, 2);
    EXPECT_EQ(zqdump({"--info", "--list", "tool_basic.zqs"}).exitCode, 2);
    EXPECT_EQ(zqdump({"--read-sheets", "tool_basic.zqs"}).exitCode, 2);
}

}  // namespace
