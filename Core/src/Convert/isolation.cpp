// Reading in child processes: a child forked from the parent reads one
// document after another under an address-space limit, a CPU limit per
// document and a seccomp filter, and sends everything it would write (the
// main output's bytes, each file's name and bytes, the document's result)
// over its socket. The parent writes the outputs, so the filter can refuse
// every open for writing; a child that dies is reported by how it died and
// replaced for the next document.
//
// What a child may do, once confined: read and seek files it opens read-only
// (the document, linked files within the path policy, which the host layer
// applies in the child as it does in one process), map and unmap memory
// without execute rights, read the clock and its own usage, lower or raise
// its own CPU limit, write to its socket and nothing else, and end. Every
// other system call fails with EPERM: opening for writing or creating,
// exec, fork and clone, sockets, ptrace, signals to others, renames and
// removals.
#include "zqread/convert.h"

#if !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "output_files.h"
#include "text_utils.h"

#ifdef ZQCONVERT_HAVE_SECCOMP
#include <seccomp.h>
#endif

namespace zqconvert {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Room beside --max-memory in a child's address space: the writers, the
// allocator's own reserve and what one document's objects take beyond the
// reader's count.
constexpr int64_t kAddressRoom = int64_t{128} << 20;

// Frames from child to parent: a type, a channel (0 the main output, 1 and
// up the document's files in the order they were made) and the bytes.
enum Frame : char {
    kFileMade = 'O',   // the file's path
    kBytes = 'D',      // bytes for the channel
    kResult = 'R',     // the document's result, as JSON
};

bool writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One write per frame, the head and the bytes gathered.
bool sendFrame(int fd, char type, uint32_t channel, std::string_view bytes) {
    char head[13];
    head[0] = type;
    const uint64_t size = bytes.size();
    std::memcpy(head + 1, &channel, 4);
    std::memcpy(head + 5, &size, 8);
    struct iovec parts[2] = {{head, sizeof head},
                             {const_cast<char *>(bytes.data()), bytes.size()}};
    size_t total = sizeof head + bytes.size();
    int first = 0;
    while (total > 0) {
        const ssize_t n = ::writev(fd, parts + first, 2 - first);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        total -= static_cast<size_t>(n);
        for (size_t done = static_cast<size_t>(n); done > 0 && first < 2;) {
            const size_t step = std::min(done, parts[first].iov_len);
            parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + step;
            parts[first].iov_len -= step;
            done -= step;
            if (parts[first].iov_len == 0) ++first;
        }
    }
    return true;
}

// ---- What crosses the socket -----------------------------------------------------

// Every setting a conversion has, but sheetThreads (a child reads a
// document's sheets one after another: it may not start threads) and the
// inputs' identities (the parent makes every file, and refuses an input
// there).

Json settingsJson(const RunSettings &s) {
    return {{"format", static_cast<int>(s.format)},
            {"csvValues", static_cast<int>(s.csvValues)},
            {"list", s.list},
            {"info", s.info},
            {"readSheets", s.readSheets},
            {"sheets", s.sheets},
            {"outputDir", s.outputDir},
            {"extractDir", s.extractDir},
            {"linkedRoot", s.linkedRoot ? Json(*s.linkedRoot) : Json(nullptr)},
            {"maxMemory", s.maxMemory},
            {"timeoutSeconds", s.timeoutSeconds},
            {"onlyExtract", s.onlyExtract},
            {"strict", s.strict},
            {"lookAheadRows", s.lookAheadRows},
            {"htmlMaxRows", s.htmlMaxRows},
            {"htmlMaxPageCells", s.htmlMaxPageCells},
            {"mostHeldBytes", s.mostHeldBytes}};
}

RunSettings settingsOf(const Json &j) {
    RunSettings s;
    s.format = static_cast<Format>(j.at("format").get<int>());
    s.csvValues = static_cast<CsvValues>(j.at("csvValues").get<int>());
    s.list = j.at("list");
    s.info = j.at("info");
    s.readSheets = j.at("readSheets");
    s.sheets = j.at("sheets").get<std::vector<std::string>>();
    s.outputDir = j.at("outputDir");
    s.extractDir = j.at("extractDir");
    if (!j.at("linkedRoot").is_null()) s.linkedRoot = j.at("linkedRoot").get<std::string>();
    s.maxMemory = j.at("maxMemory");
    s.timeoutSeconds = j.at("timeoutSeconds");
    s.onlyExtract = j.at("onlyExtract");
    s.strict = j.at("strict");
    s.lookAheadRows = j.at("lookAheadRows");
    s.htmlMaxRows = j.at("htmlMaxRows");
    s.htmlMaxPageCells = j.at("htmlMaxPageCells");
    s.mostHeldBytes = j.at("mostHeldBytes");
    return s;
}

// Document text crosses as bytes, whatever its encoding: JSON strings hold
// them as Latin-1 code points.
Json bytesJson(const std::string &bytes) {
    std::string latin;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            latin += static_cast<char>(c);
        } else {
            latin += static_cast<char>(0xC0 | (c >> 6));
            latin += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return latin;
}

std::string bytesOf(const Json &j) {
    const std::string latin = j.get<std::string>();
    std::string bytes;
    for (size_t i = 0; i < latin.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(latin[i]);
        if (c < 0x80 || i + 1 >= latin.size()) {
            bytes += static_cast<char>(c);
        } else {
            bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(latin[++i]) & 0x3F));
        }
    }
    return bytes;
}

