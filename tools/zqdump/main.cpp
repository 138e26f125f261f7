// zqdump: prints spreadsheet documents as a text grid, JSON lines, CSV, an
// HTML page or an xlsx workbook, lists their sheets and writes their graphic
// objects out. It loads libzqread.so as any host does and reads documents in
// parallel.
#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>

#include "zqread/convert.h"
#include "zqread/host.h"

namespace {

namespace fs = std::filesystem;

using zqconvert::kExitFailed;
using zqconvert::kExitUsage;

// Messages go to standard error, which keeps them out of the documents' output on standard output.
// The line is put together first and written with a single call.
void complain(const std::string &message) {
    std::fputs(("zqdump: " + zqconvert::printable(message) + "\n").c_str(), stderr);
}

// The command line as it was typed, before run() turns it into RunSettings and BatchSettings. The
// initial values are what a missing option means, and an empty string stands for an option not
// given, which run() tests in several places.
struct Options {
    std::vector<std::string> inputs;
    std::vector<std::string> listFiles;
    bool recursive = false;
    bool list = false;
    bool info = false;
    bool readSheets = false;
    std::vector<std::string> sheets;
    std::string format;
    std::string values;
    std::string output;
    std::string outputDir;
    std::string extractDir;
    std::string linkedRoot;
    int jobs = 1;
    std::string maxMemory;
    double timeout = -1;  // -1: by the document's size
    int32_t maxRows = 10000;
    int64_t maxPageCells = 50000;
    std::string library;
    std::string status;
    std::vector<std::string> skipDone;
    bool isolate = false;
    bool noProgress = false;
    bool quiet = false;
    bool force = false;
    bool strict = false;
};

// The option's own check lets through only names from formatNames(), so the fallback serves the
// case of no --format. It is the first entry of that list, the same one the help text calls the
// default.
zqconvert::Format formatOf(const std::string &name) {
    return zqconvert::formatNamed(name).value_or(zqconvert::formatNames().front().second);
}

// A folder that exists already is no error. The error_code form keeps create_directories() from
// throwing, and the directory test covers a path that gave no error but still is no folder. The
// option's name is passed in only for the message.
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

constexpr char kDescription[] =
    "Prints spreadsheet documents (files that begin with \"*BEGIN SPREADSHEETS VERSION=\")\n"
    "as a text grid, JSON lines, CSV, an HTML page or an .xlsx workbook.\n\n"
    "Every format is written as the records are read. JSON lines writes each record at once;\n"
    "CSV and the text grid take their column count and widths from a look-ahead of the\n"
    "first 1000 rows with text, then write each row as it is complete; HTML holds the rows\n"
    "it shows (--max-rows) until the sheet's end, since the cells that have a format but no\n"
    "cell line come last. With --max-memory, the reader's memory and what the tool holds\n"
    "for the document (look-ahead, held rows) stay under SIZE together.\n";

// The command line, all in one place: returns -1 to go on, else the exit code.
int parseCommandLine(int argc, char **argv, Options *o) {
    CLI::App app{kDescription, "zqdump"};
    app.get_formatter()->column_width(36);
    // A repeated single-valued option takes its last value, as a later
    // argument overrides an earlier one (a wrapper script and its caller).
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // TakeAll undoes, for this option, the take-last policy set just above; without it "zqdump
    // a.zqs b.zqs" would keep only b.zqs. The other options that collect a list need the same.
    app.add_option("inputs", o->inputs,
                   "Documents, folders of documents (*.zqs), or - for standard input")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // With extra arguments refused, each --from takes exactly one value. Otherwise "--from
    // list.txt a.zqs" would take a.zqs as a second list file instead of a document.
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
    // The pointer is kept because --read-sheets below names this option as the one it needs.
    auto *info = app.add_flag(
        "--info", o->info,
        "Describe each document instead: version, encoding, size, sheets with their grid "
        "size, title and hidden rows and columns, objects, default font, warnings (text, or a "
        "JSON line with -f jsonl); each sheet is read only up to its first cell");
    // get_option() throws for a name it doesn't know, so --list has to be added before this line.
    info->excludes(app.get_option("--list"));
    app.add_flag("--read-sheets", o->readSheets,
                 "With --info: read every sheet to its end, to count cells and name the "
                 "typefaces and colours they use")
        ->needs(info);
    app.add_option("--sheet", o->sheets,
                   "Read only this sheet, by name or number (repeatable); a name matches "
                   "regardless of letter case when no sheet has it exactly")
        ->type_name("NAME|NUMBER")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // The same names fill the help text and the check, so a format added to formatNames() is
    // accepted here without a change.
    std::vector<std::string> formats;
    for (const auto &format : zqconvert::formatNames()) formats.push_back(format.first);
    app.add_option("-f,--format", o->format, "Output format (" + formats.front() + " by default)")
        ->check(CLI::IsMember(formats))
        ->type_name("FORMAT");
    app.add_option("--values", o->values,
                   "CSV: write each cell's display text (text, the default) or its stored value "
                   "(typed: numbers at full precision, ISO 8601 dates and times, TRUE and FALSE)")
        ->check(CLI::IsMember({"text", "typed"}))
        ->type_name("text|typed");
    // Kept for --output-dir, which excludes it: the output goes either to one file or to a folder,
    // and giving both is a usage error.
    auto *output =
        app.add_option("-o,--output", o->output,
                       "Write to FILE instead of standard output (written under a temporary name "
                       "beside it and renamed when done; a symbolic link is refused)")
            ->type_name("FILE");
    app.add_flag("--force", o->force, "With -o: write through a symbolic link to where it leads");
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
    app.add_option("-j,--jobs", o->jobs,
                   "Read N documents in parallel (0: one per processor); threads the documents "
                   "leave over read one document's sheets at once (text, jsonl, csv into "
                   "--output-dir), with the same output")
        ->type_name("N")
        ->check(CLI::Range(0, 256));
    // The check parses the size only to refuse a bad one along with other command line errors, and
    // drops the number. The option keeps its text, which run() parses again into the settings.
    app.add_option(
           "--max-memory", o->maxMemory,
           "Cap on the memory reading one document takes: the reader's blocks and what "
           "the tool holds for it together (SIZE in bytes, or with K, M, G: 64M, 64MB, 1.5G; "
           "default 1G; 0: none)")
        ->type_name("SIZE")
        ->check([](const std::string &text) {
            int64_t bytes;
            return zqconvert::parseSize(text, &bytes) ? std::string() : "not a size: " + text;
        });
    // The range starts at 0, so the initial -1 cannot be typed and reliably means that the option
    // was not given. An explicit 0 stays distinct from it.
    app.add_option("--timeout", o->timeout,
                   "Stop reading a document after SECONDS and report it as timed out (0: never; "
                   "default 10 seconds and 2 more per MiB of the document)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 1e9));
    app.add_option("--max-rows", o->maxRows,
                   "HTML: show at most N rows of each sheet (0: all; default 10000)")
        ->type_name("N")
        ->check(CLI::Range(0, INT32_MAX));
    // Both bounds must have one type for the range template, hence the int64_t{0} beside
    // INT64_MAX.
    app.add_option("--max-page-cells", o->maxPageCells,
                   "HTML: show at most N cells in the whole page, over all its sheets, so that "
                   "a browser opens it in seconds (0: all; default 50000, about 3 seconds)")
        ->type_name("N")
        ->check(CLI::Range(int64_t{0}, INT64_MAX));
    app.add_option("--library", o->library,
                   "The reader library to load (default: $ZQREAD_LIBRARY, else the one built "
                   "with this tool)")
        ->type_name("PATH");
    app.add_flag("--isolate", o->isolate,
                 "Read each document in a child process of its own (one per job, reused): "
                 "within --max-memory and some room, a CPU limit of --timeout, and a seccomp "
                 "filter that lets it read and nothing else; zqdump writes the outputs. A child "
                 "that crashes or runs over a limit fails its document only (crashed, "
                 "out-of-memory, timed-out) and is replaced");
    app.add_option("--status", o->status,
                   "Append one JSON line per document to FILE (- for standard output) as each "
                   "is done: path, ok, error kind, message, sheets, cells, objects, seconds, "
                   "input and output bytes, warnings")
        ->type_name("FILE");
    app.add_option("--skip-done", o->skipDone,
                   "Leave out the documents an earlier --status FILE lists as read (ok), to "
                   "resume a batch (repeatable; the same FILE as --status may be given)")
        ->type_name("FILE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--no-progress", o->noProgress, "No progress bar, also on a terminal");
    app.add_flag("-q,--quiet", o->quiet, "No warnings and no summary line");
    app.add_flag("--strict", o->strict,
                 "A document with a warning fails (exit 1): cut short inside a line, lines longer "
                 "than the reader takes, cells left out, refused links, ...");
    app.set_version_flag("--version", std::string("zqdump ") + zqconvert::version());

    // The library signals help and version by exceptions that derive from ParseError, so they have
    // to be caught before it. For them the library's exit code is passed on. For a real parse
    // error app.exit() only prints the message, and its code is replaced by this tool's usage
    // code.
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

// Works in two halves. Up to the loading of the library it only reads and checks, and a refusal is
// mostly kExitUsage; after that it creates folders and files, and a failure is kExitFailed. A new
// check of the options belongs in the first half, so that a refused command line leaves no folder
// or output file behind.
int run(int argc, char **argv) {
    Options o;
    const int parsed = parseCommandLine(argc, argv, &o);
    // Help and version end here too: their code is not negative, and only -1 means go on.
    if (parsed >= 0) return parsed;

    zqconvert::RunSettings settings;
    settings.format = formatOf(o.format);
    // Even "--values text", which asks for the default, is refused with another format.
    if (!o.values.empty() && settings.format != zqconvert::Format::Csv) {
        complain("--values is for CSV (-f csv); JSON lines give both the text and the value");
        return kExitUsage;
    }
    if (o.values == "typed") settings.csvValues = zqconvert::CsvValues::Typed;
    settings.list = o.list;
    settings.info = o.info;
    settings.readSheets = o.readSheets;
    settings.sheets = o.sheets;
    settings.outputDir = o.outputDir;
    settings.extractDir = o.extractDir;
    settings.htmlMaxRows = o.maxRows;
    settings.htmlMaxPageCells = o.maxPageCells;
    // Set only when given; otherwise the setting keeps its own initial state, which is not the
    // same as an empty path.
    if (!o.linkedRoot.empty()) settings.linkedRoot = o.linkedRoot;
    // The result can be ignored because the option's check has already accepted this text. Without
    // the option maxMemory keeps the default of RunSettings.
    if (!o.maxMemory.empty()) zqconvert::parseSize(o.maxMemory, &settings.maxMemory);
    settings.timeoutSeconds = o.timeout;
    settings.strict = o.strict;
    // Looks at the typed format, not at settings.format, which already holds the default by now.
    // "--extract-objects d a.zqs" prints only file names, while adding "-f csv" or "-o out" brings
    // back the normal output.
    settings.onlyExtract = !o.extractDir.empty() && o.format.empty() && o.output.empty() &&
                           o.outputDir.empty() && !o.list && !o.info;

    // Has to be settled before gatherInputs() runs, since standard input can be read only once and
    // the list would use up what the document needs.
    const bool listFromInput =
        std::find(o.listFiles.begin(), o.listFiles.end(), "-") != o.listFiles.end();
    if (listFromInput && std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end()) {
        complain("standard input cannot be both a list (--from -) and a document (-)");
        return kExitUsage;
    }
    std::vector<zqconvert::Input> inputs =
        zqconvert::gatherInputs(o.inputs, o.listFiles, o.recursive);
    // Tested before --skip-done takes documents away. A batch whose documents are all done thus
    // isn't mistaken for an empty command line: it goes on with no inputs and reports how many
    // were left out.
    if (inputs.empty()) {
        complain("no documents given (see zqdump --help)");
        return kExitUsage;
    }
    // With "--output-dir d" alone standard output is free and may carry the status lines. With
    // --list or --info as well it is in use again, since those print there even when a folder is
    // given.
    const bool stdoutTaken = o.output.empty() && (o.outputDir.empty() || o.list || o.info ||
                                                  settings.onlyExtract);
    if (o.status == "-" && stdoutTaken) {
        complain("--status -: standard output holds the output; give -o FILE or --output-dir");
        return kExitUsage;
    }
    size_t skipped = 0;
    if (!o.skipDone.empty()) {
        std::vector<std::string> done;
        // The files are read here, before the status file is opened for appending, so the same
        // file can serve both options. A file that cannot be read ends the run, while lines in it
        // that are no status lines only bring a warning.
        for (const std::string &file : o.skipDone) {
            size_t others = 0;
            std::string error;
            if (!zqconvert::readDone(file, &done, &others, &error)) {
                complain("--skip-done " + file + ": " + error);
                return kExitUsage;
            }
            if (others > 0 && !o.quiet)
                complain(fmt::format("--skip-done {}: warning: {} {} no status line", file,
                                     others, others == 1 ? "line is" : "lines are"));
        }
        const size_t before = inputs.size();
        inputs = zqconvert::withoutDone(inputs, done);
        // The number of documents left out, for the message at the end. With 10 inputs of which 7
        // remain it is 3.
        skipped = before - inputs.size();
    }
    // Inputs are compared with the status and output files by identity rather than by the text of
    // their paths, because one file can be reached by several names. This has to come before the
    // two checks below, which search this list.
    settings.inputs = zqconvert::inputIdentities(inputs);
    zqconvert::FileIdentity statusIdentity;
    if (!o.status.empty() && o.status != "-" && zqconvert::identityOf(o.status, &statusIdentity) &&
        std::find(settings.inputs.begin(), settings.inputs.end(), statusIdentity) !=
            settings.inputs.end()) {
        complain(fmt::format("--status {}: it is one of the inputs, which writing would destroy",
                             o.status));
        return kExitUsage;
    }
    zqconvert::FileIdentity outputIdentity;
    if (!o.output.empty() && zqconvert::identityOf(o.output, &outputIdentity) &&
        std::find(settings.inputs.begin(), settings.inputs.end(), outputIdentity) !=
            settings.inputs.end()) {
        complain(
            fmt::format("-o {}: it is one of the inputs, which writing would destroy", o.output));
        return kExitUsage;
    }
    struct stat outputStatus;
    // lstat() looks at the link itself where stat() would follow it. A path that doesn't exist
    // makes it fail and passes, as the output is then a new file.
    if (!o.output.empty() && !o.force && ::lstat(o.output.c_str(), &outputStatus) == 0 &&
        S_ISLNK(outputStatus.st_mode)) {
        complain(fmt::format("-o {}: it is a symbolic link, which zqdump does not write through "
                             "(--force writes to where it leads)",
                             o.output));
        return kExitUsage;
    }
    if (o.isolate && !zqconvert::isolationAvailable()) {
        complain("--isolate: this build cannot read in child processes (it was built without "
                 "libseccomp)");
        return kExitUsage;
    }
    // --list and --info are let through because they make no workbook, whatever the format.
    if (o.isolate && settings.format == zqconvert::Format::Xlsx && !o.list && !o.info) {
        complain("--isolate: a workbook is made in temporary files, which a confined reading "
                 "process may not write; convert workbooks without --isolate");
        return kExitUsage;
    }
    if (o.info && settings.format != zqconvert::Format::Text &&
        settings.format != zqconvert::Format::Jsonl) {
        complain("--info is written as text, or as JSON lines with -f jsonl");
        return kExitUsage;
    }
    // True when all that is read goes into a single stream, be it standard output or the file of
    // -o. The formats that cannot hold several documents in one stream are refused below on this
    // basis.
    const bool oneOutput = settings.outputDir.empty() && !settings.list && !settings.info &&
                           !settings.onlyExtract;
    // A single document with at most one --sheet passes this check, since how many sheets it has
    // isn't known before it is read.
    if (oneOutput && settings.format == zqconvert::Format::Csv &&
        (inputs.size() > 1 || o.sheets.size() > 1)) {
        complain("CSV holds one sheet: with several documents or sheets give --output-dir");
        return kExitUsage;
    }
    if (oneOutput && settings.format == zqconvert::Format::Html && inputs.size() > 1) {
        complain("HTML makes one page per document: with several documents give --output-dir");
        return kExitUsage;
    }
    if (oneOutput && settings.format == zqconvert::Format::Xlsx && inputs.size() > 1) {
        complain("a workbook holds one document: with several documents give --output-dir");
        return kExitUsage;
    }
    // Only a terminal is refused; a workbook sent to a pipe or a redirected file goes through.
    if (oneOutput && settings.format == zqconvert::Format::Xlsx && o.output.empty() &&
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
    // Made even when the documents go to a folder, in which case it stands for standard output.
    std::unique_ptr<zqconvert::Output> out =
        o.output.empty() ? zqconvert::Output::toDescriptor(STDOUT_FILENO, "standard output")
                         : zqconvert::Output::toFile(o.output, &settings.inputs,
                                                     o.force ? zqconvert::Output::AtPath::Follow
                                                             : zqconvert::Output::AtPath::Refuse);
    // Opened now so that an output that cannot be written ends the run before any document is
    // read.
    if (!out->ensureOpen()) {
        complain(out->failure());
        return kExitFailed;
    }
    // Appended to, never truncated: one status file follows a batch over the
    // runs that resume it.
    std::unique_ptr<zqconvert::Output> status;
    // A second writer on the same descriptor as the output. The check of stdoutTaken above keeps
    // the two from being used for different things at once.
    if (o.status == "-") {
        status = zqconvert::Output::toDescriptor(STDOUT_FILENO, "standard output");
    } else if (!o.status.empty()) {
        // Opened for reading as well because the last byte is read back below. O_NOFOLLOW makes a
        // symbolic link fail here, and --force has no say in it, as that option concerns -o only.
        const int descriptor = ::open(o.status.c_str(),
                                      O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (descriptor < 0) {
            complain(fmt::format("--status {}: cannot open it: {}", o.status,
                                 std::strerror(errno)));
            return kExitFailed;
        }
        status = zqconvert::Output::toDescriptor(descriptor, o.status);
        // A line cut short by a run that was killed ends here, so that the
        // next line stands on its own.
        struct stat file;
        // Starts as a line break and is looked at only after a successful read of one byte, so an
        // empty file or a failed read adds nothing. A file ending in "}" without a line break gets
        // one, which O_APPEND places at the end.
        char last = '\n';
        if (::fstat(descriptor, &file) == 0 && file.st_size > 0 &&
            ::pread(descriptor, &last, 1, file.st_size - 1) == 1 && last != '\n')
            status->write("\n");
    }
    // Standard input goes to a temporary file as it is read: memory holds
    // none of it, whatever its size.
    int spool = -2;  // not read yet
    std::string spoolError;
    // Standard input is spooled once, at the first "-", and further ones share the descriptor. A
    // failure is stored with the input as its error instead of ending the run, so the other
    // documents are still read.
    for (zqconvert::Input &input : inputs) {
        if (input.path != "-") continue;
        if (spool == -2) spool = zqconvert::spoolStandardInput(STDIN_FILENO, &spoolError);
        input.descriptor = spool;
        if (spool < 0) input.error = spoolError;
    }
    const std::string standardInput;

    zqconvert::BatchSettings batch;
    // The settings are moved from here, so nothing below may read them; what is needed later has
    // to come from batch.run.
    batch.run = std::move(settings);
    // The option's range of 0 to 256 rules out a negative number, which this cast would turn into
    // a huge one.
    batch.jobs = static_cast<size_t>(o.jobs);
    batch.quiet = o.quiet;
    // A progress bar is drawn only when standard error is a terminal, so a log file doesn't fill
    // up with it.
    batch.progress = !o.noProgress && isatty(STDERR_FILENO) == 1;
    batch.messages = STDERR_FILENO;
    // A plain pointer, null without --status. The owner is a local of this function and so
    // outlives the batch.
    batch.status = status.get();
    batch.isolate = o.isolate;
    const zqconvert::BatchSummary summary =
        zqconvert::runBatch(reader, inputs, batch, out.get(), &standardInput);
    if (!o.quiet && skipped > 0)
        complain(fmt::format("{} {} left out: done in --skip-done", skipped,
                             skipped == 1 ? "document" : "documents"));
    // --quiet drops this line and the one before it, but not the exit status, which still comes
    // from the batch.
    if (!o.quiet) complain(zqconvert::summaryLine(summary.documents, summary.failed));
    return summary.exitStatus();
}

int main(int argc, char **argv) {
    // The library reports what goes wrong with a document as that
    // document's failure; what is left is the process itself.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        complain("out of memory");
    } catch (const std::exception &error) {
        complain(std::string("stopped: ") + error.what());
    }
    return kExitFailed;
}
