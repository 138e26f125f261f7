// zqdump: prints spreadsheet documents as a text grid, JSON lines, CSV or an
// HTML page, lists their sheets and writes their graphic objects out. It
// loads libzqread.so as any host does and reads documents in parallel.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <thread>

#include "Host/loader.h"
#include "batch.h"
#include "text_utils.h"
#include "zqread/host.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zqdump::DocumentResult;

// The exit codes rank a wrong command line above a failed document: main returns kExitUsage as
// soon as one document reports a usage error, even if others merely failed.
constexpr int kExitFine = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Message and newline go out in a single fputs, so a message is not split between two calls on
// standard error.
void complain(const std::string &message) {
    std::fputs(("zqdump: " + zqdump::printable(message) + "\n").c_str(), stderr);
}

// "64M", "64MB", "1.5G", "512k", "100000": bytes, with an optional suffix of
// binary multiples (K, M, G, T; each also with B or iB).
bool parseSize(const std::string &text, int64_t *bytes) {
    // The first character must be a digit or a dot because stod would also take leading blanks, a
    // sign, "inf" or "nan". A lone "." passes this test but makes stod throw, which is caught
    // below.
    size_t used = 0;
    double value;
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
        return false;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception &) {
        return false;
    }
    std::string suffix = text.substr(used);
    for (char &c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (suffix.size() > 1 && suffix.back() == 'B') suffix.pop_back();
    if (suffix.size() > 1 && suffix.back() == 'I') suffix.pop_back();
    const std::string units = "KMGT";
    int shift = 0;
    if (suffix.size() == 1 && units.find(suffix[0]) != std::string::npos)
        shift = 10 * (static_cast<int>(units.find(suffix[0])) + 1);
    else if (!suffix.empty() && suffix != "B")
        return false;
    // Scaling happens in floating point, so fractions work: "1.5G" has shift 30 and gives
    // 1610612736. The bound of 9.0e18 lies just under the largest int64_t, so the cast below
    // cannot overflow; *bytes is left untouched whenever false is returned.
    const double scaled = std::ldexp(value, shift);
    if (!std::isfinite(scaled) || scaled < 0 || scaled > 9.0e18) return false;
    *bytes = static_cast<int64_t>(scaled);
    return true;
}