Json listJson(const std::vector<std::string> &list) {
    Json out = Json::array();
    for (const std::string &item : list) out.push_back(bytesJson(item));
    return out;
}

std::vector<std::string> listOf(const Json &j) {
    std::vector<std::string> out;
    for (const Json &item : j) out.push_back(bytesOf(item));
    return out;
}

Json resultJson(const DocumentResult &r) {
    return {{"failed", r.failed},         {"usageError", r.usageError},
            {"errors", listJson(r.errors)}, {"warnings", listJson(r.warnings)},
            {"written", listJson(r.written)}, {"errorKind", r.errorKind},
            {"sheets", r.sheets},         {"cells", r.cells},
            {"truncatedBytes", r.truncatedBytes}, {"truncated", r.truncated},
            {"objects", r.objects},       {"seconds", r.seconds},
            {"inputBytes", r.inputBytes}, {"outputBytes", r.outputBytes}};
}

void readResult(const Json &j, DocumentResult *r) {
    r->failed = j.at("failed");
    r->usageError = j.at("usageError");
    r->errors = listOf(j.at("errors"));
    r->warnings = listOf(j.at("warnings"));
    r->written = listOf(j.at("written"));
    r->errorKind = j.at("errorKind");
    r->sheets = j.at("sheets");
    r->cells = j.at("cells");
    r->truncatedBytes = j.at("truncatedBytes");
    r->truncated = j.at("truncated");
    r->objects = j.at("objects");
    r->seconds = j.at("seconds");
    r->inputBytes = j.at("inputBytes");
    r->outputBytes = j.at("outputBytes");
}

double budgetOf(const RunSettings &settings, const Input &input, const std::string *standardInput) {
    if (settings.timeoutSeconds >= 0) return settings.timeoutSeconds;
    return defaultTimeout(inputSize(input, standardInput));
}

// ---- The child ------------------------------------------------------------------

// Every descriptor but those kept is closed: a child holds no other child's
// socket, no output file and no spool of the parent's.
void closeAllBut(std::vector<int> keep) {
    std::sort(keep.begin(), keep.end());
    int from = 0;
    for (int fd : keep) {
        if (fd > from) ::close_range(static_cast<unsigned>(from), static_cast<unsigned>(fd - 1), 0);
        from = fd + 1;
    }
    ::close_range(static_cast<unsigned>(from), ~0U, 0);
}

int64_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    statm >> pages;
    return pages * static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
}

