// zqdump's output files against a hostile or failing file system: links
// planted where outputs go are replaced, never followed; a document's files
// appear whole and only when it succeeded; no two files of a batch share a
// name; no output, objects included, replaces an input; a full disk leaves
// no cut file under a final name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zqdump_run.h"

namespace {

namespace fs = std::filesystem;

using zqtest::contains;
using zqtest::zqdump;

std::string fixture(const std::string &name) { return std::string(ZQ_FIXTURES) + "/" + name; }

zqtest::RunOptions in(const zqtest::TempDir &dir) {
    zqtest::RunOptions options;
    options.cwd = dir.path();
    return options;
}

// The names in a folder, temporary files included.
std::vector<std::string> namesIn(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A document of one sheet with cells, and a linked object (to link, a file
// beside it) when given.
std::string document(const std::string &sheet, const std::string &link = "") {
    std::string text =
        "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n"
        "View Start, Name:  " +
        sheet +
        ": ~A\n"
        "View Rows Visible: :1:4\nView Columns Visible: :A:C\nView End,\n"
        "SHEETS TABLE\nSHEET A ~" +
        sheet +
        "~\nSHEETS TABLE END\n"
        "Bottom right corner : C4\n";
    if (!link.empty())
        text +=
            "Graphic Obj Start: 1\nObject Type: Graphics\nObject Plane: A\n"
            "Object Path: " +
            link +
            "\n"
            "Object Attrs: Hidden:0, Locked:0, Print:1, Link:1, NoBorder:0\n"
            "Top corner A:B2 X = 0 Y = 0\nBot corner A:C3 X = 0 Y = 0\n"
            "*BEGIN GRAPHICS VERSION=1 embedded\n*END GRAPHICS\nGraphic Obj End: 1\n";
    return text + "Headers and Footers End\n(') A1 " + sheet + "\n(') B2 two\n";
}

struct PlantedLink {
    const char *name;
    std::vector<std::string> arguments;
    const char *planted;  // where the output goes, in the folder out
};

class PlantedLinks : public ::testing::TestWithParam<PlantedLink> {};

TEST_P(PlantedLinks, AreReplacedNeverFollowed) {
    const PlantedLink &c = GetParam();
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "r.zqs", document("S", "pic.gfx"));
    zqtest::writeFile(dir / "pic.gfx", "picture bytes");
    zqtest::writeFile(dir / "victim.txt", "victim\n");
    fs::create_directory(dir / "out");
    fs::create_symlink("../victim.txt", dir / ("out/" + std::string(c.planted)));

    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("r.zqs");
    const zqtest::RunResult run = zqdump(arguments, in(dir));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(zqtest::readFile(dir / "victim.txt"), "victim\n");
    const std::string written = dir / ("out/" + std::string(c.planted));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written))) << written;
    EXPECT_NE(zqtest::readFile(written), "victim\n");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PlantedLinks,
    ::testing::Values(PlantedLink{"jsonl", {"-f", "jsonl", "--output-dir", "out"}, "r.jsonl"},
                      PlantedLink{"csv", {"-f", "csv", "--output-dir", "out"}, "r-1-S.csv"},
                      PlantedLink{"html", {"-f", "html", "--output-dir", "out"}, "r.html"},
                      PlantedLink{"object", {"--extract-objects", "out"}, "r-1-S-object1.gfx"}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(Outputs, AnOutputFileThatIsALinkIsRefusedUnlessForced) {
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "r.zqs", document("S"));
    zqtest::writeFile(dir / "victim.txt", "victim\n");
    fs::create_symlink("victim.txt", dir / "r.txt");

    const zqtest::RunResult refused = zqdump({"-o", "r.txt", "r.zqs"}, in(dir));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(contains(refused.err, "-o r.txt: it is a symbolic link")) << refused.err;
    EXPECT_EQ(zqtest::readFile(dir / "victim.txt"), "victim\n");

    const zqtest::RunResult forced = zqdump({"--force", "-o", "r.txt", "r.zqs"}, in(dir));
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(contains(zqtest::readFile(dir / "victim.txt"), "two")) << "not written through";
    EXPECT_TRUE(fs::is_symlink(dir / "r.txt"));

    // A regular file is replaced whole: its old bytes never mix with new ones.
    zqtest::writeFile(dir / "plain.txt", std::string(100000, 'x'));
    EXPECT_EQ(zqdump({"-o", "plain.txt", "r.zqs"}, in(dir)).exitCode, 0);
    EXPECT_EQ(zqtest::readFile(dir / "plain.txt").find('x'), std::string::npos);
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"plain.txt", "r.txt", "r.zqs", "victim.txt"}));
}