// Rounds to whole seconds before splitting, so 59.6 prints as "1:00" and not as "0:60". 3725
// seconds print as "1:02:05"; below an hour the hours are left out.
std::string duration(double seconds) {
    const int64_t s = static_cast<int64_t>(seconds + 0.5);
    if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

// A one-line bar on standard error, redrawn in place; messages are printed
// above it. It shows the documents done, the bytes read (the documents' own
// progress included, so one large document moves the bar too), the rate
// and an estimate of the time left.
class Progress {
  public:
    // The clock for the rate and the time left starts here, so the object is built right after the
    // workers are started.
    Progress(bool enabled, size_t total, int64_t totalBytes)
        : enabled_(enabled), total_(total), totalBytes_(totalBytes), start_(Clock::now()) {}
    void update(size_t done, size_t failed, int64_t bytes) {
        done_ = done;
        failed_ = failed;
        bytes_ = bytes;
        draw();
    }
    // The bar is wiped first so that the message starts on an empty line, then drawn again below
    // it from the numbers of the last update. With the bar disabled only the message is printed.
    void message(const std::string &text) {
        clear();
        complain(text);
        draw();
    }
    void finish() { clear(); }

  private:
    void clear() {
        // Returns to the first column and erases to the end of the line; skipped without a bar, so
        // redirected output gets no control codes.
        if (enabled_) std::fputs("\r\033[K", stderr);
    }
    void draw() {
        if (!enabled_) return;
        constexpr size_t kWidth = 30;
        // The filled part is the larger of the share of documents and the share of bytes. With 1
        // of 4 documents done but 60 of 100 bytes read it is 0.6, which fills 18 of the 30 places.
        // The cap at 1 keeps kWidth - filled from wrapping below zero.
        double part = total_ == 0 ? 1.0 : static_cast<double>(done_) / static_cast<double>(total_);
        if (totalBytes_ > 0) part = std::max(part, static_cast<double>(bytes_) / totalBytes_);
        part = std::min(part, 1.0);
        const size_t filled = static_cast<size_t>(part * kWidth);
        std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '.');
        std::string line = fmt::format("\r[{}] {}/{} documents", bar, done_, total_);
        if (failed_ > 0) line += fmt::format(", {} failed", failed_);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        if (totalBytes_ > 0) {
            const bool large = totalBytes_ >= 1000000;
            const double unit = large ? 1e6 : 1e3;
            const char *name = large ? "MB" : "KB";
            line += fmt::format(", {:.1f}/{:.1f} {}", bytes_ / unit, totalBytes_ / unit, name);
            // No rate in the first 0.2 seconds, where dividing by a tiny time would give a
            // meaningless number.
            if (elapsed > 0.2) line += fmt::format(", {:.1f} {}/s", bytes_ / unit / elapsed, name);
        } else if (elapsed > 0.2) {
            line += fmt::format(", {:.1f} documents/s", done_ / elapsed);
        }
        line += ", " + duration(elapsed);
        // Assumes the rest goes at the pace so far: 10 seconds for a part of 0.25 leave 10 * 0.75
        // / 0.25 = 30 seconds. The conditions hold the estimate back until it has some basis and
        // keep the divisor away from zero.
        if (elapsed > 1 && part > 0.01 && part < 1)
            line += ", " + duration(elapsed * (1 - part) / part) + " left";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    bool enabled_;
    size_t total_;
    int64_t totalBytes_;
    Clock::time_point start_;
    size_t done_ = 0, failed_ = 0;
    int64_t bytes_ = 0;
};

// The command line as typed, before it becomes RunSettings. An empty string means the option was
// not given; main relies on that to keep the defaults of RunSettings and to tell whether only
// objects are wanted.
struct Options {
    std::vector<std::string> inputs;
    std::vector<std::string> listFiles;
    bool recursive = false;
    bool list = false;
    std::vector<std::string> sheets;
    std::string format;
    std::string output;
    std::string outputDir;
    std::string extractDir;
    std::string linkedRoot;
    int jobs = 1;
    std::string maxMemory;
    double timeout = -1;  // -1: by the document's size
    int32_t maxRows = 10000;
    std::string library;
    bool noProgress = false;
    bool quiet = false;
};

// An empty name, which means no --format, falls through to the first entry, the one the help text
// calls the default. Other unknown names do not get here, since the option's IsMember check
// refuses them.
zqdump::Format formatOf(const std::string &name) {
    for (const auto &format : zqdump::formatNames())
        if (format.first == name) return format.second;
    return zqdump::formatNames().front().second;
}

bool makeFolder(const std::string &folder, const char *option) {
    std::error_code error;
    fs::create_directories(folder, error);
    // An existing folder is no error for create_directories, so running twice into the same folder
    // works. The second test catches a path that is there but is not a folder.
    if (error || !fs::is_directory(folder)) {
        complain(fmt::format("{} {}: cannot create the folder: {}", option, folder,
                             error ? error.message() : "a file of that name exists"));
        return false;
    }
    return true;
}

constexpr char kDescription[] =
    "Prints spreadsheet documents (files that begin with \"*BEGIN SPREADSHEETS VERSION=\")\n"
    "as a text grid, JSON lines, CSV or an HTML page.\n\n"
    "Every format is written as the records are read. JSON lines writes each record at once;\n"
    "CSV and the text grid take their column count and widths from a look-ahead of the\n"
    "first 1000 rows with text, then write each row as it is complete; HTML holds the rows\n"
    "it shows (--max-rows) until the sheet's end, since the cells that have a format but no\n"
    "cell line come last. With --max-memory, the reader's memory and what the tool holds\n"
    "for the document (look-ahead, held rows) stay under SIZE together.\n";

// The command line, all in one place: returns -1 to go on, else the exit code.
int parseCommandLine(int argc, char **argv, Options *o) {
    // Parsing writes straight into the fields of *o, so an option that is not given leaves the
    // initial value set in Options.
    CLI::App app{kDescription, "zqdump"};
    app.get_formatter()->column_width(36);
    // A repeated single-valued option takes its last value, as a later
    // argument overrides an earlier one (a wrapper script and its caller).
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("inputs", o->inputs,
                   "Documents, folders of documents (*.zqs), or - for standard input")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--from", o->listFiles,
                   "A list file (- for standard input): one document or folder per line; "
                   "relative paths are taken from the list file's folder")
        ->type_name("FILE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("-r,--recursive", o->recursive,
                 "Take the documents of folders inside folders too");
    app.add_flag("--list", o->list,
                 "Print each document's sheets (those of --sheet) and nothing else");
    // allow_extra_args(false) makes each --sheet take exactly one value. Otherwise "--sheet A
    // b.zqs" would take b.zqs as a second sheet instead of leaving it as an input. --from needs it
    // for the same reason.
    app.add_option("--sheet", o->sheets,
                   "Read only this sheet, by name or number (repeatable); a name matches "
                   "regardless of letter case when no sheet has it exactly")
        ->type_name("NAME|NUMBER")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    std::vector<std::string> formats;
    for (const auto &format : zqdump::formatNames()) formats.push_back(format.first);
    app.add_option("-f,--format", o->format, "Output format (" + formats.front() + " by default)")
        ->check(CLI::IsMember(formats))
        ->type_name("FORMAT");
    // The pointer is kept because --output-dir excludes this option: giving both is a parse error,
    // so main never has to choose between them.
    auto *output =
        app.add_option("-o,--output", o->output, "Write to FILE instead of standard output")
            ->type_name("FILE");
    app.add_option("--output-dir", o->outputDir,
                   "Write one file per document (CSV: per sheet) into DIR")
        ->type_name("DIR")
        ->excludes(output);
    app.add_option("--extract-objects", o->extractDir,
                   "Write each graphic object's data (embedded, or a copy of the linked file) to a "
                   "file in DIR; without --format, -o or --output-dir only those files' names are "
                   "printed")
        ->type_name("DIR");
    app.add_option("--linked-root", o->linkedRoot,
                   "Open linked objects only inside DIR (default: the document's folder)")
        ->type_name("DIR")
        ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
    app.add_option("-j,--jobs", o->jobs, "Read N documents in parallel (0: one per processor)")
        ->type_name("N")
        ->check(CLI::Range(0, 256));
    // The check only tests the text and discards the number. main calls parseSize again on the
    // same text, so that call cannot fail and its result needs no test.
    app.add_option(
           "--max-memory", o->maxMemory,
           "Cap on the memory reading one document takes: the reader's blocks and what "
           "the tool holds for it together (SIZE in bytes, or with K, M, G: 64M, 64MB, 1.5G; "
           "default 1G; 0: none)")
        ->type_name("SIZE")
        ->check([](const std::string &text) {
            int64_t bytes;
            return parseSize(text, &bytes) ? std::string() : "not a size: " + text;
        });
    app.add_option("--timeout", o->timeout,
                   "Stop reading a document after SECONDS and report it as timed out (0: never; "
                   "default 10 seconds and 2 more per MiB of the document)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 1e9));
    app.add_option("--max-rows", o->maxRows,
                   "HTML: show at most N rows of each sheet (0: all; default 10000)")
        ->type_name("N")
        ->check(CLI::Range(0, INT32_MAX));
    app.add_option("--library", o->library,
                   "The reader library to load (default: $ZQREAD_LIBRARY, else the one built "
                   "with this tool)")
        ->type_name("PATH");
    app.add_flag("--no-progress", o->noProgress, "No progress bar, also on a terminal");
    app.add_flag("-q,--quiet", o->quiet, "No warnings and no summary line");
    app.set_version_flag("--version", std::string("zqdump ") + ZQDUMP_VERSION);

    // Help and version requests arrive as exceptions derived from ParseError, so they are caught
    // before it. exit prints their text and returns 0; for real errors it prints the message, but
    // its own code is replaced by kExitUsage.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return kExitUsage;
    }
    return -1;
}

}  // namespace

