// zqdump: prints spreadsheet documents as a text grid, JSON lines, CSV or an
// HTML page, lists their sheets and writes their embedded objects out. It
// loads libzqread.so as any host does and reads documents in parallel.
#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <thread>

#include "Host/api.h"
#include "Host/loader.h"
#include "batch.h"
#include "text_utils.h"

namespace {

namespace fs = std::filesystem;
using zqdump::DocumentResult;

constexpr int kExitFine = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void complain(const std::string &message) {
    std::fputs(("zqdump: " + zqdump::toUtf8(message) + "\n").c_str(), stderr);
}

// "64M", "512k", "1G", "100000": bytes with an optional binary suffix.
bool parseSize(const std::string &text, int64_t *bytes) {
    size_t used = 0;
    long long value;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception &) {
        return false;
    }
    if (value < 0) return false;
    int shift = 0;
    const std::string suffix = text.substr(used);
    if (suffix == "k" || suffix == "K" || suffix == "KiB")
        shift = 10;
    else if (suffix == "m" || suffix == "M" || suffix == "MiB")
        shift = 20;
    else if (suffix == "g" || suffix == "G" || suffix == "GiB")
        shift = 30;
    else if (!suffix.empty())
        return false;
    if (value > (int64_t{1} << (62 - shift))) return false;
    *bytes = static_cast<int64_t>(value) << shift;
    return true;
}

// A one-line bar on standard error, redrawn in place; messages are printed
// above it.
class Progress {
  public:
    Progress(bool enabled, size_t total) : enabled_(enabled), total_(total) {}
    void update(size_t done, size_t failed) {
        done_ = done;
        failed_ = failed;
        draw();
    }
    void message(const std::string &text) {
        clear();
        complain(text);
        draw();
    }
    void finish() { clear(); }

  private:
    void clear() {
        if (enabled_) std::fputs("\r\033[K", stderr);
    }
    void draw() {
        if (!enabled_) return;
        constexpr size_t kWidth = 30;
        const size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
        std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '.');
        std::string line = fmt::format("\r[{}] {}/{} documents", bar, done_, total_);
        if (failed_ > 0) line += fmt::format(", {} failed", failed_);
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    bool enabled_;
    size_t total_;
    size_t done_ = 0, failed_ = 0;
};

struct Options {
    std::vector<std::string> inputs;
    std::vector<std::string> listFiles;
    bool recursive = false;
    bool list = false;
    std::vector<std::string> sheets;
    std::string format = "text";
    std::string output;
    std::string outputDir;
    std::string extractDir;
    std::string linkedRoot;
    int jobs = 1;
    std::string maxMemory;
    std::string library;
    bool noProgress = false;
    bool quiet = false;
};

zqdump::Format formatOf(const std::string &name) {
    if (name == "jsonl") return zqdump::Format::Jsonl;
    if (name == "csv") return zqdump::Format::Csv;
    if (name == "html") return zqdump::Format::Html;
    if (name == "xlsx") return zqdump::Format::Xlsx;
    return zqdump::Format::Text;
}