#ifdef ZQCONVERT_HAVE_SECCOMP
bool confine(int socket, std::string *error) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (filter == nullptr) {
        *error = "seccomp_init failed";
        return false;
    }
    int failed = 0;
    const auto allow = [&](int call) { failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0); };
    for (int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(close),
                     SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(stat),
                     SCMP_SYS(lstat), SCMP_SYS(statx), SCMP_SYS(readlink), SCMP_SYS(readlinkat),
                     SCMP_SYS(getcwd), SCMP_SYS(access), SCMP_SYS(faccessat),
                     SCMP_SYS(faccessat2), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk),
                     SCMP_SYS(madvise), SCMP_SYS(futex), SCMP_SYS(getrusage),
                     SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
                     SCMP_SYS(time), SCMP_SYS(getrandom), SCMP_SYS(sched_yield),
                     SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
                     SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(getpid),
                     SCMP_SYS(gettid), SCMP_SYS(exit), SCMP_SYS(exit_group)})
        allow(call);
    // Memory, never executable.
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1,
                               SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), 1,
                               SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    // Opening for reading only: no write access, no creating, truncating,
    // appending or unnamed temporary file.
    const scmp_datum_t writing = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                               SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0));
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(open), 1,
                               SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0));
    // Flags, and a descriptor of its own of one it holds (standard input's spool).
    for (scmp_datum_t command : {F_GETFL, F_SETFL, F_GETFD, F_SETFD, F_DUPFD_CLOEXEC})
        failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1,
                                   SCMP_A1(SCMP_CMP_EQ, command));
    // Writing to the parent only.
    for (int call : {SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(sendto)})
        failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1,
                                   SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(socket)));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers report on standard error, and the undefined-behaviour
    // sanitizer tests whether memory can be read by writing it into a pipe
    // of its own: a sanitizer build lets the child make pipes and write to
    // any of its descriptors (opening for writing stays refused).
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(write), 0);
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(pipe2), 0);
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(pipe), 0);
#endif
    // Its own CPU limit, set for each document, and abort's signal to itself.
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2,
                               SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A1(SCMP_CMP_EQ, RLIMIT_CPU));
    failed |= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                               SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid())));
    if (failed == 0) failed = seccomp_load(filter);
    seccomp_release(filter);
    if (failed != 0) *error = std::string("the seccomp filter cannot be loaded: ") + std::strerror(-failed);
    return failed == 0;
}
#endif

#ifdef ZQCONVERT_ISOLATION_TEST_HOOKS
// Test builds only: what ZQREAD_ISOLATION_TEST asks a child to try before a
// document, to show what the filter and the limits do. Never in an
// installed build. "stall": the child stops in a loop once it has sent its
// first bytes of output of a document whose path holds "stall", so that a
// test can kill it in mid-document. "pid": a warning names the child.
// "allocate": memory until the address space runs out.
std::string testHook() {
    const char *test = ::getenv("ZQREAD_ISOLATION_TEST");
    return test != nullptr ? test : "";
}

void tryForbidden(DocumentResult *result) {
    const std::string what = testHook();
    if (what == "pid")
        result->warnings.push_back("the isolation test: read in process " +
                                   std::to_string(::getpid()));
    const auto said = [&](const std::string &attempt, bool refused) {
        result->errors.push_back("the isolation test: " + attempt +
                                 (refused ? " was refused: " + std::string(std::strerror(errno))
                                          : " was allowed"));
        result->errorKind = "refused";
        result->failed = true;
    };
    if (what.rfind("write:", 0) == 0) {
        const std::string path = what.substr(6);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        said("opening " + path + " for writing", fd < 0);
        if (fd >= 0) ::close(fd);
    } else if (what.rfind("exec:", 0) == 0) {
        const std::string path = what.substr(5);
        char *const argv[] = {const_cast<char *>(path.c_str()), nullptr};
        ::execv(path.c_str(), argv);
        said("running " + path, true);
    } else if (what == "spin") {
        for (volatile uint64_t n = 0;; n = n + 1) {
        }
    } else if (what == "allocate") {
        // Memory no count of the reader's sees, touched, until the address
        // space ends it (or 4 GiB, which it must not reach).
        std::vector<std::unique_ptr<char[]>> blocks;
        constexpr size_t kBlock = size_t{16} << 20;
        for (size_t total = 0; total < (size_t{4} << 30); total += kBlock) {
            blocks.emplace_back(new char[kBlock]);
            std::memset(blocks.back().get(), 1, kBlock);
        }
        said("allocating 4 GiB", false);
    }
}
#endif