// Checks that need only the command line and the inputs come first, then the library is loaded,
// and only then are folders made and the output opened. A usage error therefore leaves nothing
// created or truncated.
int main(int argc, char **argv) {
    Options o;
    const int parsed = parseCommandLine(argc, argv, &o);
    if (parsed >= 0) return parsed;

    zqdump::RunSettings settings;
    settings.format = formatOf(o.format);
    settings.list = o.list;
    settings.sheets = o.sheets;
    settings.outputDir = o.outputDir;
    settings.extractDir = o.extractDir;
    settings.htmlMaxRows = o.maxRows;
    // The linked root and the memory cap are set only when given, so the defaults in RunSettings
    // stay in force otherwise. "--max-memory 0" does count as given.
    if (!o.linkedRoot.empty()) settings.linkedRoot = o.linkedRoot;
    if (!o.maxMemory.empty()) parseSize(o.maxMemory, &settings.maxMemory);
    settings.timeoutSeconds = o.timeout;
    // With --extract-objects alone, the output carries just the names of the written files. Adding
    // -f, -o, --output-dir or --list asks for more than that and turns this off.
    settings.onlyExtract = !o.extractDir.empty() && o.format.empty() && o.output.empty() &&
                           o.outputDir.empty() && !o.list;

    // Standard input can be read through only once, so it cannot serve as a list and a document.
    // This is settled before gatherInputs is called with the lists.
    const bool listFromInput =
        std::find(o.listFiles.begin(), o.listFiles.end(), "-") != o.listFiles.end();
    if (listFromInput && std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end()) {
        complain("standard input cannot be both a list (--from -) and a document (-)");
        return kExitUsage;
    }
    const std::vector<zqdump::Input> inputs =
        zqdump::gatherInputs(o.inputs, o.listFiles, o.recursive);
    if (inputs.empty()) {
        complain("no documents given (see zqdump --help)");
        return kExitUsage;
    }
    settings.inputs = zqdump::inputIdentities(inputs);
    // Compares device and inode instead of path text, so a link or another spelling of an input's
    // path is recognised too. An output that does not exist yet has no identity and passes.
    zqdump::FileIdentity outputIdentity;
    if (!o.output.empty() && zqdump::identityOf(o.output, &outputIdentity) &&
        std::find(settings.inputs.begin(), settings.inputs.end(), outputIdentity) !=
            settings.inputs.end()) {
        complain(
            fmt::format("-o {}: it is one of the inputs, which writing would destroy", o.output));
        return kExitUsage;
    }
    // True when the documents' text shares one stream. The checks below refuse the formats that
    // cannot hold several documents, or for CSV several sheets, in one stream.
    const bool oneOutput = settings.outputDir.empty() && !settings.list && !settings.onlyExtract;
    if (oneOutput && settings.format == zqdump::Format::Csv &&
        (inputs.size() > 1 || o.sheets.size() > 1)) {
        complain("CSV holds one sheet: with several documents or sheets give --output-dir");
        return kExitUsage;
    }
    if (oneOutput && settings.format == zqdump::Format::Html && inputs.size() > 1) {
        complain("HTML makes one page per document: with several documents give --output-dir");
        return kExitUsage;
    }
    if (oneOutput && settings.format == zqdump::Format::Xlsx && inputs.size() > 1) {
        complain("a workbook holds one document: with several documents give --output-dir");
        return kExitUsage;
    }
    if (oneOutput && settings.format == zqdump::Format::Xlsx && o.output.empty() &&
        isatty(STDOUT_FILENO) == 1) {
        complain("a workbook is not for a terminal: give -o FILE.xlsx or --output-dir");
        return kExitUsage;
    }

    zqhost::Result<zqhost::Library> library = zqhost::Library::load(o.library);
    if (!library) {
        complain(library.error().message);
        return kExitFailed;
    }
    const zqhost::Reader reader(library.value());

    if (!settings.outputDir.empty() && !makeFolder(settings.outputDir, "--output-dir"))
        return kExitFailed;
    if (!settings.extractDir.empty() && !makeFolder(settings.extractDir, "--extract-objects"))
        return kExitFailed;
    // --output-dir excludes -o, so in that mode this is standard output. ensureOpen creates or
    // truncates an -o file now, so a path that cannot be written is reported before any document
    // is read.
    std::unique_ptr<zqdump::Output> out =
        o.output.empty() ? zqdump::Output::toDescriptor(STDOUT_FILENO, "standard output")
                         : zqdump::Output::toFile(o.output, &settings.inputs);
    if (!out->ensureOpen()) {
        complain(out->failure());
        return kExitFailed;
    }
    // Read in full before any worker starts, then shared by pointer and not changed again, so it
    // needs no lock. One copy serves even if "-" is given twice. The streambuf iterators keep
    // blanks and newlines, which formatted reading would skip.
    std::string standardInput;
    for (const zqdump::Input &input : inputs) {
        if (input.path == "-") {
            standardInput.assign(std::istreambuf_iterator<char>(std::cin),
                                 std::istreambuf_iterator<char>());
            break;
        }
    }

    // hardware_concurrency may return 0 when the count is unknown, hence the 1. More workers than
    // documents would find nothing to do: 16 processors and 3 documents give 3 jobs. Since inputs
    // is not empty here, jobs is at least 1.
    size_t jobs = o.jobs == 0 ? std::max(1u, std::thread::hardware_concurrency())
                              : static_cast<size_t>(o.jobs);
    jobs = std::min(jobs, inputs.size());
    // One worker writes straight to the output; several write each document
    // into a spool of its own, copied out in batch order.
    const bool spooled = jobs > 1;

    // Sizes serve only the progress display. Paths that cannot be examined or are not regular
    // files count as 0; if all do, the bar goes by documents alone.
    int64_t totalBytes = 0;
    std::vector<int64_t> sizes(inputs.size(), 0);
    for (size_t i = 0; i < inputs.size(); ++i) {
        struct stat status;
        if (inputs[i].path != "-" && ::stat(inputs[i].path.c_str(), &status) == 0 &&
            S_ISREG(status.st_mode))
            sizes[i] = status.st_size;
        else if (inputs[i].path == "-")
            sizes[i] = static_cast<int64_t>(standardInput.size());
        totalBytes += sizes[i];
    }

    const std::vector<std::string> stems = zqdump::uniqueStems(inputs);
    // These vectors get their full length before the threads start and are never resized, so each
    // worker can use its own index while others work. A filled entry in results is the signal that
    // a document is done.
    std::vector<std::optional<DocumentResult>> results(inputs.size());
    std::vector<std::unique_ptr<zqdump::Output>> spools(inputs.size());
    std::vector<zqdump::ReadProgress> progressOf(inputs.size());
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<size_t> next{0};
    size_t completed = 0;  // under mutex
    // Reads the next document of the batch; false when none is left.
    auto workOne = [&]() {
        // The atomic increment gives each index to one caller only. next runs past the end, as
        // each worker draws one last index to learn that the batch is finished.
        const size_t i = next++;
        if (i >= inputs.size()) return false;
        {
            DocumentResult result;
            std::unique_ptr<zqdump::Output> spool;
            if (spooled) spool = zqdump::Output::toSpool();
            // An exception leaving a thread would end the whole program, and an index without a
            // result would keep the writing loop waiting forever. So a failure here becomes a
            // failed result, and the rest of the batch goes on.
            try {
                result = zqdump::runDocument(reader, inputs[i], stems[i], settings, &standardInput,
                                             spooled ? spool.get() : out.get(), &progressOf[i]);
            } catch (const std::bad_alloc &) {
                result.name = inputs[i].path;
                result.failed = true;
                result.errors = {"out of memory in zqdump itself"};
            } catch (const std::exception &e) {
                result.name = inputs[i].path;
                result.failed = true;
                result.errors = {std::string("cannot be read: ") + e.what()};
            }
            // Result and spool are stored under the same lock, so whoever sees the result also
            // finds its spool. Reading the document above happens without the lock, which is what
            // lets workers run in parallel.
            std::lock_guard<std::mutex> lock(mutex);
            results[i] = std::move(result);
            spools[i] = std::move(spool);
            ++completed;
            finished.notify_one();
        }
        return true;
    };
    // One document at a time without a bar to redraw: read on this thread (a
    // program without threads also allocates without locks).
    const bool showProgress = !o.noProgress && isatty(STDERR_FILENO) == 1;
    // With a bar even a single job gets a thread, so that this thread is free to redraw while a
    // long document is being read.
    std::vector<std::thread> workers;
    if (jobs > 1 || showProgress)
        for (size_t i = 0; i < jobs; ++i)
            workers.emplace_back([&] {
                while (workOne()) {
                }
            });

    Progress progress(showProgress, inputs.size(), totalBytes);
    size_t written = 0, failed = 0;
    int64_t bytesDone = 0;
    bool usage = false;
    // Call with the mutex held, as it looks into results. Written documents are in bytesDone,
    // finished ones still waiting count in full, and the others by their position, capped at their
    // size. With sizes 100, 200 and 300, the first written, the second at 50 and the third
    // finished, it gives 100 + 50 + 300 = 450. Relaxed loads suffice for a number that is only
    // displayed.
    const auto bytesNow = [&]() {
        int64_t bytes = bytesDone;
        for (size_t i = written; i < inputs.size(); ++i)
            bytes += results[i] ? sizes[i]
                                : std::min(sizes[i],
                                           progressOf[i].position.load(std::memory_order_relaxed));
        return bytes;
    };
    {
        std::unique_lock<std::mutex> lock(mutex);
        progress.update(0, 0, 0);
        while (written < inputs.size()) {
            // workOne locks the mutex itself, and std::mutex cannot be locked twice by one thread,
            // so it is released around the call. Without workers the index drawn is always the one
            // in written, so the wait below returns at once.
            if (workers.empty()) {
                lock.unlock();
                workOne();
                lock.lock();
            }
            // Wakes when the next document in order is ready, or after 200 ms so that the bar
            // moves during long reads. A later document finishing first does not satisfy the
            // condition; its result waits in its slot.
            finished.wait_for(lock, std::chrono::milliseconds(200),
                              [&] { return results[written].has_value(); });
            // Results are written in batch order; the bar counts all that are done.
            while (written < inputs.size() && results[written]) {
                // Both are moved out under the lock, which is then released: copying a large spool
                // or printing messages would otherwise block workers that want to store their
                // results.
                DocumentResult result = std::move(*results[written]);
                results[written].reset();
                std::unique_ptr<zqdump::Output> spool = std::move(spools[written]);
                lock.unlock();
                // A spool that cannot be read or written counts against its document. If the
                // shared output is what failed, nothing is added here; that is reported once,
                // after the loop, when the output is closed.
                if (spool && !spool->copyTo(out.get()) && !out->failed()) {
                    result.errors.push_back(spool->failure());
                    result.failed = true;
                }
                // Gives the temporary file's space back now instead of at the end of the batch.
                spool.reset();
                for (const std::string &file : result.written)
                    if (settings.onlyExtract) out->write(file + "\n");
                if (settings.onlyExtract) out->flush();
                for (const std::string &error : result.errors)
                    progress.message(result.name + ": " + error);
                if (!o.quiet)
                    for (const std::string &warning : result.warnings)
                        progress.message(result.name + ": warning: " + warning);
                failed += result.failed ? 1 : 0;
                usage = usage || result.usageError;
                lock.lock();
                // Both change under one hold of the lock, so the document moves from the sum over
                // results into bytesDone without being counted twice or dropped.
                bytesDone += sizes[written];
                ++written;
            }
            const size_t done = std::max(completed, written);
            const int64_t bytes = bytesNow();
            lock.unlock();
            progress.update(done, failed, bytes);
            lock.lock();
        }
    }
    // The block above has ended and released the lock. The threads use the vectors, the mutex and
    // the output by reference, so they must be joined before main closes the output or returns.
    for (std::thread &worker : workers) worker.join();
    progress.finish();

    // Closing writes out what is still buffered, so an error such as a full disk may first show
    // here. It is done before the exit code is chosen, and turns an otherwise good run into
    // kExitFailed.
    const bool outputFailed = !out->close();
    if (outputFailed) complain(out->failure());
    if (!o.quiet) {
        const size_t read = inputs.size() - failed;
        complain(fmt::format("{} {} read, {} failed", read, read == 1 ? "document" : "documents",
                             failed));
    }
    if (usage) return kExitUsage;
    return failed > 0 || outputFailed ? kExitFailed : kExitFine;
}
