// Conversions of whole documents through the tool's own writers, for callers
// that want the tool's output byte for byte: the inputs a command line names,
// the file-name stems of a batch, and the run of one document into an output
// folder, with the interpreter free while it runs.
#include "zqread/convert.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "zqread/host.h"

namespace py = pybind11;

namespace {

// The conversions' own reader over the module the package loaded (the same
// file, so the same code); made on the first conversion and kept for the
// life of the process.
std::mutex readerMutex;
// Filled once under readerMutex and not reset by this code, so the reference conversionReader
// returns stays good after that lock is dropped and while the interpreter lock is released.
std::optional<zqhost::Reader> reader;

// Called with the interpreter lock held.
const zqhost::Reader &conversionReader() {
    // The test and the making lie under one lock, so two first conversions cannot both load the
    // library.
    std::lock_guard<std::mutex> lock(readerMutex);
    if (!reader) {
        // Asks the package for the path it loaded instead of searching for the library. This runs
        // Python code, which is why the interpreter lock must be held.
        const std::string path =
            py::module_::import("zqread._zqread").attr("module_path")().cast<std::string>();
        // This throw and the one after the load come before reader is filled, so a failed attempt
        // leaves it empty and the next conversion tries again.
        if (path.empty()) throw std::runtime_error("zqread: the reader module is not loaded");
        auto loaded = zqhost::Library::load(path);
        if (!loaded) throw py::import_error("zqread: " + loaded.error().message);
        reader.emplace(loaded.value());
    }
    return *reader;
}

// The linked root, memory cap and time budget a conversion is given, checked.
void setLimits(zqconvert::RunSettings &settings, std::optional<std::string> linkedRoot,
               int64_t maxMemory, double timeout) {
    settings.linkedRoot = std::move(linkedRoot);
    if (maxMemory < 0) throw py::value_error("max_memory must be 0 (none) or more bytes");
    settings.maxMemory = maxMemory;
    // Written as a refusal of everything not accepted, so that NaN, which fails both comparisons,
    // is refused too. Of the negative numbers only exactly -1 passes: -0.5 is an error.
    if (!(timeout >= 0 || timeout == -1.0))
        throw py::value_error("timeout must be 0 (none), a number of seconds, or -1");
    settings.timeoutSeconds = timeout;
}

// Reading processes for isolate=True, kept for the life of the process and
// lent to one call at a time: as many as calls have run at once.
std::mutex childrenMutex;
// Used as a stack: the process given back last is lent first. One that is out on loan is not in
// the list.
std::vector<std::unique_ptr<zqconvert::IsolatedReader>> idleChildren;

// Holds one reading process for the length of a scope: the constructor takes an idle one or makes
// one, and the destructor gives it back, also when the call throws. childrenMutex is held only for
// those two exchanges, not while a document is read.
class Lease {
  public:
    explicit Lease(const zqhost::Reader &from) {
        std::lock_guard<std::mutex> lock(childrenMutex);
        if (idleChildren.empty()) {
            // Two calls at once on an empty list make two processes, and both are idle afterwards
            // for later calls. Only a new process uses from; a reused one keeps the reader it was
            // made with, which is the same one, since conversionReader has just one to give.
            child_ = std::make_unique<zqconvert::IsolatedReader>(from);
        } else {
            // The move leaves a null pointer at the back of the list, so the pop has to follow
            // under the same lock, or a later lease would be handed that null.
            child_ = std::move(idleChildren.back());
            idleChildren.pop_back();
        }
    }
    ~Lease() {
        std::lock_guard<std::mutex> lock(childrenMutex);
        idleChildren.push_back(std::move(child_));
    }
    // A lease gives its process back exactly once, so it cannot be copied.
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    zqconvert::IsolatedReader *operator->() { return child_.get(); }