void stallIfAsked(bool stalling) {
#ifdef ZQCONVERT_ISOLATION_TEST_HOOKS
    if (stalling && testHook() == "stall")
        for (volatile uint64_t n = 0;; n = n + 1) {
        }
#else
    (void)stalling;
#endif
}

[[noreturn]] void childMain(const zqhost::Reader &reader, int socket, int64_t maxMemory,
                            std::vector<int> keep) {
    keep.push_back(socket);
    closeAllBut(keep);
    ::signal(SIGPIPE, SIG_DFL);
    const struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (maxMemory > 0) {
        const rlim_t limit = static_cast<rlim_t>(addressSpaceInUse() + maxMemory + kAddressRoom);
        const struct rlimit address = {limit, limit};
        ::setrlimit(RLIMIT_AS, &address);
    }
    std::string error;
#ifdef ZQCONVERT_HAVE_SECCOMP
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !confine(socket, &error)) {
        DocumentResult refused;
        refused.failed = true;
        refused.errorKind = "unreadable";
        refused.errors = {"the reading process cannot be confined: " +
                          (error.empty() ? std::string(std::strerror(errno)) : error)};
        sendFrame(socket, kResult, 0, resultJson(refused).dump());
        ::_exit(1);
    }
#endif
    RunSettings settings;  // as the parent last sent them
    for (;;) {
        uint64_t size = 0;
        if (!readAll(socket, reinterpret_cast<char *>(&size), sizeof size)) ::_exit(0);
        std::string text(size, '\0');
        if (!readAll(socket, text.data(), text.size())) ::_exit(0);
        uint64_t bytesSize = 0;
        if (!readAll(socket, reinterpret_cast<char *>(&bytesSize), sizeof bytesSize)) ::_exit(0);
        std::string bytes(bytesSize, '\0');
        if (!readAll(socket, bytes.data(), bytes.size())) ::_exit(0);

        DocumentResult result;
        try {
            const Json request = Json::parse(text);
            if (!request.at("settings").is_null()) settings = settingsOf(request.at("settings"));
            Input input;
            input.path = bytesOf(request.at("path"));
            input.error = bytesOf(request.at("error"));
            input.descriptor = request.at("descriptor");
            if (request.at("hasBytes").get<bool>()) input.bytes = &bytes;
            const double budget = request.at("budget");
            // The CPU limit of this document: what the child has used, and
            // the budget with a second to spare; SIGXCPU ends it there.
            if (budget > 0) {
                struct rusage usage;
                ::getrusage(RUSAGE_SELF, &usage);
                const double used = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
                struct rlimit cpu;
                ::getrlimit(RLIMIT_CPU, &cpu);
                cpu.rlim_cur = static_cast<rlim_t>(std::ceil(used + budget + 0.5));
                ::setrlimit(RLIMIT_CPU, &cpu);
            }
#ifdef ZQCONVERT_ISOLATION_TEST_HOOKS
            tryForbidden(&result);
            if (!result.failed) {
#endif
            uint32_t channels = 0;
            DocumentFiles files(&settings.inputs, [&](const std::string &path) {
                const uint32_t channel = ++channels;
                bool announced = false;
                return Output::toCallback(
                    [socket, channel, path, announced](std::string_view data) mutable {
                        if (!announced && !sendFrame(socket, kFileMade, channel, path)) return false;
                        announced = true;
                        return data.empty() || sendFrame(socket, kBytes, channel, data);
                    },
                    path, path);
            });
#ifdef ZQCONVERT_ISOLATION_TEST_HOOKS
            const bool stalling = input.path.find("stall") != std::string::npos;
#else
            bool stalling = false;  // not a constant: the lambda below captures it
#endif
            std::unique_ptr<Output> main = Output::toCallback(
                [socket, stalling](std::string_view data) {
                    const bool sent = data.empty() || sendFrame(socket, kBytes, 0, data);
                    if (sent && !data.empty()) stallIfAsked(stalling);
                    return sent;
                },
                "the main output");
            DocumentResult converted = convertDocument(reader, input, bytesOf(request.at("stem")),
                                                       settings, nullptr, main.get(), nullptr, &files);
            converted.warnings.insert(converted.warnings.begin(), result.warnings.begin(),
                                      result.warnings.end());
            result = std::move(converted);
            main->flush();
#ifdef ZQCONVERT_ISOLATION_TEST_HOOKS
            }
#endif
        } catch (const std::bad_alloc &) {
            result = {};
            result.failed = true;
            result.errorKind = zqhost::errorKindName(zqhost::ErrorKind::OutOfMemory);
            result.errors = {"out of memory: the reading process reached its limit of " +
                             std::to_string(maxMemory >> 20) + " MiB and some room"};
        } catch (const std::exception &e) {
            result = {};
            result.failed = true;
            result.errors = {std::string("cannot be read: ") + e.what()};
        }
        if (!sendFrame(socket, kResult, 0, resultJson(result).dump())) ::_exit(0);
    }
}

