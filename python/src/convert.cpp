// Conversions of whole documents through the tool's own writers, for callers
// that want the tool's output byte for byte: the inputs a command line names,
// the file-name stems of a batch, and the run of one document into an output
// folder, with the interpreter free while it runs.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Host/api.h"
#include "batch.h"
#include "formats.h"

namespace py = pybind11;

namespace {

// The conversions' own reader over the module the package loaded (the same
// file, so the same code); made on the first conversion and kept for the
// life of the process.
std::mutex readerMutex;
// Empty until a load succeeds. Once filled it is not reset or replaced here, which is why
// conversionReader can hand out a reference that outlives its lock.
std::optional<zqhost::Reader> reader;

// Called with the interpreter lock held.
const zqhost::Reader &conversionReader() {
    std::lock_guard<std::mutex> lock(readerMutex);
    // Each failure below throws before emplace, so the optional stays empty and the next
    // conversion tries the load again.
    if (!reader) {
        // The path comes from a Python import and call, which is what makes the interpreter lock a
        // precondition of this function.
        const std::string path =
            py::module_::import("zqread._zqread").attr("module_path")().cast<std::string>();
        if (path.empty()) throw std::runtime_error("zqread: the reader module is not loaded");
        auto loaded = zqhost::Library::load(path);
        if (!loaded) throw py::import_error("zqread: " + loaded.error().message);
        reader.emplace(loaded.value());
    }
    return *reader;
}

// Looks for an exact, case-sensitive match. The names passed over are collected on the way, so
// that by the time the scan fails the message can list them all; the throw reaches Python as a
// ValueError.
zqdump::Format formatNamed(const std::string &name) {
    std::string known;
    for (const auto &format : zqdump::formatNames()) {
        if (format.first == name) return format.second;
        // The separator goes in front of each name but the first: names a and b give "a, b".
        known += (known.empty() ? "" : ", ") + format.first;
    }
    throw py::value_error("no output format \"" + name + "\" (" + known + ")");
}

}  // namespace

void bindConvert(py::module_ &m) {
    m.def(
        "conversion_formats",
        [] {
            std::vector<std::string> names;
            for (const auto &format : zqdump::formatNames()) names.push_back(format.first);
            return names;
        },
        "The names of the formats convert_document can write, as zqdump's -f takes them.");

    m.def(
        "gather_inputs",
        [](const std::vector<std::string> &arguments, const std::vector<std::string> &listFiles,
           bool recursive) {
            std::vector<std::pair<std::string, std::string>> out;
            for (zqdump::Input &input : zqdump::gatherInputs(arguments, listFiles, recursive))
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
            std::vector<zqdump::Input> inputs;
            // The whole batch goes in as one list because a stem depends on the other inputs: two
            // files named report need different stems, which separate calls could not know.
            for (const std::string &path : paths) inputs.push_back({path, ""});
            return zqdump::uniqueStems(inputs);
        },
        py::arg("paths"),
        "The file-name stem zqdump gives each of these inputs in one batch\n"
        "(\"report\", \"report-2\", ...).");

    m.def(
        "convert_document",
        [](const std::string &path, const std::string &stem, const std::string &outputDir,
           const std::string &format, const std::vector<std::string> &sheets,
           std::optional<std::string> linkedRoot, int64_t maxMemory,
           std::optional<py::bytes> data) {
            zqdump::RunSettings settings;
            // An unknown format throws here, before the reader is loaded or the document is
            // touched.
            settings.format = formatNamed(format);
            settings.sheets = sheets;
            settings.outputDir = outputDir;
            settings.linkedRoot = std::move(linkedRoot);
            settings.maxMemory = maxMemory;
            // Bytes sent along are read as the tool reads standard input.
            std::optional<std::string> bytes;
            // Copied while the interpreter lock is held, so the conversion below reads plain C++
            // memory and no Python object.
            if (data) bytes = std::string(*data);
            // Presence decides, not length: empty bytes still select "-" and a non-null pointer
            // below, and path is then unused.
            const zqdump::Input input{bytes ? "-" : path, ""};

            // Has to come before the lock is released, since the first call imports a Python
            // module.
            const zqhost::Reader &reader = conversionReader();
            // Declared outside the block below so that they survive it and can be turned into
            // Python objects once the lock is held again.
            zqdump::DocumentResult result;
            std::chrono::duration<double> seconds{};
            {
                // Nothing in this scope may use the Python API. The destructor takes the lock
                // back, also when an exception passes through, so pybind11 can translate it.
                py::gil_scoped_release release;
                const auto start = std::chrono::steady_clock::now();
                try {
                    result = zqdump::runDocument(reader, input, stem, settings,
                                                 bytes ? &*bytes : nullptr);
                } catch (const std::bad_alloc &) {
                    // Running out of memory becomes an ordinary failed result with zeroed or
                    // default counts; other exceptions leave the function and are raised in
                    // Python.
                    result = {};
                    result.failed = true;
                    result.errors = {"out of memory in the conversion itself"};
                    result.errorKind = "out-of-memory";
                }
                // Taken before the lock is reacquired, so waiting for other Python threads is not
                // counted, nor is loading the reader.
                seconds = std::chrono::steady_clock::now() - start;
            }
            py::dict out;
            out["ok"] = !result.failed;
            // A failure without a kind is reported as "unreadable"; a failure with "out-of-memory"
            // keeps that, and a success without a kind gives "".
            out["error"] = result.errorKind.empty() && result.failed ? std::string("unreadable")
                                                                     : result.errorKind;
            out["errors"] = result.errors;
            out["warnings"] = result.warnings;
            out["sheets"] = result.sheets;
            out["cells"] = result.cells;
            out["seconds"] = seconds.count();
            return out;
        },
        py::arg("path"), py::arg("stem"), py::arg("output_dir"), py::arg("format") = "csv",
        py::arg("sheets") = std::vector<std::string>{}, py::arg("linked_root") = py::none(),
        py::arg("max_memory") = 0, py::arg("data") = py::none(),
        "Converts one document into output_dir exactly as\n"
        "`zqdump --output-dir DIR -f FORMAT` does, its files named after stem.\n"
        "data, when given, holds the document's bytes and path only names it.\n"
        "Returns a dict: ok, error (the kind of the first error, or \"\"), errors,\n"
        "warnings, sheets, cells, seconds. The interpreter lock is released while\n"
        "the document is read and written.");
}