  private:
    // Not null from the end of the constructor until the destructor moves it back into the list.
    std::unique_ptr<zqconvert::IsolatedReader> child_;
};

// Wraps the library's lookup of the same name and turns an unknown name into a ValueError that
// lists the known ones, joined as "a, b". The zqconvert:: prefix keeps the function from calling
// itself.
zqconvert::Format formatNamed(const std::string &name) {
    if (std::optional<zqconvert::Format> format = zqconvert::formatNamed(name)) return *format;
    std::string known;
    for (const auto &format : zqconvert::formatNames())
        known += (known.empty() ? "" : ", ") + format.first;
    throw py::value_error("no output format \"" + name + "\" (" + known + ")");
}

// Strict conversions (any warning fails the document, zqdump's --strict) and
// the mark of a document cut short are the library's to give; these pass them
// on where this build's library has them.
template <typename Settings, typename = void>
struct HasStrict : std::false_type {};
// Chosen only when assigning true to a member named strict compiles. Otherwise the substitution
// fails quietly and the general template above, which is false, is used.
template <typename Settings>
struct HasStrict<Settings, std::void_t<decltype(std::declval<Settings &>().strict = true)>>
    : std::true_type {};
template <typename Result, typename = void>
struct HasTruncated : std::false_type {};
// The same test for truncated, by a cast to bool, so any member type that converts to bool will
// do.
template <typename Result>
struct HasTruncated<Result,
                    std::void_t<decltype(static_cast<bool>(std::declval<Result &>().truncated))>>
    : std::true_type {};

// Settled at compile time and given to Python as STRICT_CONVERSIONS, so a caller can find out
// before asking for a strict run and getting a ValueError.
constexpr bool kStrictConversions = HasStrict<zqconvert::RunSettings>::value;

// It has to be a template: only there does if constexpr drop the branch not taken, so that naming
// strict still compiles when the settings have no such member. A call with strict false passes in
// either case.
template <typename Settings>
void setStrict(Settings &settings, bool strict) {
    if constexpr (HasStrict<Settings>::value) {
        settings.strict = strict;
    } else if (strict) {
        throw py::value_error(
            "strict conversions need a writers library that has them (zqdump --strict)");
    }
}

// Without the member the answer is false, which then means only that no cut was reported.
template <typename Result>
bool truncatedOf(const Result &result) {
    if constexpr (HasTruncated<Result>::value)
        return static_cast<bool>(result.truncated);
    else
        return false;
}

}  // namespace