const char *signalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGABRT: return "SIGABRT";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGKILL: return "SIGKILL";
        case SIGTERM: return "SIGTERM";
        case SIGSYS: return "SIGSYS";
        case SIGXCPU: return "SIGXCPU";
        default: return nullptr;
    }
}

}  // namespace

bool isolationAvailable() {
#ifdef ZQCONVERT_HAVE_SECCOMP
    return true;
#else
    return false;
#endif
}

struct IsolatedReader::Impl {
    const zqhost::Reader &reader;
    std::vector<int> keep;
    pid_t child = -1;
    int socket = -1;
    int64_t maxMemory = 0;
    int64_t documents = 0;  // read by this child
    // The settings the child holds: a batch's do not change from document
    // to document, so they go once.
    std::string settingsSent;

    Impl(const zqhost::Reader &r, std::vector<int> k) : reader(r), keep(std::move(k)) {}

    bool start(int64_t memory, std::string *error) {
        stop();
        // A child that cannot be confined is never made.
        if (!isolationAvailable()) {
            *error = "this build cannot read in confined child processes (it has no libseccomp)";
            return false;
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            *error = std::string("cannot make a reading process: ") + std::strerror(errno);
            return false;
        }
        // Room for a few writes of output in the socket, so that a child
        // seldom waits for its parent to read.
        const int room = 1 << 20;
        ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        const pid_t pid = ::fork();
        if (pid < 0) {
            *error = std::string("cannot make a reading process: ") + std::strerror(errno);
            ::close(pair[0]);
            ::close(pair[1]);
            return false;
        }
        if (pid == 0) childMain(reader, pair[1], memory, keep);
        ::close(pair[1]);
        child = pid;
        socket = pair[0];
        maxMemory = memory;
        documents = 0;
        settingsSent.clear();
        return true;
    }

    // Ends the child (its socket's end ends its loop) and reaps it.
    void stop() {
        if (child < 0) return;
        ::close(socket);
        socket = -1;
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        child = -1;
    }

    // The child died: how, as the document's error.
    void died(bool timedOut, double budget, DocumentResult *result) {
        ::close(socket);
        socket = -1;
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        child = -1;
        result->failed = true;
        if (timedOut || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)) {
            result->errorKind = zqhost::errorKindName(zqhost::ErrorKind::TimedOut);
            result->errors.push_back(
                "reading it took longer than its time budget of " + formatSeconds(budget) +
                ": the reading process was stopped");
        } else if (WIFSIGNALED(status)) {
            const int signal = WTERMSIG(status);
            const char *name = signalName(signal);
            result->errorKind = zqhost::errorKindName(zqhost::ErrorKind::Crashed);
            result->errors.push_back("the reading process was killed by signal " +
                                     std::to_string(signal) +
                                     (name != nullptr ? std::string(" (") + name + ")" : ""));
        } else {
            result->errorKind = zqhost::errorKindName(zqhost::ErrorKind::Crashed);
            result->errors.push_back("the reading process ended with status " +
                                     std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                                     " in the middle of the document");
        }
    }

    static std::string formatSeconds(double seconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%g %s", seconds, seconds == 1 ? "second" : "seconds");
        return text;
    }
};

IsolatedReader::IsolatedReader(const zqhost::Reader &reader, std::vector<int> keepDescriptors)
    : impl_(std::make_unique<Impl>(reader, std::move(keepDescriptors))) {}

IsolatedReader::~IsolatedReader() { impl_->stop(); }

