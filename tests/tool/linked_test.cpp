// Linked objects name files by paths that come from the document: only files
// inside the document's folder (or --linked-root) are opened. Absolute paths
// and paths that leave the folder, lexically or by a symbolic link, are
// refused, reported, and never opened (watched with inotify).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Host/linked_files.h"
#include "output_files.h"
#include "reading.h"
#include "support/harness.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

// tree/doc/ holds the document and pictures/; tree/outside.gfx lies beside
// the folder, reachable only by "..", an absolute path or a link.
class LinkedTree {
  public:
    // Every test builds its own copy of this tree, so files one test adds, such as elsewhere/ or
    // objects/, don't show up in another.
    LinkedTree() {
        fs::create_directories(dir_ / "doc/pictures");
        fs::create_directories(dir_ / "doc/pictures/deeper");
        fs::copy_file(std::string(ZQ_FIXTURES) + "/tool_linked_paths.zqs",
                      dir_ / "doc/tool_linked_paths.zqs");
        // Ten bytes with the line end, which is the dataSize of 10 that the tests look for in the
        // output.
        zqtest::writeFile(dir_ / "doc/pictures/logo.gfx", "LOGO-DATA\n");
        zqtest::writeFile(dir_ / "outside.gfx", "NOT FOR THE DOCUMENT\n");
        // A link's target is read from the folder the link is in, so from doc/pictures this climbs
        // to outside.gfx at the top of the tree. The link's own path has no "..", so only
        // following the link shows that it leaves doc.
        fs::create_symlink("../../outside.gfx", dir_ / "doc/pictures/escape.gfx");
        // The counterpart that must stay allowed: from deeper/ the target is
        // doc/pictures/logo.gfx, so being a link is not in itself a reason to refuse.
        fs::create_symlink("../logo.gfx", dir_ / "doc/pictures/deeper/inside.gfx");
        // Points at the top of the tree, so "pictures/up/outside.gfx" escapes by a folder in the
        // middle of the path while its last part is a plain file.
        fs::create_symlink("../..", dir_ / "doc/pictures/up");
    }
    std::string path(const std::string &name) const { return dir_ / name; }
    const std::string &root() const { return dir_.path(); }

  private:
    zqtest::TempDir dir_;
};