TEST(Outputs, AFailedDocumentLeavesNothingAndSaysSo) {
    zqtest::TempDir dir;
    fs::copy_file(fixture("tool_cell_outside_grid.zqs"), dir / "bad.zqs");
    zqtest::writeFile(dir / "good.zqs", document("S"));
    std::vector<std::string> formats = {"csv", "jsonl"};
#ifdef ZQCONVERT_HAVE_XLSX
    formats.push_back("xlsx");
#endif
    for (const std::string &format : formats) {
        SCOPED_TRACE(format);
        fs::remove_all(dir / "out");
        const zqtest::RunResult run =
            zqdump({"-q", "-f", format, "--output-dir", "out", "bad.zqs", "good.zqs"}, in(dir));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(run.err, "bad.zqs: as it failed, its file is not written")) << run.err;
        for (const std::string &name : namesIn(dir / "out"))
            EXPECT_EQ(name.rfind("good", 0), 0u) << name;
    }
}

TEST(Outputs, AnEmptySheetGetsAnEmptyCsvFile) {
    zqtest::TempDir dir;
    std::string two = document("Full");
    // A second sheet without a cell of text.
    two.replace(two.find("SHEETS TABLE\n"), 0,
                "View Start, Name:  Empty: ~B\nView Rows Visible: :1:4\n"
                "View Columns Visible: :A:C\nView End,\n");
    two.replace(two.find("SHEETS TABLE END"), 0, "SHEET B ~Empty~\n");
    zqtest::writeFile(dir / "t.zqs", two);
    const zqtest::RunResult run = zqdump({"-f", "csv", "--output-dir", "out", "t.zqs"}, in(dir));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(namesIn(dir / "out"), (std::vector<std::string>{"t-1-Full.csv", "t-2-Empty.csv"}));
    EXPECT_EQ(fs::file_size(dir / "out/t-2-Empty.csv"), 0u);
}

TEST(Outputs, TwoDocumentsNeverShareAFileName) {
    zqtest::TempDir dir;
    // "a" with a sheet "1-x" and "a-1" with a sheet "x": once both
    // a-1-1-x.csv.
    zqtest::writeFile(dir / "a.zqs", document("1-x"));
    zqtest::writeFile(dir / "a-1.zqs", document("x"));
    const zqtest::RunResult run =
        zqdump({"-q", "-f", "csv", "--output-dir", "out", "a.zqs", "a-1.zqs"}, in(dir));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(namesIn(dir / "out"), (std::vector<std::string>{"a-1-1-x.csv", "a-1-1_x.csv"}));
    EXPECT_TRUE(contains(zqtest::readFile(dir / "out/a-1-1_x.csv"), "1-x"));

    // An object named as a sheet's file in the same folder: "S-1" has a
    // third sheet "object1", "S" a sheet "3" with an object linked to a
    // .csv. Whatever the number of jobs, the first document of the batch
    // is written and the second fails.
    std::string three = document("A");
    three.replace(three.find("SHEETS TABLE\n"), 0,
                  "View Start, Name:  B: ~B\nView End,\nView Start, Name:  object1: ~C\n"
                  "View Rows Visible: :1:2\nView Columns Visible: :A:B\nView End,\n");
    three.replace(three.find("SHEETS TABLE END"), 0, "SHEET B ~B~\nSHEET C ~object1~\n");
    zqtest::writeFile(dir / "S-1.zqs", three);
    zqtest::writeFile(dir / "S.zqs", document("3", "table.csv"));
    zqtest::writeFile(dir / "table.csv", "linked,table\r\n");
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(dir / "same");
        const zqtest::RunResult clash =
            zqdump({"-q", "-j", jobs, "-f", "csv", "--output-dir", "same", "--extract-objects",
                    "same", "S-1.zqs", "S.zqs"},
                   in(dir));
        EXPECT_EQ(clash.exitCode, 1);
        EXPECT_TRUE(contains(clash.err,
                             "S.zqs: cannot write same/S-1-3-object1.csv: S-1.zqs, earlier in "
                             "this batch, wrote a file of that name"))
            << clash.err;
        // The first document's sheet (it has no cells), not the linked table.
        EXPECT_EQ(zqtest::readFile(dir / "same/S-1-3-object1.csv"), "");
        EXPECT_FALSE(fs::exists(dir / "same/S-1-3.csv"));
    }
}