// The small functions hand their arguments to zqconvert, so Python gets the tool's own rules and
// wording. The two that read documents share one shape: check the settings and copy the bytes
// under the interpreter lock, run with it released, and build the Python results once it is held
// again.
void bindConvert(py::module_ &m) {
    m.def("status_fields", &zqconvert::statusFields,
          "The members of a zqdump --status line, in order: the status frame's columns.");
    m.def(
        "parse_size",
        [](const std::string &text) -> std::optional<int64_t> {
            // parseSize reports success by its return value and writes the size through the
            // pointer, so bytes counts only after a true result. The empty optional reaches Python
            // as None.
            int64_t bytes = 0;
            if (!zqconvert::parseSize(text, &bytes)) return std::nullopt;
            return bytes;
        },
        py::arg("text"),
        "Bytes of a size as zqdump's --max-memory takes it (\"64M\", \"64MB\",\n"
        "\"1.5G\", \"512k\", \"100000\"), or None when the text is not a size.");
    m.def(
        "progress_line",
        [](size_t done, size_t total, size_t failed, int64_t bytes, int64_t totalBytes,
           double elapsed) {
            zqconvert::ProgressState state;
            state.done = done;
            state.total = total;
            state.failed = failed;
            state.bytes = bytes;
            state.totalBytes = totalBytes;
            state.elapsedSeconds = elapsed;
            return zqconvert::progressLine(state);
        },
        py::arg("done"), py::arg("total"), py::arg("failed") = 0, py::arg("bytes") = 0,
        py::arg("total_bytes") = 0, py::arg("elapsed") = 0.0,
        "zqdump's progress line for a batch, without its carriage return.");
    m.def("summary_line", &zqconvert::summaryLine, py::arg("documents"), py::arg("failed"),
          "zqdump's summary line: \"3 documents read, 1 failed\".");
    m.def("default_timeout", &zqconvert::defaultTimeout, py::arg("size"),
          "The time budget zqdump gives a document of this many bytes, in seconds.");
    // The casts give Python plain ints, whatever type the constants have in C++.
    m.attr("EXIT_FINE") = static_cast<int>(zqconvert::kExitFine);
    m.attr("EXIT_FAILED") = static_cast<int>(zqconvert::kExitFailed);
    m.attr("EXIT_USAGE") = static_cast<int>(zqconvert::kExitUsage);
    m.attr("DEFAULT_MAX_MEMORY") = zqhost::DocumentOptions::kDefaultMaxMemory;

    m.def(
        "conversion_formats",
        [] {
            std::vector<std::string> names;
            for (const auto &format : zqconvert::formatNames()) names.push_back(format.first);
            return names;
        },
        "The names of the formats convert_document can write, as zqdump's -f takes them.");

    m.def(
        "gather_inputs",
        [](const std::vector<std::string> &arguments, const std::vector<std::string> &listFiles,
           bool recursive) {
            // Pairs of strings spare the module a Python class for Input. The loop takes each
            // input by reference so that its strings can be moved out rather than copied.
            std::vector<std::pair<std::string, std::string>> out;
            for (zqconvert::Input &input : zqconvert::gatherInputs(arguments, listFiles, recursive))
                out.emplace_back(std::move(input.path), std::move(input.error));
            return out;
        },
        py::arg("arguments"), py::arg("list_files") = std::vector<std::string>{},
        py::arg("recursive") = false,
        "The inputs that zqdump takes from these arguments and list files, as\n"
        "(path, error) pairs: folders give their *.zqs files in name order, a list\n"
        "file one input per line; error is empty unless the input cannot be used.");

    m.def(
        "unique_stems",
        [](const std::vector<std::string> &paths) {
            std::vector<zqconvert::Input> inputs;
            // The stems are worked out from the paths in one list, so a batch has to be passed
            // whole: split over two calls, two inputs could be given the same stem.
            for (const std::string &path : paths) inputs.push_back({path, ""});
            return zqconvert::uniqueStems(inputs);
        },
        py::arg("paths"),
        "The file-name stem zqdump gives each of these inputs in one batch\n"
        "(\"report\", \"report-2\", ...).");

    m.def(
        "convert_document",
        [](const std::string &path, const std::string &stem, const std::string &outputDir,
           const std::string &format, const std::vector<std::string> &sheets,
           std::optional<std::string> linkedRoot, int64_t maxMemory, std::optional<py::bytes> data,
           double timeout, bool strict, bool isolate) {
            // All settings are checked here, so a wrong format, limit or strict flag raises before
            // any reading starts or a process is lent.
            zqconvert::RunSettings settings;
            settings.format = formatNamed(format);
            settings.sheets = sheets;
            settings.outputDir = outputDir;
            setLimits(settings, std::move(linkedRoot), maxMemory, timeout);
            setStrict(settings, strict);
            // Bytes sent along are read as the tool reads standard input.
            std::optional<std::string> bytes;
            // Copied while the interpreter lock is held, so the run below works on plain C++
            // memory and touches no Python object.
            if (data) bytes = std::string(*data);
            // The test is whether data was given, not whether it has any length, so an empty bytes
            // object still counts as the document and path is not opened.
            const zqconvert::Input input{bytes ? "-" : path, ""};

            // Fetched before the lock is released, because conversionReader imports a Python
            // module and may raise Python errors.
            const zqhost::Reader &reader = conversionReader();
            zqconvert::DocumentResult result;
            std::chrono::duration<double> seconds{};
            {
                // Up to the end of this block nothing may touch a Python object. The lock is taken
                // back when the block is left, by an exception as well.
                py::gil_scoped_release release;
                const auto start = std::chrono::steady_clock::now();
                try {
                    if (isolate) {
                        // Taken after the clock has started, so the time to make a new process
                        // counts in seconds. It goes back to the idle list as soon as this branch
                        // ends.
                        Lease child(reader);
                        result = child->runDocument(input, stem, settings,
                                                    bytes ? &*bytes : nullptr);
                    } else {
                        result = zqconvert::runDocument(reader, input, stem, settings,
                                                        bytes ? &*bytes : nullptr);
                    }
                } catch (const std::bad_alloc &) {
                    // Running out of memory becomes a failed result like any other, so the caller
                    // gets a dict and not an exception. Other exceptions pass on to Python.
                    result = {};
                    result.failed = true;
                    result.errors = {"out of memory in the conversion itself"};
                    result.errorKind = "out-of-memory";
                }
                // Stands after the catch, so a run that ran out of memory is timed too.
                seconds = std::chrono::steady_clock::now() - start;
            }
            py::dict out;
            out["ok"] = !result.failed;
            // A failure without a kind is given as "unreadable", so a failed document never has an
            // empty error here. In all other cases the kind is passed on as it is.
            out["error"] = result.errorKind.empty() && result.failed ? std::string("unreadable")
                                                                     : result.errorKind;
            out["errors"] = result.errors;
            out["warnings"] = result.warnings;
            out["sheets"] = result.sheets;
            out["cells"] = result.cells;
            out["truncated"] = truncatedOf(result);
            out["objects"] = result.objects;
            out["seconds"] = seconds.count();
            out["input_bytes"] = result.inputBytes;
            out["output_bytes"] = result.outputBytes;
            return out;
        },
        py::arg("path"), py::arg("stem"), py::arg("output_dir"), py::arg("format") = "csv",
        py::arg("sheets") = std::vector<std::string>{}, py::arg("linked_root") = py::none(),
        py::arg("max_memory") = zqhost::DocumentOptions::kDefaultMaxMemory,
        py::arg("data") = py::none(), py::arg("timeout") = -1.0, py::arg("strict") = false,
        py::arg("isolate") = false,
        "Converts one document into output_dir exactly as\n"
        "`zqdump --output-dir DIR -f FORMAT` does, its files named after stem.\n"
        "data, when given, holds the document's bytes and path only names it.\n"
        "max_memory: bytes, 0 for none (zqdump's default when not given);\n"
        "timeout: seconds, 0 for none, -1 for zqdump's rule by the document's size;\n"
        "strict: any warning fails the document (zqdump --strict).\n"
        "isolate: read in a confined child process, as zqdump --isolate does.\n"
        "Returns a dict: ok, error (the kind of the first error, or \"\"), errors,\n"
        "warnings, sheets, cells, truncated (the document was cut short), objects,\n"
        "seconds, input_bytes, output_bytes. The interpreter lock is released while\n"
        "the document is read and written.");
    m.attr("STRICT_CONVERSIONS") = kStrictConversions;

    m.def(
        "read_isolated",
        [](const std::string &path, std::optional<py::bytes> data,
           std::optional<std::string> linkedRoot, int64_t maxMemory, double timeout) {
            zqconvert::RunSettings settings;
            // The format is fixed, as the result is always JSON lines. Strictness is left at the
            // settings' default.
            settings.format = zqconvert::Format::Jsonl;
            setLimits(settings, std::move(linkedRoot), maxMemory, timeout);
            std::optional<std::string> bytes;
            if (data) bytes = std::string(*data);
            const zqconvert::Input input{bytes ? "-" : path, ""};
            const zqhost::Reader &reader = conversionReader();
            // Declared outside the block because out writes into it through a pointer: it has to
            // outlive out and still be there when the tuple is made.
            std::string lines;
            zqconvert::DocumentResult result;
            {
                py::gil_scoped_release release;
                std::unique_ptr<zqconvert::Output> out = zqconvert::Output::toText(&lines);
                Lease child(reader);
                result = child->runDocument(input, "document", settings, bytes ? &*bytes : nullptr,
                                            out.get());
                // Needed before lines is used, as text still held in out could otherwise be absent
                // from it.
                out->flush();
            }
            py::dict status;
            status["ok"] = !result.failed;
            status["error"] = result.errorKind;
            status["errors"] = result.errors;
            status["warnings"] = result.warnings;
            // Given as bytes, so the text is not decoded on the way to Python.
            return py::make_tuple(py::bytes(lines), status);
        },
        py::arg("path"), py::arg("data") = py::none(), py::arg("linked_root") = py::none(),
        py::arg("max_memory") = zqhost::DocumentOptions::kDefaultMaxMemory,
        py::arg("timeout") = -1.0,
        "Reads a document in a confined child process (zqdump --isolate) into\n"
        "zqdump's JSON lines; returns (the lines as bytes, a dict: ok, error,\n"
        "errors, warnings).");
}