// Counts the opens of one file while it lives.
class OpenWatch {
  public:
    // Non-blocking, so that the read in events() fails once the queue is empty instead of waiting
    // for an event that the tests hope never comes.
    explicit OpenWatch(const std::string &path) : descriptor_(inotify_init1(IN_NONBLOCK)) {
        // The file must already exist, or the watch fails and armed() is false. inotify watches
        // the inode rather than the name, so an open through escape.gfx or pictures/up counts as
        // well. Reads are counted along with opens, so one open may give more than one event.
        watch_ = inotify_add_watch(descriptor_, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { close(descriptor_); }
    // Check this before trusting a count: without a working watch events() also returns 0, and a
    // test that expects no opens would pass without having watched anything.
    bool armed() const { return descriptor_ >= 0 && watch_ >= 0; }
    // Reading takes the events out of the queue, so a second call counts only what came after the
    // first.
    int events() const {
        int count = 0;
        // The buffer is read through inotify_event pointers below, so it needs that type's
        // alignment.
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(descriptor_, buffer, sizeof(buffer));
            if (n <= 0) return count;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                ++count;
                // Records vary in length: a fixed header, then len bytes of name. The step must
                // add both, or the next record would be read from the middle of this one.
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
    }

  private:
    int descriptor_;
    int watch_ = -1;
};

// The name becomes the end of the test's name, so it may hold only letters, digits and
// underscores. The path is taken from doc, and the refusal need only be a part of the message.
struct PathCase {
    const char *name;
    const char *path;
    const char *refusal;  // empty: allowed
};

class LinkedPathPolicy : public ::testing::TestWithParam<PathCase> {};

TEST_P(LinkedPathPolicy, InsideTheFolderOnly) {
    LinkedTree tree;
    std::string resolved;
    // An empty result means allowed, and only then is the resolved path looked at. Otherwise the
    // result is the reason for refusing.
    const std::string refusal =
        zqhost::checkLinkedPath(tree.path("doc"), GetParam().path, &resolved);
    if (std::string(GetParam().refusal).empty()) {
        EXPECT_EQ(refusal, "");
        // rfind from position 0 tests for a prefix. The folder is made canonical because the
        // temporary folder may itself be reached by a link, and the closing "/" keeps a sibling
        // such as "docs" from passing as "doc".
        EXPECT_EQ(resolved.rfind(fs::canonical(tree.path("doc")).string() + "/", 0), 0u)
            << resolved;
    } else {
        EXPECT_NE(refusal.find(GetParam().refusal), std::string::npos) << refusal;
    }
}

// The paths are judged by where they end up. "pictures/../../outside.gfx" goes one folder down,
// back to doc, then above it, and is refused; "pictures/.." ends on doc itself, which is refused
// the same way. Backslashes separate folders just as slashes do. A missing file inside is allowed
// here, since its absence only matters when it is opened.
INSTANTIATE_TEST_SUITE_P(
    Paths, LinkedPathPolicy,
    ::testing::Values(
        PathCase{"plain", "pictures/logo.gfx", ""},
        PathCase{"dots_inside", "pictures/./deeper/../logo.gfx", ""},
        PathCase{"backslashes", "pictures\\logo.gfx", ""},
        PathCase{"missing_file_inside", "pictures/none.gfx", ""},
        PathCase{"link_that_stays_inside", "pictures/deeper/inside.gfx", ""},
        PathCase{"empty", "", "the path is empty"},
        PathCase{"absolute", "/etc/passwd", "absolute paths are not opened"},
        PathCase{"absolute_backslash", "\\\\server\\share\\x.gfx", "absolute paths"},
        PathCase{"drive_letter", "C:\\PICTURES\\LOGO.GFX", "absolute paths"},
        PathCase{"parent", "../outside.gfx", "leaves the folder"},
        PathCase{"parent_after_a_folder", "pictures/../../outside.gfx", "leaves the folder"},
        PathCase{"parent_by_backslash", "pictures\\..\\..\\outside.gfx", "leaves the folder"},
        PathCase{"the_folder_itself", "pictures/..", "leaves the folder"},
        PathCase{"link_to_outside", "pictures/escape.gfx", "symbolic link"},
        PathCase{"through_a_linked_folder", "pictures/up/outside.gfx", "symbolic link"}),
    [](const ::testing::TestParamInfo<PathCase> &param) { return param.param.name; });

TEST(LinkedFiles, NoFolderRefusesEverything) {
    zqhost::LinkedFiles links("");
    EXPECT_EQ(links.open("logo.gfx", "rb"), nullptr);
    // A refused open still leaves a request on record. This is an ASSERT because the next line
    // indexes the list.
    ASSERT_EQ(links.requests().size(), 1u);
    EXPECT_EQ(links.requests()[0].outcome, zqhost::LinkRequest::Outcome::Refused);
}

TEST(LinkedFiles, WritingModesAreRefused) {
    LinkedTree tree;
    zqhost::LinkedFiles links(tree.path("doc"));
    // Each of these modes could change the file: "wb" cuts it to nothing on opening, "r+b" can
    // overwrite it and "ab" adds to it.
    for (const char *mode : {"wb", "r+b", "ab"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(links.open("pictures/logo.gfx", mode), nullptr);
    }
    // A null result alone would not show that "wb" left the file uncut, so its bytes are compared
    // too.
    EXPECT_EQ(zqtest::readFile(tree.path("doc/pictures/logo.gfx")), "LOGO-DATA\n");
    // The same object still opens the file for reading after its refusals. The stream belongs to
    // links and goes back through links.close(); after that the pointer serves only for the owns()
    // question.
    HostStream *stream = links.open("pictures/logo.gfx", "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(links.owns(stream));
    links.close(stream);
    EXPECT_FALSE(links.owns(stream));
}

TEST(LinkedObjects, RefusedPathsAreReportedAndNeverOpened) {
    LinkedTree tree;
    // Set after the tree is built, so that writing outside.gfx there is not counted.
    OpenWatch watch(tree.path("outside.gfx"));
    ASSERT_TRUE(watch.armed());
    zqtest::RunOptions options;
    // Running from the top of the tree lets the document be named as doc/..., which is why the
    // messages say "the folder doc" and not a temporary path.
    options.cwd = tree.root();
    const zqtest::RunResult run = zqtest::runProgram(
        {ZQDUMP_PROGRAM, "--library", ZQ_LIBRARY_FILE, "-f", "jsonl", "doc/tool_linked_paths.zqs"},
        options);
    EXPECT_EQ(run.exitCode, 0) << run.err;  // a refused link is a warning, not a failure
    EXPECT_EQ(watch.events(), 0) << "the file outside the folder was opened";

    // The part that all the warnings share, up to the quoted path, so that each check below ties a
    // path to its own reason.
    const std::string warning =
        "zqdump: doc/tool_linked_paths.zqs: warning: sheet \"Pictures\": linked object path ";
    EXPECT_NE(run.err.find(warning + "\"../outside.gfx\" refused: the path leaves the folder doc"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(warning +
                           "\"/zq-absolute/outside.gfx\" refused: absolute paths are not opened"),
              std::string::npos);
    EXPECT_NE(run.err.find(warning +
                           "\"pictures/escape.gfx\" refused: the path leads out of the folder doc "
                           "through a symbolic link"),
              std::string::npos);
    // This path passes the policy and fails only on opening, so it is told apart from the
    // refusals: "cannot be read" here, and "unreadable" rather than "refused" in the record.
    EXPECT_NE(run.err.find(warning +
                           "\"pictures/missing.gfx\" cannot be read: No such file or directory"),
              std::string::npos);

    // The two paths to the picture inside the folder are read; the record says
    // what became of every path.
    const char *links[] = {
        R"("dataSize":10,"link":{"path":"pictures/logo.gfx","status":"opened","reason":""})",
        R"("link":{"path":"../outside.gfx","status":"refused")",
        R"("link":{"path":"/zq-absolute/outside.gfx","status":"refused")",
        R"("link":{"path":"pictures/escape.gfx","status":"refused")",
        R"("dataSize":10,"link":{"path":"pictures\\logo.gfx","status":"opened","reason":""})",
        R"("link":{"path":"pictures/missing.gfx","status":"unreadable")",
    };
    // These are raw strings, so the two backslashes in one of them are JSON's escape for the
    // single one in the document's path.
    for (const char *link : links) EXPECT_NE(run.out.find(link), std::string::npos) << link;
}

TEST(LinkedObjects, LinkedRootReplacesTheDocumentsFolder) {
    LinkedTree tree;
    // With the tree as root, "../outside.gfx" still leaves it (the root is
    // where paths start) and "pictures/logo.gfx" is not there.
    zqtest::RunOptions options;
    options.cwd = tree.root();
    fs::create_directories(tree.path("elsewhere/pictures"));
    // Eleven bytes against the ten of doc/pictures/logo.gfx, so a dataSize of 11 proves which of
    // the two was read.
    zqtest::writeFile(tree.path("elsewhere/pictures/logo.gfx"), "OTHER LOGO\n");
    const zqtest::RunResult run =
        zqtest::runProgram({ZQDUMP_PROGRAM, "--library", ZQ_LIBRARY_FILE, "-q", "-f", "jsonl",
                            "--linked-root", "elsewhere", "doc/tool_linked_paths.zqs"},
                           options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(R"("dataSize":11,"link":{"path":"pictures/logo.gfx","status":"opened")"),
              std::string::npos)
        << run.out;
    // From elsewhere/ this path would reach the real outside.gfx, so the refusal comes from the
    // policy and not from a missing file.
    EXPECT_NE(run.out.find(
                  R"("link":{"path":"../outside.gfx","status":"refused","reason":"the path leaves )"
                  R"(the folder elsewhere"})"),
              std::string::npos);

    // A root that does not exist ends the run with exit code 2, whereas a refused link leaves it
    // at 0.
    const zqtest::RunResult missing =
        zqtest::runProgram({ZQDUMP_PROGRAM, "--library", ZQ_LIBRARY_FILE, "--linked-root",
                            "nowhere", "doc/tool_linked_paths.zqs"},
                           options);
    EXPECT_EQ(missing.exitCode, 2);
}

// --extract-objects copies the linked files it may open, under the same
// policy, and prints nothing but the files written.
TEST(LinkedObjects, ExtractedAsCopiesWithinThePolicy) {
    LinkedTree tree;
    OpenWatch watch(tree.path("outside.gfx"));
    ASSERT_TRUE(watch.armed());
    zqtest::RunOptions options;
    options.cwd = tree.root();
    const zqtest::RunResult run =
        zqtest::runProgram({ZQDUMP_PROGRAM, "--library", ZQ_LIBRARY_FILE, "-q", "--extract-objects",
                            "objects", "doc/tool_linked_paths.zqs"},
                           options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(watch.events(), 0) << "the file outside the folder was opened";
    std::vector<std::string> written;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) written.push_back(line);
    ASSERT_EQ(written.size(), 2u) << run.out;  // the two links to pictures/logo.gfx
    for (const std::string &file : written) {
        // The object's number is left open, as only the two links to logo.gfx are written and
        // their numbers depend on the fixture.
        EXPECT_EQ(file.rfind("objects/tool_linked_paths-1-Pictures-object", 0), 0u) << file;
        EXPECT_EQ(file.substr(file.size() - 4), ".gfx");
        EXPECT_EQ(zqtest::readFile(tree.path(file)), "LOGO-DATA\n");
    }
    // Counting the folder's entries as well shows that nothing unreported, such as a temporary
    // file, was left beside the two copies.
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.path("objects")), fs::directory_iterator()),
              2);
}

