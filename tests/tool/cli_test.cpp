// zqdump as a user runs it: usage errors (exit 2), documents that fail (exit
// 1) with a message naming the document, batches from folders and list files
// in parallel, output folders, written objects, the progress bar and summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "zqdump_run.h"

namespace {

namespace fs = std::filesystem;

using zqtest::contains;
using zqtest::zqdump;

// Runs the zqdump program as a child process and judges it by its exit code, its two output
// streams and the files it leaves behind. Runs that need only arguments and one expected message
// are rows of ExitCase, all passed through the single body of ExitCodes. The Cli tests take the
// cases that need more, such as inputs written on the spot, a chosen working folder, piped input
// or a terminal. They put files they make in a TempDir of their own, so no test depends on another
// or on the order they run in. Ready-made inputs come from the ZQ_FIXTURES folder and expected
// output from ZQ_GOLDEN.
struct ExitCase {
    const char *name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;  // expected on standard error
};

// Adds nothing to the base class; it exists so that the rows have a suite to be instantiated
// under, and GetParam hands the body one row at a time.
class ExitCodes : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodes, AndTheMessage) {
    const ExitCase &c = GetParam();
    const zqtest::RunResult run = zqdump(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // The message is looked for anywhere in standard error, so a row can give just the telling
    // part, such as "--colour", and leave the rest of the wording free.
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    // A usage error must leave standard output empty, so a redirected file gets no half result.
    // Exit 1 is not held to this, because a failed document can still be reported on standard
    // output, as the jsonl error record in ListPrintsTheSheets is.
    if (c.exitCode == 2) {
        EXPECT_EQ(run.out, "");
    }
}

// Each row's name becomes the last part of its test name, so it must be unique and use only
// letters, digits and underscores. The size rows fix how --max-memory is read: 2K and 2KB both
// give 2 * 1024 = 2048 bytes, and 1.5k gives 1536, so the unit may be lower case and the number
// may have a fraction. The CSV row for the two-sheet document ends in 2, not 1: the document can
// be read, but the request does not suit it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCodes,
    ::testing::Values(
        ExitCase{"no_documents", {}, 2, "zqdump: no documents given"},
        ExitCase{"unknown_option", {"--colour", "tool_basic.zqs"}, 2, "--colour"},
        ExitCase{"unknown_format", {"-f", "xml", "tool_basic.zqs"}, 2, "xml"},
        ExitCase{"output_and_output_dir",
                 {"-o", "x.txt", "--output-dir", "out", "tool_basic.zqs"},
                 2,
                 "excludes"},
        ExitCase{
            "bad_memory_size", {"--max-memory", "lots", "tool_basic.zqs"}, 2, "not a size: lots"},
        ExitCase{"csv_of_two_documents",
                 {"-f", "csv", "tool_basic.zqs", "tool_strings.zqs"},
                 2,
                 "give --output-dir"},
        ExitCase{"csv_of_a_two_sheet_document",
                 {"-f", "csv", "tool_two_sheets.zqs"},
                 2,
                 "tool_two_sheets.zqs: it has 2 sheets and CSV holds one"},
        ExitCase{"html_of_two_documents",
                 {"-f", "html", "tool_basic.zqs", "tool_strings.zqs"},
                 2,
                 "one page per document"},
        ExitCase{"missing_file",
                 {"no_such_report.zqs"},
                 1,
                 "zqdump: no_such_report.zqs: cannot open it: No such file or directory"},
        ExitCase{
            "not_this_format",
            {"tool_not_a_document.zqs"},
            1,
            "zqdump: tool_not_a_document.zqs: not a document of this format: it does not begin "
            "with \"*BEGIN SPREADSHEETS VERSION=\""},
        ExitCase{"unknown_version",
                 {"tool_unknown_version.zqs"},
                 1,
                 "tool_unknown_version.zqs: format version \"510\" is not one this reader knows"},
        ExitCase{"no_sheets",
                 {"tool_no_sheets.zqs"},
                 1,
                 "tool_no_sheets.zqs: the document has no sheets"},
        ExitCase{"damaged_sheet_table",
                 {"tool_damaged_sheet_table.zqs"},
                 1,
                 "tool_damaged_sheet_table.zqs: the document is damaged"},
        ExitCase{
            "cut_short",
            {"tool_cut_short.zqs"},
            1,
            "tool_cut_short.zqs: the document is damaged or cut short: only 1 sheet could be "
            "found, and it cannot be opened (\"Only\")"},
        ExitCase{
            "cell_outside_the_grid",
            {"tool_cell_outside_grid.zqs"},
            1,
            "tool_cell_outside_grid.zqs: a cell line of sheet \"Small\" addresses a cell outside "
            "the sheet's grid (A1:B2)"},
        ExitCase{
            "out_of_memory",
            {"--max-memory", "2K", "tool_basic.zqs"},
            1,
            "tool_basic.zqs: out of memory: reading it needs more than the limit of 2048 bytes"},
        ExitCase{"bad_timeout", {"--timeout", "soon", "tool_basic.zqs"}, 2, "--timeout"},
        ExitCase{"memory_size_with_unit",
                 {"--max-memory", "2KB", "tool_basic.zqs"},
                 1,
                 "out of memory: reading it needs more than the limit of 2048 bytes"},
        ExitCase{"fractional_memory_size",
                 {"--max-memory", "1.5k", "tool_basic.zqs"},
                 1,
                 "out of memory: reading it needs more than the limit of 1536 bytes"},
        ExitCase{"no_such_sheet",
                 {"--sheet", "Totals", "tool_two_sheets.zqs"},
                 1,
                 "there is no sheet named or numbered \"Totals\" (its sheets: 1 \"Stock\", 2 "
                 "\"Prices\")"},
        ExitCase{
            "folder_without_documents", {"../tool/golden"}, 1, "the folder holds no documents"},
        ExitCase{
            "missing_list_file", {"--from", "no_such_list.txt"}, 1, "the list file cannot be read"},
        ExitCase{"library_that_is_not_there",
                 {"--library", "/no/such/libzqread.so", "tool_basic.zqs"},
                 1,
                 "cannot load reader library /no/such/libzqread.so"},
        ExitCase{"all_well", {"tool_basic.zqs"}, 0, "zqdump: 1 document read, 0 failed"}),
    [](const ::testing::TestParamInfo<ExitCase> &param) { return param.param.name; });