bool IsolatedReader::start(int64_t maxMemory, std::string *error) {
    return impl_->start(maxMemory, error);
}

pid_t IsolatedReader::child() const { return impl_->child; }

DocumentResult IsolatedReader::convert(const Input &input, const std::string &stem,
                                       const RunSettings &settings,
                                       const std::string *standardInput, Output *mainOutput,
                                       DocumentFiles *files) {
    const auto begun = Clock::now();
    DocumentResult result;
    result.name = input.bytes == nullptr && input.path == "-" ? "standard input" : input.path;
    result.path = input.path;
    result.inputBytes = inputSize(input, standardInput);
    const double budget = budgetOf(settings, input, standardInput);
    std::string error;
    // A child that ended between two documents (killed from outside) is
    // replaced, not blamed on this one.
    int status = 0;
    if (impl_->child >= 0 && ::waitpid(impl_->child, &status, WNOHANG) == impl_->child) {
        ::close(impl_->socket);
        impl_->socket = -1;
        impl_->child = -1;
    }
    if ((impl_->child < 0 || impl_->maxMemory != settings.maxMemory) &&
        !impl_->start(settings.maxMemory, &error)) {
        result.failed = true;
        result.errorKind = "unreadable";
        result.errors.push_back(error);
        return result;
    }
    // Standard input's bytes go along when they are in memory.
    const std::string *bytes = input.bytes != nullptr ? input.bytes
                               : input.path == "-" && input.descriptor < 0 ? standardInput
                                                                           : nullptr;
    std::string settingsText = settingsJson(settings).dump();
    const bool sameSettings = settingsText == impl_->settingsSent;
    Json request = {{"settings", sameSettings ? Json(nullptr) : Json::parse(settingsText)},
                    {"path", bytesJson(input.path)},
                    {"error", bytesJson(input.error)},
                    {"descriptor", input.descriptor},
                    {"hasBytes", bytes != nullptr},
                    {"stem", bytesJson(stem)},
                    {"budget", budget}};
    // The request: its JSON and the document's bytes (when they go along),
    // each after its size, in one write.
    const std::string text = request.dump();
    const uint64_t size = text.size(), bytesSize = bytes != nullptr ? bytes->size() : 0;
    std::string message(reinterpret_cast<const char *>(&size), sizeof size);
    message += text;
    message.append(reinterpret_cast<const char *>(&bytesSize), sizeof bytesSize);
    if (bytes != nullptr) message += *bytes;
    const int socket = impl_->socket;
    if (!writeAll(socket, message.data(), message.size())) {
        impl_->died(false, budget, &result);
        return result;
    }
    ++impl_->documents;
    impl_->settingsSent = std::move(settingsText);

    // A child that neither ends nor answers (its CPU limit counts time it
    // works, not time it waits) is stopped when the budget has passed
    // twice over, and 5 seconds more.
    const bool watched = budget > 0;
    const auto deadline = begun + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(budget * 2 + 5));
    // By channel: a file's is given when the child makes the file, which may
    // be after a later file's.
    std::map<uint32_t, Output *> channels = {{0, mainOutput}};
    // Frames are taken as the bytes come: a head, then its bytes, which go
    // straight to their output (a file's name and the result are kept).
    char head[13];
    size_t headHave = 0;
    bool inFrame = false;
    char type = 0;
    uint32_t channel = 0;
    uint64_t left = 0;
    std::string kept;
    Output *target = nullptr;
    // The frame just ended; true once the result is in.
    const auto frameEnded = [&]() {
        if (type == kFileMade) {
            if (channel != 0 && channels.count(channel) == 0 && files != nullptr) {
                Output *file = files->add(kept);
                file->ensureOpen();
                channels[channel] = file;
            }
            return false;
        }
        if (type != kResult) return false;
        try {
            const int64_t inputBytes = result.inputBytes;
            readResult(Json::parse(kept), &result);
            result.inputBytes = inputBytes;  // also when the child could not say
        } catch (const std::exception &e) {
            result.failed = true;
            result.errorKind = zqhost::errorKindName(zqhost::ErrorKind::Crashed);
            result.errors.push_back(std::string("the reading process's answer is broken: ") +
                                    e.what());
        }
        // Failures of the parent's own writing belong to the document.
        const auto failedToo = [&](Output *output) {
            if (std::find(result.errors.begin(), result.errors.end(), output->failure()) !=
                result.errors.end())
                return;
            result.errors.push_back(output->failure());
            if (result.errorKind.empty()) result.errorKind = "unwritable";
            result.failed = true;
        };
        for (const auto &[number, file] : channels)
            if (number != 0 && file->failed()) failedToo(file);
        for (const auto &[number, file] : channels)
            if (number != 0) file->close();
        if (mainOutput != nullptr && !mainOutput->flush()) failedToo(mainOutput);
        return true;
    };
    std::vector<char> chunk(256 * 1024);
    for (;;) {
        int wait = -1;
        if (watched) {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - Clock::now())
                                       .count();
            if (remaining <= 0) {
                ::kill(impl_->child, SIGKILL);
                impl_->died(true, budget, &result);
                break;
            }
            wait = static_cast<int>(std::min<int64_t>(remaining, 1000));
        }
        struct pollfd ready = {socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno != EINTR) {
            ::kill(impl_->child, SIGKILL);
            impl_->died(false, budget, &result);
            break;
        }
        if (polled <= 0) continue;
        const ssize_t n = ::read(socket, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            impl_->died(false, budget, &result);
            break;
        }
        const char *at = chunk.data();
        size_t have = static_cast<size_t>(n);
        while (have > 0) {
            if (!inFrame) {
                const size_t take = std::min(sizeof head - headHave, have);
                std::memcpy(head + headHave, at, take);
                headHave += take;
                at += take;
                have -= take;
                if (headHave < sizeof head) break;
                headHave = 0;
                inFrame = true;
                type = head[0];
                std::memcpy(&channel, head + 1, 4);
                std::memcpy(&left, head + 5, 8);
                kept.clear();
                target = nullptr;
                if (type == kBytes) {
                    const auto found = channels.find(channel);
                    if (found != channels.end()) target = found->second;
                }
            } else {
                const size_t take = static_cast<size_t>(std::min<uint64_t>(left, have));
                if (type == kBytes) {
                    if (target != nullptr) target->write(std::string_view(at, take));
                } else {
                    kept.append(at, take);
                }
                at += take;
                have -= take;
                left -= take;
            }
            if (inFrame && left == 0) {
                inFrame = false;
                if (frameEnded()) return result;
            }
        }
    }
    // The child died: what it wrote stays (partial output), its files go.
    for (const auto &[number, file] : channels)
        if (number != 0) file->close();
    if (mainOutput != nullptr) mainOutput->flush();
    result.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    return result;
}