// A document of twelve objects that link one file.
std::string twelveLinks(const std::string &file) {
    std::string text =
        "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n"
        "View Start, Name:  Links: ~A\nView Rows Visible: :1:20\nView Columns Visible: :A:F\n"
        "View End,\nSHEETS TABLE\nSHEET A ~Links~\nSHEETS TABLE END\nBottom right corner : F20\n";
    // Object i spans B(i) to C(i+1), so the last ends at C13, within the sheet's 20 rows. The
    // embedded graphics block is empty, so any data has to come from the linked file.
    for (int i = 1; i <= 12; ++i)
        text += "Graphic Obj Start: " + std::to_string(i) +
                "\nObject Type: Graphics\nObject Plane: A\nObject Path: " + file +
                "\nObject Attrs: Hidden:0, Locked:0, Print:1, Link:1, NoBorder:0\n"
                "Top corner A:B" + std::to_string(i) + " X = 0 Y = 0\nBot corner A:C" +
                std::to_string(i + 1) +
                " X = 0 Y = 0\n*BEGIN GRAPHICS VERSION=1 embedded\n*END GRAPHICS\n"
                "Graphic Obj End: " + std::to_string(i) + "\n";
    return text + "Headers and Footers End\n(') A1 twelve links\n";
}

// A linked file's data goes to its destination a piece at a time: the same
// 40 MB file linked twelve times is copied twelve times with memory flat,
// and a workbook holds its pictures within the memory cap (those that do
// not fit are left out, with a note), never the twelve at once.
TEST(LinkedObjects, DataStreamsWithinTheCap) {
    zqtest::TempDir dir;
    const int64_t size = int64_t{40} << 20;
    std::string picture = zqtest::readFile(std::string(ZQ_FIXTURES) + "/xlsx_picture.png");
    zqtest::writeFile(dir / "big.png", picture);
    // Lengthens the small picture to 41943040 bytes; the added part reads as zeros and the start
    // is still that of a PNG.
    fs::resize_file(dir / "big.png", static_cast<uintmax_t>(size));
    zqtest::writeFile(dir / "links.zqs", twelveLinks("big.png"));
    zqtest::RunOptions here;
    here.cwd = dir.path();

    // The cap of 16 MB is less than one 40 MB file, so even a single copy held whole in memory
    // would break it.
    const zqtest::RunResult extract =
        zqtest::runProgram({ZQDUMP_PROGRAM, "--library", ZQ_LIBRARY_FILE, "-q", "--max-memory",
                            "16M", "--extract-objects", "objects", "links.zqs"},
                           here);
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(fs::file_size(dir / ("objects/links-1-Links-object" + std::to_string(i) + ".png")),
                  static_cast<uintmax_t>(size));
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(extract.peakKilobytes, 24 * 1024);
#endif
#ifdef ZQCONVERT_HAVE_XLSX
    const zqtest::RunResult workbook =
        zqtest::runProgram({ZQDUMP_PROGRAM, "--library", ZQ_LIBRARY_FILE, "-f", "xlsx",
                            "--max-memory", "64M", "-o", "links.xlsx", "links.zqs"},
                           here);
    ASSERT_EQ(workbook.exitCode, 0) << workbook.err;
    EXPECT_NE(workbook.err.find("sheet \"Links\": object 1: the workbook's copy of its 41943040 "
                                "bytes would pass the memory limit; the picture is left out"),
              std::string::npos)
        << workbook.err;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(workbook.peakKilobytes, 96 * 1024);
#endif
#endif
}