TEST(Cli, HelpAndVersion) {
    const zqtest::RunResult help = zqdump({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.out, "Usage: zqdump [OPTIONS] [inputs...]")) << help.out;
    // Looks for a sample of the options, not the whole list; the loop prints the name of a missing
    // one.
    for (const char *option : {"--list", "--sheet", "--format", "--output-dir", "--extract-objects",
                               "--linked-root", "--jobs", "--max-memory", "--library", "--version"})
        EXPECT_TRUE(contains(help.out, option)) << option;
    // The first line of the description (also the manual page's) names every
    // format the tool writes.
    const std::string first = help.out.substr(0, help.out.find("\n\n"));
    // The text searched ends at the first blank line, so a format mentioned only further down, say
    // under --format, does not count.
    for (const char *format : {"text grid", "JSON lines", "CSV", "HTML", "xlsx"})
        EXPECT_TRUE(contains(first, format)) << format << " not in: " << first;
    const zqtest::RunResult version = zqdump({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // "begins with" test.
    EXPECT_EQ(version.out.rfind("zqdump ", 0), 0u) << version.out;
}

// A grid corner at row 70 million asks for a row table of more than 1 GiB:
// refused by the default cap at once.
TEST(Cli, DefaultMemoryCapRefusesAHugeGrid) {
    zqtest::TempDir dir;
    // The file is a few lines long, so only the corner it declares can break the limit. The
    // default cap of 1073741824 bytes divided by 70000000 rows leaves about 15 bytes a row, and a
    // row table needing 16 or more goes over it.
    zqtest::writeFile(dir / "corner.zqs",
                      "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n"
                      "View Start, Name:  Wide: ~A\nView End,\n"
                      "Bottom right corner : AB70000000\nHeaders and Footers End\n(F2) A1 1\n");
    const zqtest::RunResult run = zqdump({dir / "corner.zqs"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "corner.zqs: out of memory: reading it needs more than the "
                                  "limit of 1073741824 bytes"))
        << run.err;
}

// A document of many sheets over a grid of many rows: every sheet open builds
// a cleared flag row for each grid row, as it must, which makes seconds of
// work in all; the time budget cuts it.
TEST(Cli, TimeBudgetEndsTheDocument) {
    std::string document = "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n";
    // 16000 sheets over the 100000 rows set below come to 1.6 billion flag rows, far more than 0.3
    // seconds allows. Lowering either number brings the test closer to finishing within its budget
    // and so failing on a fast machine.
    for (int i = 0; i < 16000; ++i)
        document += "View Start, Name:  S" + std::to_string(i) + ": ~A\nView End,\n";
    document += "Bottom right corner : B100000\nHeaders and Footers End\n(F2) A1 1\n";
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "tail.zqs", document);
    // The jsonl format is chosen because it puts the error kind, "timed-out", on standard output,
    // where its repeats can be looked for. The first and last positions found are equal when the
    // word does not repeat.
    const zqtest::RunResult run = zqdump({"-f", "jsonl", "--timeout", "0.3", dir / "tail.zqs"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "tail.zqs: timed out: reading it took longer than the limit of "
                                  "0.3 seconds"))
        << run.err;
    // Once, not again for every sheet after it.
    EXPECT_EQ(run.out.find("timed-out"), run.out.rfind("timed-out")) << run.out.substr(0, 2000);
}

TEST(Cli, EmptyFileAndStandardInput) {
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "empty.zqs", "");
    const zqtest::RunResult empty = zqdump({dir / "empty.zqs"});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_TRUE(contains(empty.err, "empty.zqs: not a document of this format: the file is empty"));

    zqtest::RunOptions options;
    // The whole document is handed over as standard input, and the "-" argument tells the program
    // to read it from there.
    options.input = zqtest::readFile(std::string(ZQ_FIXTURES) + "/tool_basic.zqs");
    const zqtest::RunResult piped = zqdump({"-q", "-"}, options);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    // The heading takes 20 characters and its line end one more, so 23 characters reach two into
    // the next line. Comparing from position 0 also shows that nothing is printed ahead of the
    // heading.
    EXPECT_EQ(piped.out.substr(0, 23), "== standard input ==\n--");
}

