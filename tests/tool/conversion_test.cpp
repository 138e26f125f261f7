// zqdump as someone converting an archive uses it: outputs that must never
// overwrite an input, failures of the output and of the text that must be
// reported, list files, sheet choice by name, file names, what reaches the
// terminal, the JSON lines schema, and memory that stays flat as documents
// and batches grow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "zqread/convert.h"
#include "text_utils.h"
#include "zqdump_run.h"

namespace {

namespace fs = std::filesystem;

using zqtest::contains;
using zqtest::zqdump;

// Gives the full path, for places where a bare name would not do: files the test process opens or
// copies itself, documents read in-process, and runs that start in another folder.
std::string fixture(const std::string &name) { return std::string(ZQ_FIXTURES) + "/" + name; }

TEST(Conversion, NeverWritesOverAnInput) {
    zqtest::TempDir dir;
    // Kept in memory so that the input can be compared byte for byte after each refused run. An
    // exit code alone would not show that the file had been truncated before the refusal.
    const std::string original = zqtest::readFile(fixture("tool_basic.zqs"));
    zqtest::writeFile(dir / "report.zqs", original);
    zqtest::RunOptions inDir;
    inDir.cwd = dir.path();

    // The clash is visible from the command alone, so it is a usage error with exit 2 and nothing
    // is read or written.
    const zqtest::RunResult same = zqdump({"-o", "report.zqs", "report.zqs"}, inDir);
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_TRUE(contains(same.err, "-o report.zqs: it is one of the inputs")) << same.err;
    EXPECT_EQ(zqtest::readFile(dir / "report.zqs"), original);

    // The same file by another name.
    fs::create_hard_link(dir / "report.zqs", dir / "alias.out");
    // A hard link has a different path but is the same file, so comparing names would miss it. The
    // check has to go by the file's identity.
    EXPECT_EQ(zqdump({"-o", "alias.out", "report.zqs"}, inDir).exitCode, 2);
    EXPECT_EQ(zqtest::readFile(dir / "report.zqs"), original);

    // A document whose name is the one its output would get in the folder.
    zqtest::writeFile(dir / "notes.txt", original);
    // Text output for notes.txt in the folder "." is again notes.txt. This name is derived for
    // each document and not typed by the user, so the document fails with exit 1 and the command
    // as a whole is not rejected.
    const zqtest::RunResult folder = zqdump({"--output-dir", ".", "notes.txt"}, inDir);
    EXPECT_EQ(folder.exitCode, 1);
    const std::string why = "cannot write ./notes.txt: it is one of the inputs";
    EXPECT_TRUE(contains(folder.err, why)) << folder.err;
    // Said once: the document's file and its main output are the same one.
    EXPECT_EQ(folder.err.find(why), folder.err.rfind(why)) << folder.err;
    EXPECT_EQ(zqtest::readFile(dir / "notes.txt"), original);
}

TEST(Conversion, AFullDeviceFailsTheDocumentWithTheReason) {
    // On Linux each write to /dev/full fails with "No space left on device", which gives a full
    // disk without filling one. Systems that lack the device skip the test.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    for (const char *format : {"text", "jsonl", "csv", "html"}) {
        SCOPED_TRACE(format);
        // A document this small may fit whole in an output buffer, so the error can first appear
        // when the buffer is flushed at the end. Each format is tried, since a result that is
        // ignored there would turn lost output into exit 0.
        const zqtest::RunResult run = zqdump({"-f", format, "-o", "/dev/full", "tool_basic.zqs"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(run.err, "cannot write /dev/full: No space left on device"))
            << run.err;
        // A document that was read but could not be written counts as failed, not as read.
        EXPECT_TRUE(contains(run.err, "0 documents read, 1 failed")) << run.err;
    }
}

TEST(Conversion, LinesLongerThanTheReadersLimitAreReported) {
    const zqtest::RunResult text = zqdump({"tool_long_line.zqs"});
    // A long line is a warning and not a failure, so the exit code stays 0. The user learns of it
    // from the text on standard error.
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(contains(text.err,
                         "tool_long_line.zqs: warning: 1 line is longer than the reader's line "
                         "limit of 198 characters"))
        << text.err;
    const zqtest::RunResult json = zqdump({"-q", "-f", "jsonl", "tool_long_line.zqs"});
    // The record still says complete, with the number of long lines beside it, so a program
    // reading the JSON can notice them although -q is given.
    EXPECT_TRUE(contains(json.out, "\"complete\":true,\"longLines\":1,")) << json.out;
    const zqtest::RunResult html = zqdump({"-q", "-f", "html", "tool_long_line.zqs"});
    EXPECT_TRUE(contains(html.out, "1 line is longer than the reader's line limit")) << html.out;
    // A document without such lines says nothing of them.
    EXPECT_FALSE(contains(zqdump({"tool_basic.zqs"}).err, "line limit"));
}

// A document cut inside a line does not end with a line end, and the reader
// drops that last line: it is said on standard error, in the JSON lines
// document line and in the page, and --strict fails it. A cut at a line end
// leaves nothing to see. A scan that stopped early is one message.
TEST(Conversion, ADocumentCutShortSaysSo) {
    zqtest::TempDir dir;
    const std::string basic = zqtest::readFile(fixture("tool_basic.zqs"));
    zqtest::writeFile(dir / "cut.zqs", basic.substr(0, basic.size() - 5));
    zqtest::writeFile(dir / "at_a_line_end.zqs", basic.substr(0, basic.rfind('\n') + 1));
    const std::string example = zqtest::readFile(std::string(ZQ_EXAMPLES) + "/quarterly_report.zqs");
    zqtest::writeFile(dir / "example.zqs", example.substr(0, 3000));
    zqtest::RunOptions here;
    here.cwd = dir.path();

    struct Case {
        const char *document;
        int64_t notRead;  // 0: nothing to tell
    };
    const int64_t lastLine = static_cast<int64_t>(basic.size() - 5 - (basic.rfind('\n', basic.size() - 6) + 1));
    const Case cases[] = {{"cut.zqs", lastLine},
                          {"example.zqs", static_cast<int64_t>(3000 - example.rfind('\n', 2999) - 1)},
                          {"at_a_line_end.zqs", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        const zqtest::RunResult jsonl = zqdump({"-f", "jsonl", c.document}, here);
        EXPECT_EQ(jsonl.exitCode, 0) << jsonl.err;
        const std::string warning =
            std::string(c.document) + ": warning: the document ends inside a line, as if cut short: its last " +
            std::to_string(c.notRead) + " bytes";
        const std::string line = jsonl.out.substr(0, jsonl.out.find('\n'));
        const zqtest::RunResult html = zqdump({"-q", "-f", "html", c.document}, here);
        const zqtest::RunResult strict = zqdump({"--strict", "-f", "csv", "--output-dir", "out", c.document}, here);
        if (c.notRead == 0) {
            EXPECT_FALSE(contains(jsonl.err, "warning")) << jsonl.err;
            EXPECT_FALSE(contains(line, "truncated")) << line;
            EXPECT_EQ(strict.exitCode, 0) << strict.err;
            continue;
        }
        EXPECT_TRUE(contains(jsonl.err, warning)) << jsonl.err;
        EXPECT_TRUE(contains(line, "\"truncated\":true,\"truncatedBytes\":" + std::to_string(c.notRead)))
            << line;
        EXPECT_TRUE(contains(html.out, "The document ends inside a line, as if cut short: its last " +
                                           std::to_string(c.notRead) + " bytes were not read."));
        EXPECT_EQ(strict.exitCode, 1);
        EXPECT_TRUE(contains(strict.err, "inside a line, as if cut short")) << strict.err;
        EXPECT_TRUE(contains(strict.err, "(--strict)")) << strict.err;
    }

    // One message for the document whose scan stopped in its tables.
    const zqtest::RunResult tables = zqdump({"-o", "/dev/null", "tool_cut_short.zqs"});
    EXPECT_EQ(tables.exitCode, 1);
    EXPECT_EQ(tables.err,
              "zqdump: tool_cut_short.zqs: the document is damaged or cut short: only 1 sheet "
              "could be found, and it cannot be opened (\"Only\")\nzqdump: 0 documents read, 1 "
              "failed\n");
}

TEST(Conversion, ListFilesFromStandardInputAndRelativeToTheirFolder) {
    zqtest::TempDir dir;
    fs::create_directories(dir / "archive/lists");
    fs::copy_file(fixture("tool_basic.zqs"), dir / "archive/basic.zqs");
    fs::copy_file(fixture("tool_strings.zqs"), dir / "archive/strings.zqs");
    // One entry is relative and one absolute. The relative one climbs out of the list's own
    // folder, archive/lists, and would point outside the temporary folder if it were taken from
    // where the run starts.
    zqtest::writeFile(dir / "archive/lists/all.txt",
                      "../basic.zqs\n" + (dir / "archive/strings.zqs") + "\n");
    zqtest::RunOptions elsewhere;
    elsewhere.cwd = dir.path();

    const zqtest::RunResult listed = zqdump({"--from", "archive/lists/all.txt"}, elsewhere);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // The heading shows the list's folder joined with the entry as written: archive/lists and
    // ../basic.zqs, with the ".." left in place.
    EXPECT_TRUE(contains(listed.out, "== archive/lists/../basic.zqs =="));
    EXPECT_TRUE(contains(listed.err, "2 documents read, 0 failed"));

    // A list on standard input has no folder of its own, so its entries are taken relative to the
    // folder the run starts in. Comments and blank lines are skipped as in a list file.
    elsewhere.input = "archive/basic.zqs\n# a comment\n\narchive/strings.zqs\n";
    const zqtest::RunResult piped = zqdump({"--from", "-"}, elsewhere);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(contains(piped.out, "== archive/basic.zqs =="));
    EXPECT_TRUE(contains(piped.out, "== archive/strings.zqs =="));

    // The first "-" takes the list from standard input and the second asks for a document from the
    // same stream. It can be read just once, so the combination is a usage error.
    EXPECT_EQ(zqdump({"--from", "-", "-"}, elsewhere).exitCode, 2);
}

TEST(Conversion, ExtractingObjectsAlonePrintsTheFilesWritten) {
    zqtest::TempDir dir;
    const zqtest::RunResult run =
        zqdump({"--extract-objects", dir / "objects", "tool_two_sheets.zqs"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Compared for equality and not by a search: with no format asked for, standard output is the
    // paths written, one to a line, with no grid, so it can be piped into another command.
    EXPECT_EQ(run.out, dir / "objects/tool_two_sheets-1-Stock-object1.gfx\n");
    // With a format the format's output comes as well.
    const zqtest::RunResult grid =
        zqdump({"-q", "-f", "text", "--extract-objects", dir / "again", "tool_two_sheets.zqs"});
    EXPECT_TRUE(contains(grid.out, "-- sheet 1 of 2"));
}

struct SheetCase {
    const char *name;
    std::vector<std::string> arguments;
    std::string out;     // expected in standard output
    std::string err;     // expected on standard error ("" for nothing but the summary)
    std::string notOut;  // not in standard output
    std::string document = "tool_sheet_names.zqs";
};

// Like ExitCodes, a fixture without state that carries the row of the table to the test body.
class SheetChoice : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetChoice, ByNameRegardlessOfCase) {
    const SheetCase &c = GetParam();
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(c.document);
    const zqtest::RunResult run = zqdump(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, c.out)) << run.out;
    if (!c.notOut.empty()) {
        EXPECT_FALSE(contains(run.out, c.notOut)) << run.out;
    }
    if (c.err.empty()) {
        EXPECT_FALSE(contains(run.err, "warning")) << run.err;
    } else {
        EXPECT_TRUE(contains(run.err, c.err)) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SheetChoice,
    ::testing::Values(
        SheetCase{"exact", {"--sheet", "ORDERS"}, "1 | upper", "", "mixed"},
        SheetCase{"several_when_case_is_ignored",
                  {"--sheet", "orders"},
                  "1 | mixed",
                  "warning: --sheet \"orders\" matches 2 \"Orders\", 3 \"ORDERS\" when letter case "
                  "is ignored: sheet 2 is read",
                  "upper"},
        SheetCase{"latin_letters", {"--sheet", "\xC3\xB6rd\xC3\xA9rs"}, "1 | umlaut", "", "mixed"},
        // Case folding over all of Unicode: a sharp s against "SS", Greek
        // capitals with a tonos and a final sigma, Cyrillic.
        SheetCase{"sharp_s", {"--sheet", "STRASSE"}, "1 | street", "", "", "tool_sheet_names_unicode.zqs"},
        SheetCase{"greek", {"--sheet", "\xCF\x83\xCF\x8D\xCE\xBD\xCE\xBF\xCF\x88\xCE\xB7"},
                  "1 | summary", "", "", "tool_sheet_names_unicode.zqs"},
        SheetCase{"cyrillic", {"--sheet", "\xD0\x9E\xD0\xA2\xD0\xA7\xD0\x81\xD0\xA2"},
                  "1 | report", "", "", "tool_sheet_names_unicode.zqs"},
        SheetCase{"list_of_the_chosen",
                  {"--list", "--sheet", "2"},
                  "tool_sheet_names.zqs: 3 sheets, 1 chosen\n    2  Orders\n",
                  "",
                  "ORDERS"}),
    [](const ::testing::TestParamInfo<SheetCase> &param) { return param.param.name; });

TEST(Conversion, FileNamesKeepTheirLetters) {
    struct NameCase {
        const char *text;
        const char *part;
    };
    const NameCase cases[] = {
        {"\xC3\x96rd\xC3\xA9rs", "\xC3\x96rd\xC3\xA9rs"},  // UTF-8 as it is
        {"\xD6rd\xE9rs", "\xC3\x96rd\xC3\xA9rs"},          // Latin-1 as UTF-8
        {"Q1 Sales/Costs", "Q1_Sales_Costs"},
        {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
        {"..hidden", "hidden"},
        {"\x1B]0;title\x07", "]0_title"},
        {"  ", "sheet"},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(zqconvert::fileNamePart(c.text, "sheet"), c.part) << c.text;
    // Cut between characters, never inside one.
    std::string long_name;
    for (int i = 0; i < 40; ++i) long_name += "\xC3\xA9";
    EXPECT_EQ(zqconvert::fileNamePart(long_name, "sheet").size(), 60u);

    zqtest::TempDir dir;
    const zqtest::RunResult run =
        zqdump({"-q", "-f", "csv", "--output-dir", dir.path(), "tool_sheet_names.zqs"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(zqtest::readFile(dir / "tool_sheet_names-1-\xC3\x96rd\xC3\xA9rs.csv"), "umlaut\r\n");
}

// A sheet name that sets the terminal's title if printed as it is.
TEST(Conversion, NoControlCharacterReachesTheTerminal) {
    const std::vector<std::vector<std::string>> runs = {{"--list", "tool_control_names.zqs"},
                                                        {"tool_control_names.zqs"}};
    for (const auto &arguments : runs) {
        const zqtest::RunResult run = zqdump(arguments);
        for (const std::string *text : {&run.out, &run.err}) {
            EXPECT_EQ(text->find('\x1B'), std::string::npos) << *text;
            EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
        }
        EXPECT_TRUE(contains(run.out + run.err, "\\x1B]0;pwned\\x07")) << run.out << run.err;
    }
    EXPECT_EQ(zqconvert::printable("tab\there \xC2\x9B"
                                "2J"),
              "tab\\x09here \\x9B2J");
    EXPECT_EQ(zqconvert::oneLine("a\nb\xC2\x9B"
                              "c"),
              "a b c");
}

TEST(Conversion, HtmlUnitsAreClamped) {
    const zqtest::RunResult run = zqdump({"-q", "-f", "html", "tool_huge_extents.zqs"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(contains(run.out, "143165576")) << "a height from an overflowed conversion";
    // Rows and columns are converted separately, so both are checked. Each extent is held at
    // 100000 pixels.
    EXPECT_TRUE(contains(run.out, "<tr data-row=\"1\" style=\"height: 100000px\">"));
    EXPECT_TRUE(contains(run.out, "<col style=\"width: 100000px\">"));
}

TEST(Conversion, EveryJsonLineMatchesTheSchema) {
    zqtest::TempDir dir;
    std::vector<std::string> files;
    const std::vector<std::string> documents = {std::string(ZQ_EXAMPLES) + "/quarterly_report.zqs",
                                                fixture("tool_basic.zqs"),
                                                fixture("tool_two_sheets.zqs"),
                                                fixture("tool_strings.zqs"),
                                                fixture("tool_linked_paths.zqs"),
                                                fixture("tool_cell_outside_grid.zqs"),
                                                fixture("tool_no_sheets.zqs"),
                                                fixture("tool_cut_short.zqs"),
                                                fixture("tool_long_line.zqs"),
                                                fixture("tool_control_names.zqs"),
                                                fixture("objects_linked.zqs"),
                                                fixture("cells_three_sheets.zqs"),
                                                fixture("sheet_titles_first.zqs"),
                                                // every kind of stored value
                                                fixture("host_values.zqs"),
                                                fixture("xlsx_numbers.zqs"),
                                                fixture("xlsx_dates.zqs"),
                                                fixture("xlsx_times.zqs"),
                                                // not documents
                                                fixture("tool_not_a_document.zqs"),
                                                fixture("tool_unknown_version.zqs")};
    for (size_t i = 0; i < documents.size(); ++i) {
        const std::string path = dir / ("out" + std::to_string(i) + ".jsonl");
        const zqtest::RunResult run = zqdump(
            {"-q", "-f", "jsonl", "--extract-objects", dir / "objects", "-o", path, documents[i]});
        ASSERT_NE(run.exitCode, -1) << documents[i];
        files.push_back(path);
        // The --info lines, with and without the sheets read.
        for (const bool readSheets : {false, true}) {
            const std::string info = dir / ("info" + std::to_string(i) + (readSheets ? "r" : "") +
                                            ".jsonl");
            std::vector<std::string> arguments = {"-q", "--info", "-f", "jsonl", "-o", info,
                                                  documents[i]};
            if (readSheets) arguments.push_back("--read-sheets");
            ASSERT_NE(zqdump(arguments).exitCode, -1) << documents[i];
            files.push_back(info);
        }
    }
    std::vector<std::string> argv = {"/usr/bin/python3", ZQ_JSONL_VALIDATOR, ZQ_JSONL_SCHEMA};
    argv.insert(argv.end(), files.begin(), files.end());
    const zqtest::RunResult check = zqtest::runProgram(argv);
    EXPECT_EQ(check.exitCode, 0)
        << check.out << check.err
        << "(the setup installs python3-jsonschema, which this test needs)";
}

// CSV keeps the display texts unless asked for the stored values; --values
// is CSV's alone.
TEST(Conversion, CsvOfStoredValues) {
    const zqtest::RunResult shown = zqdump({"-q", "-f", "csv", fixture("host_values.zqs")});
    const zqtest::RunResult typed =
        zqdump({"-q", "-f", "csv", "--values", "typed", fixture("host_values.zqs")});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    ASSERT_EQ(typed.exitCode, 0) << typed.err;
    const auto lines = [](const std::string &csv) {
        std::vector<std::string> out;
        // Column A's field of each line (column B holds one label, in row 1).
        for (size_t at = 0, end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2) {
            std::string line = csv.substr(at, end - at);
            const size_t b = line.rfind(',');
            if (b != std::string::npos && line.find('"', b) == std::string::npos) line.resize(b);
            out.push_back(line);
        }
        return out;
    };
    const std::vector<std::string> text = lines(shown.out), values = lines(typed.out);
    ASSERT_GE(values.size(), 52u);
    ASSERT_EQ(text.size(), values.size());
    const struct {
        size_t row;
        const char *text;
        const char *value;
    } rows[] = {{1, "3.14", "3.14159"},           {4, "\"$-1,234\"", "-1234"},
                {5, "14.0%", "0.1403"},           {9, nullptr, "1e+300"},
                {13, "inf", "inf"},               {15, "\"July 6, 2009\"", "2009-07-06"},
                {20, "1900-02-29", "1900-02-29"}, {33, "18:00:00", "2009-07-06T18:00:00"},
                {36, "TRUE", "TRUE"},             {37, "***", "3.9"},
                {38, "hello world", "hello world"}, {46, "12:00:01", "12:00:01"},
                {51, "12345678901234568.00", "12345678901234568"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        if (r.text != nullptr) {
            EXPECT_EQ(text[r.row - 1], r.text);
        }
        EXPECT_EQ(values[r.row - 1], r.value);
    }

    const zqtest::RunResult jsonl =
        zqdump({"-q", "-f", "jsonl", "--values", "typed", fixture("host_values.zqs")});
    EXPECT_EQ(jsonl.exitCode, 2);
    EXPECT_TRUE(contains(jsonl.err, "--values is for CSV")) << jsonl.err;
}

// A document of many cells, written once for the memory tests: rows of ten
// cells with texts of some length, about 50 bytes a cell.
std::string manyCells(int rows) {
    // The number of rows appears twice, in the visible range and in the grid's corner. Both must
    // cover the cells written below, since a cell outside the grid makes a document fail.
    std::string doc =
        "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n"
        "View Start, Name:  Ledger: ~A\nView Rows Visible: :1:" +
        std::to_string(rows) +
        "\nView Columns Visible: :A:J\nView End,\nSHEETS TABLE\nSHEET A ~Ledger~\n"
        "SHEETS TABLE END\nBottom right corner : J" +
        std::to_string(rows) + "\nSymbols PageSet 1 1 1 1 1 10 0 0 0 0\nHeaders and Footers End\n";
    // Row and column are folded into one number, so that no two cells share a text: A1 holds
    // "entry 10", J1 "entry 19" and A2 "entry 20".
    for (int row = 1; row <= rows; ++row)
        for (char column = 'A'; column <= 'J'; ++column)
            doc += std::string("(') ") + column + std::to_string(row) + " entry " +
                   std::to_string(row * 10 + (column - 'A')) + " of the ledger\n";
    return doc;
}

// An HTML page draws only the rows it shows: a sheet's rows are cut by
// --max-rows, by the rows held whole within the memory limit, and by the
// cells the whole page may have; the note under the table and a warning say
// how many rows are left out and why. (Under a memory cap the page used to
// draw all 50,000 rows, those after the cut empty, and say they were shown.)
TEST(Conversion, HtmlSaysWhereAndWhyItCutsAPage) {
    zqtest::TempDir dir;
    std::string tall =
        "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\nView Start, Name:  Tall: ~A\n"
        "View Rows Visible: :1:50000\nView Columns Visible: :A:A\nView End,\nSHEETS TABLE\n"
        "SHEET A ~Tall~\nSHEETS TABLE END\nBottom right corner : A50000\n"
        "Headers and Footers End\n";
    for (int row = 1; row <= 50000; ++row) tall += "(') A" + std::to_string(row) + " r\n";
    zqtest::writeFile(dir / "tall.zqs", tall);
    zqtest::writeFile(dir / "wide.zqs", manyCells(6000));
    struct Case {
        std::vector<std::string> arguments;
        const char *document;
        int64_t wanted;  // rows shown, 0: fewer than all, decided by the memory cap
        const char *why;
    };
    const Case cases[] = {
        {{"--max-rows", "0", "--max-page-cells", "0", "--max-memory", "4M"}, "tall.zqs", 0,
         "the rows after them did not fit into the memory limit of 4194304 bytes (--max-memory)"},
        {{"--max-rows", "120"}, "tall.zqs", 120, "a sheet shows at most 120 rows (--max-rows)"},
        {{}, "wide.zqs", 5000, "the page shows at most 50000 cells in all (--max-page-cells)"},
        {{"--max-page-cells", "1000"}, "wide.zqs", 100,
         "the page shows at most 1000 cells in all (--max-page-cells)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> arguments = {"-f", "html", dir / c.document};
        arguments.insert(arguments.begin(), c.arguments.begin(), c.arguments.end());
        const zqtest::RunResult run = zqdump(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        int64_t drawn = 0;
        for (size_t at = run.out.find("<tr data-row="); at != std::string::npos;
             at = run.out.find("<tr data-row=", at + 1))
            ++drawn;
        const int64_t all = std::string(c.document) == "tall.zqs" ? 50000 : 6000;
        if (c.wanted > 0) {
            EXPECT_EQ(drawn, c.wanted);
        }
        EXPECT_LT(drawn, all);
        EXPECT_GT(drawn, 0);
        // The last row drawn has its text: no empty rows stand for cut ones.
        const size_t last = run.out.rfind("<tr data-row=");
        EXPECT_TRUE(contains(run.out.substr(last, run.out.find("</tr>", last) - last), "r</td>") ||
                    contains(run.out.substr(last, run.out.find("</tr>", last) - last), "ledger"));
        const std::string cut = "the first " + std::to_string(drawn) + " of the sheet's " +
                                std::to_string(all) + " rows: " + c.why + "; " +
                                std::to_string(all - drawn) + " rows are left out";
        EXPECT_TRUE(contains(run.out, "<p class=\"note\">The page shows " + zqconvert::htmlEscape(cut)))
            << run.out.substr(run.out.rfind("<p class=\"note\">"), 400);
        EXPECT_TRUE(contains(run.err, ": warning: sheet \"" +
                                          std::string(c.document[0] == 't' ? "Tall" : "Ledger") +
                                          "\": the page shows " + cut))
            << run.err;
    }
}

// PNG, JPEG and GIF objects are images of the page, each at most 4 MiB; a
// larger one is named in the object list, no more.
TEST(Conversion, HtmlPicturesAreLimitedInSize) {
    zqtest::TempDir dir;
    const std::string png = zqtest::readFile(fixture("xlsx_picture.png"));
    zqtest::writeFile(dir / "xlsx_picture.png", png + std::string((size_t{5} << 20), '\0'));
    zqtest::writeFile(dir / "pictures.zqs", zqtest::readFile(fixture("xlsx_pictures.zqs")));
    const zqtest::RunResult run = zqdump({"-f", "html", dir / "pictures.zqs"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(contains(run.out, "<img")) << "a picture of more than 4 MiB in the page";
    EXPECT_TRUE(contains(run.out, "; its picture is left out: its data of 5.2 MB is more than the "
                                  "4 MiB a picture may have here</li>"))
        << run.out.substr(run.out.find("<ol class=\"objects\">"), 600);
    zqtest::writeFile(dir / "xlsx_picture.png", png);
    const zqtest::RunResult small = zqdump({"-q", "-f", "html", dir / "pictures.zqs"});
    EXPECT_TRUE(contains(small.out, "<img class=\"picture\" alt=\"Object 1\"")) << small.out;
    EXPECT_FALSE(contains(small.out, "src=\"file:")) << small.out;
}

// Memory stays near what one row needs: a document of 150,000 cells (about
// 6 MB) in every format, under a cap well below what holding its records
// would take; and a batch of twelve documents peaks as one of three does.
TEST(Conversion, MemoryStaysFlatAsDocumentsAndBatchesGrow) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine: peaks say nothing here";
#endif
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "ledger.zqs", manyCells(15000));
    // The same 48 MB in two units: --max-memory limits what zqdump may ask for, and 48 * 1024 =
    // 49152 KB is compared with the peak measured for the process as a whole.
    const int64_t capKilobytes = 48 * 1024;
    for (const char *format : {"jsonl", "text", "csv"}) {
        SCOPED_TRACE(format);
        const zqtest::RunResult run = zqdump(
            {"-q", "-f", format, "--max-memory", "48M", "-o", dir / "out", dir / "ledger.zqs"});
        // The run must have succeeded before its peak means anything, because one that stopped
        // early would pass the limit with ease.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_LT(run.peakKilobytes, capKilobytes);
    }

    // Both batches start from the same options, so the number of documents is the one difference
    // between them. They write to the same output file, which is fine as they run one after the
    // other.
    std::vector<std::string> few = {"-q", "-f", "jsonl", "-o", dir / "batch.jsonl"};
    std::vector<std::string> many = few;
    for (int i = 0; i < 12; ++i) {
        const std::string copy = dir / ("copy" + std::to_string(i) + ".zqs");
        // Hard links give twelve separate names for one file of about 6 MB, without writing some
        // 70 MB to disk.
        fs::create_hard_link(dir / "ledger.zqs", copy);
        if (i < 3) few.push_back(copy);
        many.push_back(copy);
    }
    const zqtest::RunResult three = zqdump(few);
    const zqtest::RunResult twelve = zqdump(many);
    ASSERT_EQ(twelve.exitCode, 0) << twelve.err;
    // The 8 MB allow for ordinary variation between runs. Nine more documents of about 6 MB each
    // would add some 54 MB if their contents were kept, so a leak of that kind is well outside the
    // allowance.
    EXPECT_LT(twelve.peakKilobytes, three.peakKilobytes + 8 * 1024)
        << "three documents: " << three.peakKilobytes << " KB, twelve: " << twelve.peakKilobytes
        << " KB";
}

// The grid formats' look-ahead, shortened to show what happens past it: a
// cell out of row order is reported, a wider row gets a longer CSV line.
TEST(Conversion, PastTheLookAhead) {
    const zqhost::Result<zqhost::Library> library = zqhost::Library::load(ZQ_LIBRARY_FILE);
    ASSERT_TRUE(library.ok());
    const zqhost::Reader reader(library.value());
    zqconvert::RunSettings settings;
    settings.format = zqconvert::Format::Csv;
    settings.lookAheadRows = 1;
    const auto run = [&](const char *name, std::string *out) {
        std::unique_ptr<zqconvert::Output> output = zqconvert::Output::toText(out);
        zqconvert::DocumentResult result = zqconvert::runDocument(
            reader, zqconvert::Input{fixture(name), ""}, "doc", settings, nullptr, output.get());
        output->flush();
        return result;
    };

    std::string csv;
    zqconvert::DocumentResult late = run("tool_out_of_order.zqs", &csv);
    EXPECT_TRUE(late.failed);
    ASSERT_EQ(late.errors.size(), 1u);
    EXPECT_TRUE(contains(late.errors[0],
                         "1 cell comes after a later row in the document (the "
                         "first: B1 after row 2) and is left out of the CSV"))
        << late.errors[0];
    EXPECT_EQ(csv, "\r\ntwo\r\nthree\r\n");

    csv.clear();
    zqconvert::DocumentResult wider = run("tool_basic.zqs", &csv);
    EXPECT_FALSE(wider.failed);
    EXPECT_EQ(
        csv,
        "Item,Cost\r\nLedger for March,\r\nPaper,$-12.50\r\n,\r\nToner,\"$1,234.50\",12.5%\r\n");
    ASSERT_EQ(wider.warnings.size(), 1u);
    EXPECT_TRUE(contains(wider.warnings[0], "(the first: row 5) has text beyond the 2 columns"))
        << wider.warnings[0];

    // Rows whose cells come in any column order, a place given twice (the
    // later wins), rows skipped: written as they come, the same as from a
    // look-ahead that holds them all (every text as wide as the first row's).
    zqtest::TempDir dir;
    std::string shuffled =
        "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\nView Start, Name:  S: ~A\n"
        "View Rows Visible: :1:40\nView Columns Visible: :A:E\nView End,\nSHEETS TABLE\n"
        "SHEET A ~S~\nSHEETS TABLE END\nBottom right corner : E40\n"
        "Symbols PageSet 1 1 1 1 1 10 0 0 0 0\nHeaders and Footers End\n";
    for (int row = 1; row <= 40; row += 1 + row % 3)
        for (const char *column : {"C", "A", "E", "B", "D", "A"})
            shuffled += std::string("(') ") + column + std::to_string(row) + " " + column +
                        (row < 10 ? "0" : "") + std::to_string(row) +
                        (column[0] == 'A' ? "," : "") + "\n";
    zqtest::writeFile(dir / "shuffled.zqs", shuffled);
    std::string streamed, held;
    settings.lookAheadRows = 1;
    const auto convert = [&](std::string *out) {
        std::unique_ptr<zqconvert::Output> output = zqconvert::Output::toText(out);
        EXPECT_FALSE(zqconvert::runDocument(reader, zqconvert::Input{dir / "shuffled.zqs", ""}, "doc",
                                         settings, nullptr, output.get())
                         .failed);
        output->flush();
    };
    for (zqconvert::Format format : {zqconvert::Format::Csv, zqconvert::Format::Text}) {
        settings.format = format;
        settings.lookAheadRows = 1;
        streamed.clear();
        convert(&streamed);
        settings.lookAheadRows = 1000;
        held.clear();
        convert(&held);
        EXPECT_EQ(streamed, held);
    }
    EXPECT_TRUE(contains(held, " 4 | A04, | B04")) << held;
    settings.format = zqconvert::Format::Csv;

    // Title rows further down than the rows held for them allow: the other
    // rows wait in a temporary file, with the same output.
    settings.lookAheadRows = 1000;
    fs::create_directories(dir / "held");
    fs::create_directories(dir / "twice");
    for (const std::string &document :
         {fixture("tool_basic.zqs"), std::string(ZQ_EXAMPLES) + "/quarterly_report.zqs"}) {
        // From the first cell on, or after some rows (the row then being
        // filled goes on in the file).
        for (const int64_t limit : {int64_t{1}, int64_t{300}})
            for (zqconvert::Format format : {zqconvert::Format::Csv, zqconvert::Format::Text}) {
                SCOPED_TRACE(document + " " + std::to_string(limit));
                settings.format = format;
                settings.outputDir = format == zqconvert::Format::Csv ? dir / "held" : "";
                std::string once, twice;
                std::unique_ptr<zqconvert::Output> first = zqconvert::Output::toText(&once);
                const zqconvert::DocumentResult kept = zqconvert::runDocument(
                    reader, zqconvert::Input{document, ""}, "doc", settings, nullptr, first.get());
                first->flush();
                settings.mostHeldBytes = limit;
                settings.outputDir = format == zqconvert::Format::Csv ? dir / "twice" : "";
                std::unique_ptr<zqconvert::Output> second = zqconvert::Output::toText(&twice);
                const zqconvert::DocumentResult reread = zqconvert::runDocument(
                    reader, zqconvert::Input{document, ""}, "doc", settings, nullptr, second.get());
                second->flush();
                settings.mostHeldBytes = int64_t{32} << 20;
                EXPECT_EQ(once, twice);
                EXPECT_EQ(kept.cells, reread.cells);
                EXPECT_EQ(kept.errors, reread.errors);
                if (format == zqconvert::Format::Csv) {
                    for (const auto &entry : fs::directory_iterator(dir / "held"))
                        EXPECT_EQ(
                            zqtest::readFile(entry.path()),
                            zqtest::readFile(dir / ("twice/" + entry.path().filename().string())))
                            << entry.path();
                }
            }
    }
    settings.outputDir.clear();
    settings.format = zqconvert::Format::Csv;

    // With the whole sheet in the look-ahead, order does not matter.
    settings.lookAheadRows = 1000;
    csv.clear();
    EXPECT_FALSE(run("tool_out_of_order.zqs", &csv).failed);
    EXPECT_EQ(csv, ",late\r\ntwo,\r\nthree,\r\n");
}


// The sheets of a document read on several threads write exactly what one
// thread writes, in every format, with the same messages and counts, also
// under memory caps that cost some sheets their end (those are read again
// one after another) and for documents that end early.
TEST(Conversion, SheetsOnSeveralThreadsWriteTheSame) {
    const zqhost::Result<zqhost::Library> library = zqhost::Library::load(ZQ_LIBRARY_FILE);
    ASSERT_TRUE(library.ok());
    const zqhost::Reader reader(library.value());
    zqtest::TempDir dir;
    struct Run {
        std::string out;
        std::map<std::string, std::string> files;
        zqconvert::DocumentResult result;
    };
    const auto run = [&](const std::string &path, zqconvert::RunSettings settings,
                         size_t threads) {
        Run r;
        const fs::path folder = dir / ("out-" + std::to_string(threads));
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (settings.format == zqconvert::Format::Csv) settings.outputDir = folder.string();
        settings.sheetThreads = threads;
        std::unique_ptr<zqconvert::Output> out = zqconvert::Output::toText(&r.out);
        r.result = zqconvert::runDocument(reader, zqconvert::Input{path, ""}, "doc", settings,
                                          nullptr, out.get());
        out->flush();
        for (const auto &entry : fs::directory_iterator(folder))
            r.files[entry.path().filename().string()] = zqtest::readFile(entry.path());
        return r;
    };
    std::vector<std::string> documents = {std::string(ZQ_EXAMPLES) + "/quarterly_report.zqs"};
    for (const char *name : {"cells_three_sheets.zqs", "tool_two_sheets.zqs",
                             "tool_sheet_names.zqs", "objects_planes.zqs", "tool_cut_short.zqs",
                             "tool_cell_outside_grid.zqs", "sheet_row_list_planes.zqs"})
        documents.push_back(fixture(name));
    // A workbook is written by one thread (and holds the time it was made).
    std::vector<zqconvert::Format> formats;
    for (const auto &named : zqconvert::formatNames())
        if (named.second != zqconvert::Format::Xlsx) formats.push_back(named.second);
    for (const std::string &document : documents) {
        for (zqconvert::Format format : formats) {
            for (int64_t cap : {int64_t{0}, int64_t{24} << 10, int64_t{40} << 10,
                                int64_t{64} << 10}) {
                SCOPED_TRACE(document + " " + zqconvert::extensionOf(format) + " cap " +
                             std::to_string(cap));
                zqconvert::RunSettings settings;
                settings.format = format;
                settings.maxMemory = cap;
                const Run one = run(document, settings, 1);
                const Run four = run(document, settings, 4);
                EXPECT_EQ(four.out, one.out);
                EXPECT_EQ(four.files, one.files);
                EXPECT_EQ(four.result.errors, one.result.errors);
                EXPECT_EQ(four.result.warnings, one.result.warnings);
                EXPECT_EQ(four.result.errorKind, one.result.errorKind);
                EXPECT_EQ(four.result.sheets, one.result.sheets);
                EXPECT_EQ(four.result.cells, one.result.cells);
            }
        }
    }
}

}  // namespace

// A document whose bytes are in memory converts under the name it is given,
// as the file does under its path, and so does a document already open; an
// output that hands each buffer to a function gets the same bytes, and a
// function that refuses fails the document as an unwritable output.
TEST(Conversion, BytesInMemoryToACallback) {
    const zqhost::Result<zqhost::Library> library = zqhost::Library::load(ZQ_LIBRARY_FILE);
    ASSERT_TRUE(library.ok());
    const zqhost::Reader reader(library.value());
    zqconvert::RunSettings settings;
    settings.format = zqconvert::Format::Jsonl;
    const std::string path = fixture("tool_two_sheets.zqs");

    std::string fromFile;
    std::unique_ptr<zqconvert::Output> text = zqconvert::Output::toText(&fromFile);
    ASSERT_FALSE(zqconvert::runDocument(reader, zqconvert::Input{path, ""}, "doc", settings,
                                        nullptr, text.get())
                     .failed);
    text->flush();

    const std::string bytes = zqtest::readFile(path);
    zqconvert::Input input{path, ""};
    input.bytes = &bytes;
    std::string streamed;
    int calls = 0;
    std::unique_ptr<zqconvert::Output> callback = zqconvert::Output::toCallback(
        [&](std::string_view chunk) {
            ++calls;
            streamed.append(chunk);
            return true;
        },
        "the page");
    const zqconvert::DocumentResult result =
        zqconvert::runDocument(reader, input, "doc", settings, nullptr, callback.get());
    callback->close();
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.name, path);
    EXPECT_GE(calls, 1);
    EXPECT_EQ(streamed, fromFile);

    // A document kept open converts again and again to the same bytes.
    auto open = reader.open(path);
    ASSERT_TRUE(open.ok());
    zqconvert::Input opened{path, ""};
    opened.document = open.value().get();
    for (int round = 0; round < 2; ++round) {
        std::string again;
        std::unique_ptr<zqconvert::Output> text2 = zqconvert::Output::toText(&again);
        EXPECT_FALSE(
            zqconvert::runDocument(reader, opened, "doc", settings, nullptr, text2.get()).failed);
        text2->flush();
        EXPECT_EQ(again, fromFile) << round;
    }

    std::unique_ptr<zqconvert::Output> refusing = zqconvert::Output::toCallback(
        [](std::string_view) { return false; }, "the page");
    const zqconvert::DocumentResult refused =
        zqconvert::runDocument(reader, input, "doc", settings, nullptr, refusing.get());
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.errorKind, "unwritable");
    ASSERT_FALSE(refused.errors.empty());
    EXPECT_EQ(refused.errors.back(), "cannot write the page: the receiver refused it");
}