bool makeFolder(const std::string &folder, const char *option) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
        complain(fmt::format("{} {}: cannot create the folder: {}", option, folder,
                             error ? error.message() : "a file of that name exists"));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{
        "Prints spreadsheet documents (files that begin with \"*BEGIN SPREADSHEETS VERSION=\")\n"
        "as a text grid, JSON lines, CSV, an HTML page or an .xlsx workbook.",
        "zqdump"};
    app.get_formatter()->column_width(36);
    Options o;
    // A repeated single-valued option takes its last value, as a later
    // argument overrides an earlier one (a wrapper script and its caller).
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("inputs", o.inputs,
                   "Documents, folders of documents (*.zqs), or - for standard input")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--from", o.listFiles, "A list file: one document or folder per line")
        ->type_name("FILE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("-r,--recursive", o.recursive, "Take the documents of folders inside folders too");
    app.add_flag("--list", o.list, "Print each document's sheets and nothing else");
    app.add_option("--sheet", o.sheets, "Read only this sheet, by name or number (repeatable)")
        ->type_name("NAME|NUMBER")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("-f,--format", o.format, "Output format")
#ifdef ZQDUMP_HAVE_XLSX
        ->check(CLI::IsMember({"text", "jsonl", "csv", "html", "xlsx"}))
#else
        ->check(CLI::IsMember({"text", "jsonl", "csv", "html"}))
#endif
        ->default_str("text")
        ->type_name("FORMAT");
    auto *output =
        app.add_option("-o,--output", o.output, "Write to FILE instead of standard output")
            ->type_name("FILE");
    app.add_option("--output-dir", o.outputDir,
                   "Write one file per document (CSV: per sheet) into DIR")
        ->type_name("DIR")
        ->excludes(output);
    app.add_option("--extract-objects", o.extractDir,
                   "Write each embedded graphic object's data to a file in DIR")
        ->type_name("DIR");
    app.add_option("--linked-root", o.linkedRoot,
                   "Open linked objects only inside DIR (default: the document's folder)")
        ->type_name("DIR")
        ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
    app.add_option("-j,--jobs", o.jobs, "Read N documents in parallel (0: one per processor)")
        ->type_name("N")
        ->check(CLI::Range(0, 256));
    app.add_option("--max-memory", o.maxMemory,
                   "Let the reader use at most SIZE bytes per document (suffix K, M or G)")
        ->type_name("SIZE")
        ->check([](const std::string &text) {
            int64_t bytes;
            return parseSize(text, &bytes) ? std::string() : "not a size: " + text;
        });
    app.add_option("--library", o.library,
                   "The reader library to load (default: $ZQREAD_LIBRARY, else the one built "
                   "with this tool)")
        ->type_name("PATH");
    app.add_flag("--no-progress", o.noProgress, "No progress bar, also on a terminal");
    app.add_flag("-q,--quiet", o.quiet, "No warnings and no summary line");
    app.set_version_flag("--version", std::string("zqdump ") + ZQDUMP_VERSION);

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

    zqdump::RunSettings settings;
    settings.format = formatOf(o.format);
    settings.list = o.list;
    settings.sheets = o.sheets;
    settings.outputDir = o.outputDir;
    settings.extractDir = o.extractDir;
    if (!o.linkedRoot.empty()) settings.linkedRoot = o.linkedRoot;
    if (!o.maxMemory.empty()) parseSize(o.maxMemory, &settings.maxMemory);

    const std::vector<zqdump::Input> inputs =
        zqdump::gatherInputs(o.inputs, o.listFiles, o.recursive);
    if (inputs.empty()) {
        complain("no documents given (see zqdump --help)");
        return kExitUsage;
    }
    const bool oneOutput = settings.outputDir.empty() && !settings.list;
    if (oneOutput && settings.format == zqdump::Format::Csv &&
        (inputs.size() > 1 || o.sheets.size() > 1)) {
        complain("CSV holds one sheet: with several documents or sheets give --output-dir");
        return kExitUsage;
    }
    if (oneOutput && settings.format == zqdump::Format::Html && inputs.size() > 1) {
        complain("HTML makes one page per document: with several documents give --output-dir");
        return kExitUsage;
    }
    if (oneOutput && settings.format == zqdump::Format::Xlsx) {
        if (inputs.size() > 1) {
            complain("a workbook holds one document: with several documents give --output-dir");
            return kExitUsage;
        }
        if (o.output.empty() && isatty(STDOUT_FILENO) == 1) {
            complain("a workbook is not for a terminal: give -o FILE.xlsx or --output-dir");
            return kExitUsage;
        }
        // The workbook is written to its file directly.
        settings.outputFile = o.output;
        o.output.clear();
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
    std::FILE *out = stdout;
    if (!o.output.empty()) {
        out = std::fopen(o.output.c_str(), "wb");
        if (out == nullptr) {
            complain(fmt::format("cannot write {}: {}", o.output, std::strerror(errno)));
            return kExitFailed;
        }
    }
    std::string standardInput;
    for (const zqdump::Input &input : inputs) {
        if (input.path == "-") {
            standardInput.assign(std::istreambuf_iterator<char>(std::cin),
                                 std::istreambuf_iterator<char>());
            break;
        }
    }

    const std::vector<std::string> stems = zqdump::uniqueStems(inputs);
    std::vector<std::optional<DocumentResult>> results(inputs.size());
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<size_t> next{0};
    size_t completed = 0;  // under mutex
    auto work = [&]() {
        for (;;) {
            const size_t i = next++;
            if (i >= inputs.size()) return;
            DocumentResult result;
            try {
                result = zqdump::runDocument(reader, inputs[i], stems[i], settings, &standardInput);
            } catch (const std::bad_alloc &) {
                result.name = inputs[i].path;
                result.failed = true;
                result.errors = {"out of memory in zqdump itself"};
            } catch (const std::exception &e) {
                result.name = inputs[i].path;
                result.failed = true;
                result.errors = {std::string("cannot be read: ") + e.what()};
            }
            std::lock_guard<std::mutex> lock(mutex);
            results[i] = std::move(result);
            ++completed;
            finished.notify_one();
        }
    };
    size_t jobs = o.jobs == 0 ? std::max(1u, std::thread::hardware_concurrency())
                              : static_cast<size_t>(o.jobs);
    jobs = std::min(jobs, inputs.size());
    std::vector<std::thread> workers;
    for (size_t i = 0; i < jobs; ++i) workers.emplace_back(work);

    Progress progress(!o.noProgress && inputs.size() > 1 && isatty(STDERR_FILENO) == 1,
                      inputs.size());
    progress.update(0, 0);
    size_t written = 0, done = 0, failed = 0;
    bool usage = false, outputFailed = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (written < inputs.size()) {
            finished.wait(lock, [&] { return completed > done; });
            // Results are written in batch order; the bar counts all that are done.
            done = completed;
            while (written < inputs.size() && results[written]) {
                DocumentResult &result = *results[written];
                lock.unlock();
                if (!result.mainOutput.empty() &&
                    std::fwrite(result.mainOutput.data(), 1, result.mainOutput.size(), out) !=
                        result.mainOutput.size())
                    outputFailed = true;
                for (const std::string &error : result.errors)
                    progress.message(result.name + ": " + error);
                if (!o.quiet)
                    for (const std::string &warning : result.warnings)
                        progress.message(result.name + ": warning: " + warning);
                failed += result.failed ? 1 : 0;
                usage = usage || result.usageError;
                result = DocumentResult{};
                lock.lock();
                ++written;
            }
            // A result can be written before its worker counted it done.
            done = std::max(done, written);
            lock.unlock();
            progress.update(done, failed);
            lock.lock();
        }
    }
    for (std::thread &worker : workers) worker.join();
    progress.finish();

    if (std::fflush(out) != 0 || std::ferror(out)) outputFailed = true;
    if (out != stdout && std::fclose(out) != 0) outputFailed = true;
    if (outputFailed)
        complain(o.output.empty() ? "cannot write to standard output" : "cannot write " + o.output);
    if (!o.quiet) {
        const size_t read = inputs.size() - failed;
        complain(fmt::format("{} {} read, {} failed", read, read == 1 ? "document" : "documents",
                             failed));
    }
    if (usage) return kExitUsage;
    return failed > 0 || outputFailed ? kExitFailed : kExitFine;
}