// Standard input goes to a temporary file as it is read: a long one costs no
// memory (once it was all held, then copied, and ended in std::bad_alloc),
// and one that cannot be read says why.
TEST(Cli, StandardInputIsSpooledNotHeld) {
    zqtest::TempDir dir;
    // The shell opens the file as standard input, so the test never holds its contents. With exec
    // the program takes the shell's place, and the exit code and peak memory measured are its own.
    // The shell splits the command into words, so one arguments string can carry several options.
    const auto fromStandardInput = [&](const std::string &arguments, const std::string &from) {
        return zqtest::runProgram({"/bin/sh", "-c",
                                   std::string("exec ") + ZQDUMP_PROGRAM + " --library " +
                                       ZQ_LIBRARY_FILE + " " + arguments + " - < " + from});
    };
    // 160 MB of zeros, made without holding them (a child's peak counts
    // what it shares with the test before it runs the program).
    zqtest::writeFile(dir / "zeros", "");
    // Growing an empty file fills it with zeros; 160 << 20 is 167772160 bytes.
    fs::resize_file(dir / "zeros", uintmax_t{160} << 20);
    // The input is ten times the 16M limit, yet the failure must be about its contents and not
    // about memory, so the spooled bytes do not count against the limit.
    const zqtest::RunResult run = fromStandardInput("-q --max-memory 16M", dir / "zeros");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "standard input: not a document of this format")) << run.err;
#if !defined(__SANITIZE_ADDRESS__)
    // The bound is 64 MiB, well under the 160 MiB piped in, so holding the input even once would
    // break it. AddressSanitizer adds much memory of its own, so the check is left out of such
    // builds.
    EXPECT_LT(run.peakKilobytes, 64 * 1024);
#endif

    // The shell can open a folder for reading; it is the first read from it that fails, so this
    // reaches the read error and not an open error.
    const zqtest::RunResult folder = fromStandardInput("", dir.path());
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_TRUE(contains(folder.err, "zqdump: standard input: cannot be read: Is a directory"))
        << folder.err;
}

// A failing document among good ones: the others are read and printed in
// the order given, the failure is named, and the batch exits 1.
TEST(Cli, BatchWithAFailureReadsTheRest) {
    // Three jobs for three documents let them finish in any order, so the order checked below has
    // to come from the program's own sequencing of its output.
    const zqtest::RunResult run =
        zqdump({"-j", "3", "tool_basic.zqs", "tool_no_sheets.zqs", "tool_strings.zqs"});
    EXPECT_EQ(run.exitCode, 1);
    const size_t basic = run.out.find("== tool_basic.zqs ==");
    const size_t strings = run.out.find("== tool_strings.zqs ==");
    // Both positions must be real before they are compared: npos is the largest size_t, so a
    // missing second heading would otherwise pass as coming later.
    ASSERT_NE(basic, std::string::npos);
    ASSERT_NE(strings, std::string::npos);
    EXPECT_LT(basic, strings);
    EXPECT_TRUE(contains(run.err, "zqdump: tool_no_sheets.zqs: the document has no sheets\n"));
    // The failed document is not counted as read: three were given, two read and one failed.
    EXPECT_TRUE(contains(run.err, "zqdump: 2 documents read, 1 failed\n"));
    EXPECT_FALSE(contains(run.err, "\r")) << "a progress bar on a pipe";
}

