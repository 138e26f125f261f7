// zqdump --isolate: documents read in confined child processes give the
// outputs of one process; a child that runs out of memory or time, or is
// killed in mid-document, fails its document only and is replaced; the
// seccomp filter refuses an open for writing and an exec (the test build's
// hooks ask the child to try them).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zqdump_run.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using zqtest::contains;
using zqtest::zqdump;

#if !defined(ZQCONVERT_HAVE_SECCOMP)
// GTEST_SKIP returns from the function it stands in, so this has to be used in the body of the
// test itself, ahead of anything that needs a child process; inside a helper it would leave just
// the helper.
#define ZQ_NEEDS_ISOLATION() GTEST_SKIP() << "this build cannot isolate (no libseccomp)"
#else
#define ZQ_NEEDS_ISOLATION()
#endif

// Each line must be a JSON value of its own; a blank line in between would make the parse throw.
std::vector<json> lines(const std::string &text) {
    std::vector<json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
}

// Takes the path of a status file, unlike timeless(), which takes its text. The validator's own
// output is shown on failure, since the exit code alone does not tell which line broke the schema.
void expectValid(const std::string &status) {
    const zqtest::RunResult check =
        zqtest::runProgram({"/usr/bin/python3", ZQ_JSONL_VALIDATOR, ZQ_STATUS_SCHEMA, status});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

// The hook travels in the environment of the zqdump that is started, so it holds for that run and
// for all documents in it.
zqtest::RunOptions withTest(const std::string &hook) {
    zqtest::RunOptions options;
    options.setEnv = {"ZQREAD_ISOLATION_TEST=" + hook};
    return options;
}

// The status lines without the time they took, which differs run to run.
std::string timeless(const std::string &status) {
    std::string out;
    // A copy of each line, as the key is erased from it. Writing the line out again also evens out
    // spacing and key order, so what is compared is the content.
    for (json line : lines(status)) {
        line.erase("seconds");
        out += line.dump() + "\n";
    }
    return out;
}

// Eleven documents in five formats with one and three jobs, each combination run without and with
// --isolate: twenty runs in all. Files that cannot be read are among them on purpose, so that
// failures, too, have to come out alike.
TEST(Isolation, WritesWhatOneProcessWrites) {
    ZQ_NEEDS_ISOLATION();
    const std::vector<std::string> documents = {
        "tool_basic.zqs",        "tool_two_sheets.zqs",  "tool_strings.zqs",
        "tool_not_a_document.zqs", "tool_cut_short.zqs", "tool_cell_outside_grid.zqs",
        "tool_linked_paths.zqs", "objects_linked.zqs",   "sheet_titles_first.zqs",
        "tool_long_line.zqs",    "tool_plain.zqs"};
    zqtest::TempDir dir;
    for (const std::string format : {"text", "jsonl", "csv", "html", "plain"}) {
        for (const char *jobs : {"1", "3"}) {
            SCOPED_TRACE(format + " -j " + jobs);
            // Index 0 holds the run in one process, index 1 the isolated one.
            std::string outputs[2], statuses[2], errors[2];
            for (int isolated = 0; isolated < 2; ++isolated) {
                // One folder for both runs: the text names the files it wrote.
                const std::string folder = dir / "out";
                fs::remove_all(folder);
                fs::remove(folder + ".status");  // appended to otherwise
                // Extracted objects go inside the output folder, where the walk below picks them
                // up with the rest. The status file lies beside the folder, because its times
                // differ between runs and it needs timeless() before it can be compared.
                std::vector<std::string> arguments = {"-f", format, "-j", jobs, "--output-dir",
                                                      folder, "--status", folder + ".status",
                                                      "--extract-objects", folder + "/objects"};
                if (isolated) arguments.push_back("--isolate");
                arguments.insert(arguments.end(), documents.begin(), documents.end());
                const zqtest::RunResult run = zqdump(arguments);
                // Both runs have to exit with 1, for the documents in the list that fail.
                EXPECT_EQ(run.exitCode, 1) << run.err;
                errors[isolated] = run.err;
                statuses[isolated] = timeless(zqtest::readFile(folder + ".status"));
                // The relative path is put before the contents, so a file with the right contents
                // under another name counts as a difference.
                for (const auto &entry : fs::recursive_directory_iterator(folder))
                    if (entry.is_regular_file())
                        outputs[isolated] += entry.path().lexically_relative(folder).string() +
                                             ":\n" + zqtest::readFile(entry.path().string());
            }
            EXPECT_EQ(outputs[1], outputs[0]);
            EXPECT_EQ(statuses[1], statuses[0]);
            EXPECT_EQ(errors[1], errors[0]);
        }
    }
    // To standard output, through one child.
    const zqtest::RunResult plain = zqdump({"-q", "-f", "jsonl", "tool_basic.zqs", "tool_plain.zqs"});
    const zqtest::RunResult isolated =
        zqdump({"-q", "--isolate", "-f", "jsonl", "tool_basic.zqs", "tool_plain.zqs"});
    EXPECT_EQ(isolated.out, plain.out);
    // Standard input, which zqdump keeps in a temporary file the child reads.
    zqtest::RunOptions piped;
    piped.input = zqtest::readFile(std::string(ZQ_FIXTURES) + "/tool_two_sheets.zqs");
    const zqtest::RunResult fromInput = zqdump({"-q", "--isolate", "-f", "jsonl", "-"}, piped);
    EXPECT_EQ(fromInput.exitCode, 0) << fromInput.err;
    EXPECT_EQ(fromInput.out, zqdump({"-q", "-f", "jsonl", "-"}, piped).out);
}

// A grid of ten million rows by 702 columns in a few hundred bytes: the
// reader's memory cap, within the child's address space, ends it.
const char kVast[] =
    "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n"
    "View Start, Name:  Vast: ~A\nView Rows Visible: :1:10000000\nView Columns Visible: :A:ZZ\n"
    "View End,\nSHEETS TABLE\nSHEET A ~Vast~\nSHEETS TABLE END\n"
    "Bottom right corner : ZZ10000000\nHeaders and Footers End\n(') A1 corner\n";

// The grid has 10,000,000 x 702 = 7.02 billion places, more than 400 for each byte of the 16 MiB
// allowed. The ordinary document after it shows that the failure stays with the one that caused
// it.
TEST(Isolation, ADocumentThatExhaustsTheChildsMemory) {
    ZQ_NEEDS_ISOLATION();
    zqtest::TempDir dir;
    zqtest::writeFile(dir / "vast.zqs", kVast);
    fs::copy_file(std::string(ZQ_FIXTURES) + "/tool_basic.zqs", dir / "basic.zqs");
    const std::string status = dir / "status.jsonl";
    const zqtest::RunResult run =
        zqdump({"-q", "--isolate", "--max-memory", "16M", "-f", "csv", "--output-dir",
                dir / "out", "--status", status, dir / "vast.zqs", dir / "basic.zqs"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::vector<json> got = lines(zqtest::readFile(status));
    // Status lines are matched to documents by position, so their number has to be right before
    // they are indexed.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["error"], "out-of-memory") << got[0];
    EXPECT_EQ(got[1]["ok"], true) << got[1];
    // The status says the second document went well; this checks that its output was really
    // written.
    EXPECT_TRUE(fs::exists(dir / "out/basic-1-Ledger.csv"));
    expectValid(status);
}

// Memory that no count sees (the test build's hook allocates it): the
// child's address space, --max-memory and its room, ends it.
TEST(Isolation, TheAddressSpaceLimitEndsWhatNoCountSees) {
    ZQ_NEEDS_ISOLATION();
#if !defined(ZQCONVERT_ISOLATION_TEST_HOOKS)
    GTEST_SKIP() << "built without ZQ_ISOLATION_TEST_HOOKS";
#endif
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes terabytes of address space: no limit "
                    "on it is near the document's";
#endif
    zqtest::TempDir dir;
    const std::string status = dir / "status.jsonl";
    const zqtest::RunResult run =
        zqdump({"-q", "--isolate", "--max-memory", "16M", "-o", dir / "out.txt", "--status",
                status, "tool_basic.zqs"},
               withTest("allocate"));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // One document gives one status line, so the whole file parses as a single JSON value.
    const json line = json::parse(zqtest::readFile(status));
    EXPECT_EQ(line["error"], "out-of-memory") << line;
    // The message names the limit set on the command line, where 16M means 16 MiB.
    EXPECT_TRUE(contains(line["message"], "reached its limit of 16 MiB")) << line;
    expectValid(status);
}

// Checks both that the run ends and that the failure is reported as a timeout, with the budget as
// it was given, and not as a crash.
TEST(Isolation, ADocumentThatExceedsTheTimeLimit) {
    ZQ_NEEDS_ISOLATION();
    zqtest::TempDir dir;
    const std::string status = dir / "status.jsonl";
    // The child spins without reading: its CPU limit, from --timeout, ends it.
    const auto start = std::chrono::steady_clock::now();
    const zqtest::RunResult run = zqdump(
        {"-q", "--isolate", "--timeout", "0.5", "--status", status, "-o", dir / "out.txt",
         "tool_basic.zqs"},
        withTest("spin"));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const json line = json::parse(zqtest::readFile(status));
    EXPECT_EQ(line["error"], "timed-out") << line;
    EXPECT_TRUE(contains(line["message"], "time budget of 0.5 seconds")) << line;
    // Far above the half second allowed, so that a slow machine passes; it is there to catch a
    // child that is left spinning.
    EXPECT_LT(seconds, 30);
    expectValid(status);
}

// zqdump started without waiting for it, to find its children.
class Running {
  public:
    // Returns as soon as the process is forked. The program's standard error goes to the file
    // named by output, to be read once wait() has returned.
    explicit Running(std::vector<std::string> arguments, const std::string &hook,
                     const std::string &output) {
        pid_ = ::fork();
        // The child's branch does not come back: either exec replaces the process or _exit ends it
        // with 127. A plain exit would run the test program's own exit handlers and flush its
        // buffers a second time. The variable is set here so that the tests' own environment stays
        // as it was.
        if (pid_ == 0) {
            std::ofstream(output).close();
            std::freopen(output.c_str(), "w", stderr);
            ::setenv("ZQREAD_ISOLATION_TEST", hook.c_str(), 1);
            std::vector<std::string> argv = {ZQDUMP_PROGRAM, "--library", ZQ_LIBRARY_FILE};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            std::vector<char *> args;
            // These pointers lead into the strings of argv, which must not be changed or go out of
            // scope before the exec. The list has to end in a null pointer.
            for (std::string &a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    // Its children now.
    std::vector<pid_t> children() const {
        std::vector<pid_t> out;
        // The kernel lists children by the thread that started them; this is the list of the main
        // thread, whose id equals the process id. If the process is gone the file cannot be opened
        // and the result is empty.
        std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) +
                         "/children");
        for (pid_t child; in >> child;) out.push_back(child);
        return out;
    }
    // Its exit status; -1 when it had to be killed after a minute.
    int wait() {
        int status = 0;
        // 6000 tries 10 ms apart make the minute. WNOHANG keeps waitpid from blocking, so a
        // process that hangs cannot hang the tests with it.
        for (int tries = 0; tries < 6000; ++tries) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // Once reaped, the process id may be given to another process, so it is forgotten
                // here and the destructor leaves it alone.
                pid_ = -1;
                // An end by signal gives -1 as well, so a test that expects an exit code fails on
                // it.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The id is kept in this case, and the destructor does the killing.
        return -1;
    }
    ~Running() {
        // Also covers a fork that failed: kill() with -1 would signal all processes it may, and
        // with 0 the tests' own process group.
        if (pid_ <= 0) return;
        // Children go first, as they are found through the parent's entry in /proc, which would no
        // longer list them after its death. The parent is then waited for, so that no zombie stays
        // behind.
        for (pid_t child : children()) ::kill(child, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // Two copies would both kill and wait for the same process.
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

  private:
    // Above zero as long as there is a process to wait for.
    pid_t pid_;
};

// Its CPU time so far, in clock ticks.
int64_t ticksOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field of the line is the program's name in parentheses, and it may itself hold
    // spaces and parentheses. Splitting the line from its start could miscount, so fields are
    // counted from the last closing one.
    const size_t close = text.rfind(')');
    // An empty text, as from a process that has already ended, counts as no time used.
    if (close == std::string::npos) return 0;
    // Skips the parenthesis and the space after it. In "42 (a b) R 1 ..." the text then starts at
    // "R", the third field, which is why the loop counts from 3; field 14 is the time spent in
    // user mode.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    int64_t utime = 0;
    for (int i = 3; i <= 14 && fields >> field; ++i)
        if (i == 14) utime = std::stoll(field);
    return utime;
}

// Here the child is killed from outside, where the tests above let a limit end it. The batch has
// to report the first document as crashed and still read the second one, which takes a new child.
TEST(Isolation, AChildKilledInMidDocumentIsReplaced) {
    ZQ_NEEDS_ISOLATION();
    zqtest::TempDir dir;
    fs::copy_file(std::string(ZQ_FIXTURES) + "/tool_two_sheets.zqs", dir / "stall_here.zqs");
    const std::string status = dir / "status.jsonl";
    // Started in the background, since the child has to be found and killed while the batch is
    // running. The hook is set for the whole batch, yet tool_basic.zqs must come through it.
    Running batch({"--isolate", "--timeout", "0", "-f", "jsonl", "-o", dir / "out.jsonl",
                    "--status", status, dir / "stall_here.zqs",
                    std::string(ZQ_FIXTURES) + "/tool_basic.zqs"},
                   "stall", dir / "err.txt");
    // The child has sent its first bytes and spins: kill it, as the kernel
    // kills a process it must (SIGKILL, which no handler of the child, a
    // sanitizer's either, can take).
    pid_t child = -1;
    // Tries for at least 30 seconds. Ten ticks, a tenth of a second at the usual 100 a second,
    // tell a child that spins from one that has just started or is waiting for work.
    for (int wait = 0; wait < 3000 && child < 0; ++wait) {
        for (pid_t pid : batch.children())
            if (ticksOf(pid) >= 10) child = pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // If this fails, the destructor of batch still ends zqdump and the children it has.
    ASSERT_GT(child, 0) << "no child spinning";
    ::kill(child, SIGKILL);
    // The batch must end by itself with 1 for the failed document; -1 would mean that it hung or
    // was killed along with its child.
    EXPECT_EQ(batch.wait(), 1);
    const std::vector<json> got = lines(zqtest::readFile(status));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["error"], "crashed") << got[0];
    EXPECT_TRUE(contains(got[0]["message"], "killed by signal 9 (SIGKILL)")) << got[0];
    EXPECT_EQ(got[1]["ok"], true) << got[1];
    // What the killed child sent before it died is kept, then the next document's.
    const std::string out = zqtest::readFile(dir / "out.jsonl");
    EXPECT_TRUE(contains(out, "stall_here.zqs")) << out;
    EXPECT_TRUE(contains(out, "tool_basic.zqs")) << out;
    EXPECT_TRUE(contains(zqtest::readFile(dir / "err.txt"), "stall_here.zqs: the reading process was killed"));
    expectValid(status);
}

// The hook makes each child put a text of its own into the warnings of the documents it reads.
// Counting the distinct texts counts the processes: a new child for each document would give 8, a
// single child doing all the work 1.
TEST(Isolation, ChildrenAreReused) {
    ZQ_NEEDS_ISOLATION();
    zqtest::TempDir dir;
    std::vector<std::string> arguments = {"-q", "--isolate", "-j", "2", "--status", dir / "s.jsonl",
                                          "-f", "csv", "--output-dir", dir / "out"};
    for (int i = 0; i < 8; ++i) {
        const std::string copy = dir / ("doc" + std::to_string(i) + ".zqs");
        fs::copy_file(std::string(ZQ_FIXTURES) + "/tool_basic.zqs", copy);
        arguments.push_back(copy);
    }
    // Exit code 0 is required first, as the status lines of failed documents would say nothing
    // about reuse.
    ASSERT_EQ(zqdump(arguments, withTest("pid")).exitCode, 0);
    std::set<std::string> processes;
    for (const json &line : lines(zqtest::readFile(dir / "s.jsonl")))
        processes.insert(line["warnings"][0].get<std::string>());
    EXPECT_EQ(processes.size(), 2u) << "8 documents, 2 jobs: one child each";
}

// Each attempt would leave the marker file behind if it got through: the first by opening it for
// writing, the second by running a script that touches it. The missing file is thus the proof,
// beside what zqdump reports.
TEST(Isolation, TheFilterRefusesWritingAndExec) {
    ZQ_NEEDS_ISOLATION();
#if !defined(ZQCONVERT_ISOLATION_TEST_HOOKS)
    GTEST_SKIP() << "built without ZQ_ISOLATION_TEST_HOOKS";
#endif
    zqtest::TempDir dir;
    const std::string marker = dir / "marker";
    const std::string script = dir / "touch.sh";
    zqtest::writeFile(script, "#!/bin/sh\ntouch " + marker + "\n");
    // Without the execute permission the exec would fail whatever the filter did, and the test
    // would prove nothing.
    fs::permissions(script, fs::perms::owner_all);
    struct Attempt {
        std::string hook;
        // The message up to the system's error text, which is the same for both attempts and is
        // added in the check.
        std::string said;
    };
    for (const Attempt &attempt :
         {Attempt{"write:" + marker, "opening " + marker + " for writing was refused"},
          Attempt{"exec:" + script, "running " + script + " was refused"}}) {
        SCOPED_TRACE(attempt.hook);
        const std::string status = dir / "status.jsonl";
        // The status file is appended to, and a line left from the attempt before would break the
        // parse of a single value below.
        fs::remove(status);
        const zqtest::RunResult run =
            zqdump({"--isolate", "--status", status, "-o", dir / "out.txt", "tool_basic.zqs"},
                   withTest(attempt.hook));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(run.err, attempt.said + ": Operation not permitted")) << run.err;
        const json line = json::parse(zqtest::readFile(status));
        EXPECT_EQ(line["error"], "refused");
        EXPECT_FALSE(fs::exists(marker));
        expectValid(status);
    }
    // In one process nothing is asked of the hooks.
    const zqtest::RunResult direct =
        zqdump({"-q", "-o", dir / "out.txt", "tool_basic.zqs"}, withTest("write:" + marker));
    EXPECT_EQ(direct.exitCode, 0);
}

// With the output folder set to the folder of the inputs, the text of ledger.zqs would be written
// to ledger.txt, which is itself an input. That has to be refused with a message, and the file
// must keep its contents.
TEST(Isolation, NeverWritesOverAnInput) {
    ZQ_NEEDS_ISOLATION();
    zqtest::TempDir dir;
    fs::copy_file(std::string(ZQ_FIXTURES) + "/tool_basic.zqs", dir / "ledger.zqs");
    zqtest::writeFile(dir / "ledger.txt", "an input of this batch\n");
    const zqtest::RunResult run = zqdump({"--isolate", "--output-dir", dir.path(),
                                          dir / "ledger.zqs", dir / "ledger.txt"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "it is one of the inputs")) << run.err;
    EXPECT_EQ(zqtest::readFile(dir / "ledger.txt"), "an input of this batch\n");
}

// Workbooks cannot be written with --isolate. This is a usage error, exit code 2, and the message
// has to name the way out. In a build without xlsx there is nothing to check and the body is
// empty.
TEST(Isolation, Usage) {
    ZQ_NEEDS_ISOLATION();
#if defined(ZQCONVERT_HAVE_XLSX)
    const zqtest::RunResult run = zqdump({"--isolate", "-f", "xlsx", "-o", "x.xlsx", "tool_basic.zqs"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(contains(run.err, "convert workbooks without --isolate")) << run.err;
#endif
}

}  // namespace