// A linked file longer than the reader takes of an object is cut, and the
// warning says a limit cut it, and which (once only "its data ends early").
TEST(LinkedObjects, ALimitThatCutsDataSaysSo) {
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "big.png", std::string(300000, 'p'));
    zqtest::writeFile(dir / "links.zqs", twelveLinks("big.png"));
    const zqhost::Reader reader(zqtest::moduleTable());
    zqconvert::DocumentFiles files(nullptr);
    zqconvert::ReadSettings settings;
    settings.extractDir = dir.path();
    settings.extractStem = "links";
    settings.files = &files;
    // 131072 bytes, less than the 300000 of the linked file, so every one of the twelve objects is
    // cut.
    settings.options.maxObjectBytes = int64_t{1} << 17;
    // The records are of no interest here, only the notes and warnings that readDocument returns.
    struct Nothing : zqconvert::DocumentSink {
        void record(const zqhost::RecordView &, const std::string &) override {}
    } nothing;
    const zqconvert::DocumentData data =
        zqconvert::readDocument(reader, dir / "links.zqs", nullptr, settings, &nothing);
    ASSERT_EQ(data.notes.size(), 12u);
    ASSERT_EQ(data.warnings.size(), 12u);
    // The message must give the full length, the limit and what was kept, so that a cut file is
    // not mistaken for a damaged one.
    EXPECT_EQ(data.warnings[0],
              "sheet \"Links\": object 1: its data of 300000 bytes is longer than the reader's "
              "limit of 131072 bytes for an object's data, which cut it: the file holds the first "
              "131072 bytes");
}

}  // namespace