TEST(Cli, FoldersAndListFilesInParallelGiveTheSameOutput) {
    zqtest::TempDir dir;
    fs::create_directories(dir / "batch/more");
    for (const char *name : {"tool_two_sheets.zqs", "tool_basic.zqs", "tool_strings.zqs"})
        fs::copy_file(std::string(ZQ_FIXTURES) + "/" + name, dir / (std::string("batch/") + name));
    // The upper-case ending checks that documents in a folder are recognised whatever the case of
    // their extension.
    fs::copy_file(std::string(ZQ_FIXTURES) + "/tool_basic.zqs", dir / "batch/more/again.ZQS");
    zqtest::writeFile(dir / "batch/notes.txt", "not a document\n");
    // The list holds what a reader of it must cope with: a comment, an empty line, a plain file
    // name, and a folder name with blanks on both sides.
    zqtest::writeFile(dir / "list.txt",
                      "# documents of the batch\n\nbatch/tool_strings.zqs\n  batch/more  \n");

    // Running inside the temporary folder lets the inputs be given as relative names, which then
    // appear unchanged in the headings compared below.
    zqtest::RunOptions inDir;
    inDir.cwd = dir.path();
    const zqtest::RunResult one = zqdump({"-q", "-j", "1", "batch"}, inDir);
    const zqtest::RunResult four = zqdump({"-q", "-j", "4", "batch"}, inDir);
    ASSERT_EQ(one.exitCode, 0) << one.err;
    ASSERT_EQ(four.exitCode, 0) << four.err;
    // The number of jobs may change the speed but not a byte of the output.
    EXPECT_EQ(one.out, four.out);
    // Name order within the folder; the other file and the inner folder left out.
    std::vector<std::string> headings;
    std::istringstream lines(one.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("== ", 0) == 0) headings.push_back(line);
    EXPECT_EQ(headings, (std::vector<std::string>{
                            "== batch/tool_basic.zqs ==", "== batch/tool_strings.zqs ==",
                            "== batch/tool_two_sheets.zqs =="}));

    // With -r the inner folder adds one document to the three above. The run leaves out -q, since
    // the summary on standard error is what gives the count.
    const zqtest::RunResult recursive = zqdump({"-r", "batch"}, inDir);
    EXPECT_TRUE(contains(recursive.out, "== batch/more/again.ZQS =="));
    EXPECT_TRUE(contains(recursive.err, "zqdump: 4 documents read, 0 failed"));

    const zqtest::RunResult listed = zqdump({"--from", "list.txt"}, inDir);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // By name batch/more would sort before batch/tool_strings.zqs, so this order can only come
    // from the list file.
    EXPECT_LT(listed.out.find("== batch/tool_strings.zqs =="),
              listed.out.find("== batch/more/again.ZQS =="));
    EXPECT_TRUE(contains(listed.err, "zqdump: 2 documents read, 0 failed"));
}

TEST(Cli, OutputFolderNamesAFilePerDocumentAndSheet) {
    zqtest::TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    // Both copies are called report.zqs, so their output names would clash if they were built from
    // the file name alone.
    fs::copy_file(std::string(ZQ_FIXTURES) + "/tool_two_sheets.zqs", dir / "a/report.zqs");
    fs::copy_file(std::string(ZQ_FIXTURES) + "/tool_basic.zqs", dir / "b/report.zqs");
    zqtest::RunOptions inDir;
    inDir.cwd = dir.path();

    const zqtest::RunResult csv =
        zqdump({"-f", "csv", "--output-dir", "out", "a/report.zqs", "b/report.zqs"}, inDir);
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out, "");
    // A CSV name is made of the document's stem, the sheet's number and the sheet's name. Lines
    // end in a carriage return and a line feed.
    EXPECT_EQ(zqtest::readFile(dir / "out/report-1-Stock.csv"),
              "Part,Count\r\nBolt,120\r\nNut,80\r\n");
    EXPECT_EQ(zqtest::readFile(dir / "out/report-2-Prices.csv"),
              zqtest::readFile(std::string(ZQ_GOLDEN) + "/tool_two_sheets.Prices.csv"));
    // The second document of the same name gets its own stem.
    EXPECT_EQ(zqtest::readFile(dir / "out/report-2-1-Ledger.csv"),
              zqtest::readFile(std::string(ZQ_GOLDEN) + "/tool_basic.csv"));

    // HTML makes one page per document, so the names carry no sheet part and the second page is
    // simply report-2. The headings show which input each page came from.
    const zqtest::RunResult html =
        zqdump({"-f", "html", "--output-dir", "pages", "a/report.zqs", "b/report.zqs"}, inDir);
    ASSERT_EQ(html.exitCode, 0) << html.err;
    EXPECT_TRUE(contains(zqtest::readFile(dir / "pages/report.html"), "<h1>a/report.zqs</h1>"));
    EXPECT_TRUE(contains(zqtest::readFile(dir / "pages/report-2.html"), "<h1>b/report.zqs</h1>"));

    // Unlike CSV, jsonl can hold several documents in one file, so -o is accepted with two inputs.
    const zqtest::RunResult toFile =
        zqdump({"-f", "jsonl", "-o", "all.jsonl", "a/report.zqs", "b/report.zqs"}, inDir);
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    const std::string all = zqtest::readFile(dir / "all.jsonl");
    EXPECT_EQ(all.rfind("{\"type\":\"document\",\"document\":\"a/report.zqs\"", 0), 0u);
    // The leading line feed shows that the second document's record starts on a line of its own.
    EXPECT_TRUE(contains(all, "\n{\"type\":\"document\",\"document\":\"b/report.zqs\""));
}

