// Running programs from tests: zqdump and the browser, with their output,
// standard error and exit code; a temporary folder that removes itself.
#ifndef ZQ_TESTS_TOOL_RUN_H
#define ZQ_TESTS_TOOL_RUN_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zqtest {

// Runs a program as a child process and collects what it leaves behind, with small file helpers
// for the tests around it. runProgram turns a RunOptions into the child's folder, limits,
// environment and standard streams, then fills a RunResult from the two output descriptors and
// from wait4. Both outputs are drained in one poll loop, so a child that fills one pipe does not
// block while the parent waits on the other. TempDir owns a folder for such runs and removes it
// when the object goes.
struct RunResult {
    int exitCode = -1;  // -1: killed or not started
    std::string out;
    std::string err;
    int64_t peakKilobytes = 0;  // the program's largest resident set
};

struct RunOptions {
    std::string cwd;
    std::string input;                // standard input
    std::vector<std::string> setEnv;  // "NAME=value"
    bool errorOnTerminal = false;     // standard error on a pseudo-terminal
    int64_t fileSizeLimit = 0;        // RLIMIT_FSIZE in bytes (a write past it fails: EFBIG)
    int descriptorLimit = 0;          // RLIMIT_NOFILE
    int timeoutSeconds = 120;
};

// The first element of argv is used as a path, without a search of PATH, and a relative one is
// resolved after the change to cwd. Exit code 127 also stands for a failed chdir or exec in the
// child.
inline RunResult runProgram(const std::vector<std::string> &argv, const RunOptions &options = {}) {
    RunResult result;
    int outPipe[2], errPipe[2], inPipe[2];
    if (pipe(outPipe) != 0 || pipe(inPipe) != 0) return result;
    int terminalMaster = -1, terminalSlave = -1;
    if (options.errorOnTerminal) {
        if (openpty(&terminalMaster, &terminalSlave, nullptr, nullptr, nullptr) != 0) return result;
        // The terminal's two ends take the places of a pipe's ends, so the code below treats both
        // cases alike.
        errPipe[0] = terminalMaster;
        errPipe[1] = terminalSlave;
    } else if (pipe(errPipe) != 0) {
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The child must drop its own copy of the input pipe's write end, or its standard input
        // would never reach the end.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        if (options.descriptorLimit > 0) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.descriptorLimit);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (options.fileSizeLimit > 0) {
            // The write past the limit fails instead of killing the program.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // putenv keeps the pointer it is given, so each assignment needs a copy that stays alive
        // until execv replaces the process image.
        for (const std::string &assignment : options.setEnv) putenv(strdup(assignment.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent holds a write end, reading the outputs would never report their end.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // Standard input is small in every test; a closed reader is not an error.
    signal(SIGPIPE, SIG_IGN);
    if (!options.input.empty() &&
        write(inPipe[1], options.input.data(), options.input.size()) < 0) {
    }
    close(inPipe[1]);

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // On a timeout the output gathered so far is kept, and killed leaves the exit code at -1.
        if (left <= 0) {
            kill(child, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // poll skips a negative descriptor and clears its revents, so an output that has ended
            // is not read again.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                // End of a pipe, or EIO once the pseudo-terminal's last writer is gone.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto &fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, not the sum over all children as getrusage would.
    wait4(child, &status, 0, &usage);
    result.peakKilobytes = usage.ru_maxrss;
    if (!killed && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zqtool-XXXXXX").string();
        // mkdtemp replaces the X letters in place. path_ stays empty on failure, so the destructor
        // removes nothing it did not make.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace zqtest

#endif