TEST(Outputs, AnExtractedObjectNeverReplacesAnInput) {
    zqtest::TempDir dir;
    // The object's file would be a-1-S-object1.zqs, the second input.
    zqtest::writeFile(dir / "a.zqs", document("S", "linked.zqs"));
    zqtest::writeFile(dir / "linked.zqs", "not the input\n");
    const std::string second = document("T");
    zqtest::writeFile(dir / "a-1-S-object1.zqs", second);
    const zqtest::RunResult run =
        zqdump({"-q", "--extract-objects", ".", "a.zqs", "a-1-S-object1.zqs"}, in(dir));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(
        contains(run.err, "a.zqs: cannot write ./a-1-S-object1.zqs: it is one of the inputs"))
        << run.err;
    EXPECT_EQ(zqtest::readFile(dir / "a-1-S-object1.zqs"), second);
    EXPECT_FALSE(contains(run.err, "a-1-S-object1.zqs: not a document")) << run.err;
}

// A write that fails part way (a disk that fills up) fails the document and
// leaves neither a cut file under the final name nor a temporary one; a file
// of that name from before stays as it was.
TEST(Outputs, AFullDiskLeavesNoCutFile) {
    zqtest::TempDir dir;
    std::string big = document("S");
    for (int row = 5; row < 3000; ++row) big += "(') A" + std::to_string(row % 4 + 1) + " filler\n";
    zqtest::writeFile(dir / "big.zqs", big);
    fs::create_directory(dir / "out");
    zqtest::writeFile(dir / "out/big.jsonl", "from before\n");
    zqtest::RunOptions limited = in(dir);
    limited.fileSizeLimit = 64 * 1024;
    for (const auto &arguments :
         std::vector<std::vector<std::string>>{{"-f", "jsonl", "--output-dir", "out", "big.zqs"},
                                               {"-f", "jsonl", "-o", "out/big.jsonl", "big.zqs"}}) {
        const zqtest::RunResult run = zqdump(arguments, limited);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(run.err, "File too large")) << run.err;
        EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"big.jsonl"});
        EXPECT_EQ(zqtest::readFile(dir / "out/big.jsonl"), "from before\n");
    }
}

// The same with a file system that is full: a small tmpfs mounted in a
// namespace of its own, where one can be made.
TEST(Outputs, NoSpaceLeftLeavesNoCutFile) {
    zqtest::TempDir dir;
    std::string big = document("S");
    for (int row = 5; row < 3000; ++row) big += "(') A" + std::to_string(row % 4 + 1) + " filler\n";
    zqtest::writeFile(dir / "big.zqs", big);
    fs::create_directory(dir / "full");
    const std::string script =
        "mount -t tmpfs -o size=64k tmpfs full || exit 99; "
        "printf 'from before\\n' > full/big.jsonl; " +
        std::string(ZQDUMP_PROGRAM) + " --library " + ZQ_LIBRARY_FILE +
        " -f jsonl --output-dir full big.zqs; echo \"rc=$?\"; ls -A full; cat full/big.jsonl";
    const zqtest::RunResult run =
        zqtest::runProgram({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script}, in(dir));
    if (run.exitCode == 99 || run.exitCode == 1 || run.exitCode == 127)
        GTEST_SKIP() << "no tmpfs of one's own here: " << run.err;
    EXPECT_TRUE(contains(run.err, "No space left on device")) << run.err;
    EXPECT_EQ(run.out, "rc=1\nbig.jsonl\nfrom before\n") << run.err;
}

}  // namespace