#else  // __EMSCRIPTEN__: a build without processes reads in one.

#include "output_files.h"

namespace zqconvert {

bool isolationAvailable() { return false; }

struct IsolatedReader::Impl {};

IsolatedReader::IsolatedReader(const zqhost::Reader &, std::vector<int>)
    : impl_(std::make_unique<Impl>()) {}

IsolatedReader::~IsolatedReader() = default;

bool IsolatedReader::start(int64_t, std::string *error) {
    *error = "this build cannot read in child processes";
    return false;
}

pid_t IsolatedReader::child() const { return -1; }

DocumentResult IsolatedReader::convert(const Input &input, const std::string &, const RunSettings &,
                                       const std::string *, Output *, DocumentFiles *) {
    DocumentResult result;
    result.name = result.path = input.path;
    result.failed = true;
    result.errorKind = "unreadable";
    result.errors.push_back("this build cannot read in child processes");
    return result;
}

#endif

DocumentResult IsolatedReader::runDocument(const Input &input, const std::string &stem,
                                           const RunSettings &settings,
                                           const std::string *standardInput, Output *mainOutput) {
    DocumentFiles files(&settings.inputs);
    std::string unused;
    std::unique_ptr<Output> nowhere;
    if (mainOutput == nullptr) {
        nowhere = Output::toText(&unused);
        mainOutput = nowhere.get();
    }
    DocumentResult result = convert(input, stem, settings, standardInput, mainOutput, &files);
    finishDocument(&result, &files, nullptr);
    return result;
}

}  // namespace zqconvert