TEST(Cli, ExtractedObjectHoldsTheGraphicsBlock) {
    zqtest::TempDir dir;
    // The objects folder is not made beforehand, so the program has to create it.
    const zqtest::RunResult run =
        zqdump({"-q", "-f", "jsonl", "--extract-objects", dir / "objects", "tool_two_sheets.zqs"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string path = dir / "objects/tool_two_sheets-1-Stock-object1.gfx";
    // The block is written out exactly, with its BEGIN and END lines kept.
    EXPECT_EQ(zqtest::readFile(path),
              "*BEGIN GRAPHICS VERSION=1 logo\nline 0,0 64,32\n*END GRAPHICS\n");
    EXPECT_TRUE(contains(run.out, "\"extractedTo\":\"" + path + "\""));
    // The distance from the first entry to the end iterator is the number of entries, so nothing
    // else may be written beside the one object.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "objects"), fs::directory_iterator()), 1);
}

TEST(Cli, ListPrintsTheSheets) {
    const zqtest::RunResult json =
        zqdump({"-q", "--list", "-f", "jsonl", "tool_two_sheets.zqs", "tool_no_sheets.zqs"});
    // One bad document makes the exit code 1 even when listing, while the good one is still listed
    // and the failure becomes a record with its kind and message.
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_TRUE(contains(json.out, "\"sheets\":[{\"number\":1,\"name\":\"Stock\""));
    EXPECT_TRUE(contains(json.out,
                         "{\"type\":\"document\",\"document\":\"tool_no_sheets.zqs\",\"error\":"
                         "{\"kind\":\"no-sheets\",\"message\":\"the document has no sheets\"}}"));
}

TEST(Cli, ProgressBarOnlyOnATerminal) {
    zqtest::RunOptions terminal;
    // The inputs are named without a folder, so the program must run where the fixtures are.
    terminal.cwd = ZQ_FIXTURES;
    terminal.errorOnTerminal = true;
    const zqtest::RunResult shown = zqdump({"tool_basic.zqs", "tool_strings.zqs"}, terminal);
    EXPECT_EQ(shown.exitCode, 0);
    // The bar redraws itself by returning to the start of its line, hence the carriage return
    // before it; the full bar and 2/2 are its final state.
    EXPECT_TRUE(contains(shown.err, "\r[##############################] 2/2 documents"))
        << shown.err;
    EXPECT_TRUE(contains(shown.err, "zqdump: 2 documents read, 0 failed"));

    // One document shows its bytes read, the time taken and the rate.
    const zqtest::RunResult one = zqdump({"tool_basic.zqs"}, terminal);
    EXPECT_TRUE(contains(one.err, "\r[##############################] 1/1 documents, ")) << one.err;
    // The time is matched only as far as 0:00, which allows anything under ten seconds without
    // tying the test to the machine's speed.
    EXPECT_TRUE(contains(one.err, " KB, 0:00")) << one.err;

    const zqtest::RunResult suppressed =
        zqdump({"--no-progress", "tool_basic.zqs", "tool_strings.zqs"}, terminal);
    // The summary line also says "documents", but with " read" after it, so these two patterns
    // match the bar and not the summary.
    EXPECT_FALSE(contains(suppressed.err, "documents\r")) << suppressed.err;
    EXPECT_FALSE(contains(suppressed.err, "[#")) << suppressed.err;
}

}  // namespace
