// The extension module zqread._zqread: documents, sheets and records of the
// C++ API as Python objects. The module's work (the document scan, a batch of
// records, a whole sheet's grid) runs with the GIL released; the results are
// turned into Python objects afterwards, a batch at a time. Everything a user
// sees by name (zqread.open, Sheet, the exceptions) is in the pure-Python
// package around this.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zqread/host.h"
#include "grid.h"
#include "values.h"

namespace py = pybind11;

void bindConvert(py::module_ &m);
void bindSniff(py::module_ &m);

namespace zqpy {

namespace {

// ---- The module and the errors ----------------------------------------------

std::mutex libraryMutex;
std::optional<zqhost::Library> library;
std::unique_ptr<zqhost::Reader> reader;

const zqhost::Reader &theReader() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (!reader) throw std::runtime_error("zqread: the reader module is not loaded");
    return *reader;
}

void loadModule(const std::string &path) {
    std::optional<zqhost::Result<zqhost::Library>> loaded;
    {
        py::gil_scoped_release release;
        loaded.emplace(zqhost::Library::load(path));
    }
    if (!*loaded) throw py::import_error("zqread: " + loaded->error().message);
    std::lock_guard<std::mutex> lock(libraryMutex);
    reader = std::make_unique<zqhost::Reader>(loaded->value());
    library = loaded->value();
}

std::string modulePath() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    return library ? library->path() : std::string();
}

// The Python classes of the errors, by kind name; set by the package.
py::dict *errorClasses = nullptr;

}  // namespace

[[noreturn]] void raise(const zqhost::Error &error) { throw ApiError{error}; }

py::object errorObject(const zqhost::Error &error) {
    py::gil_scoped_acquire gil;
    const char *kind = zqhost::errorKindName(error.kind);
    py::object cls = py::reinterpret_borrow<py::object>(PyExc_RuntimeError);
    if (errorClasses != nullptr && errorClasses->contains(kind)) cls = (*errorClasses)[kind];
    py::object instance = cls(text(error.message));
    instance.attr("kind") = kind;
    return instance;
}

namespace {

// ---- Documents and sheets ----------------------------------------------------

// A document and the one sheet of it that may be open. The lock keeps two
// Python threads from using the document at once while the GIL is released.
struct DocumentHandle {
    std::mutex mutex;
    std::unique_ptr<zqhost::Document> document;
    std::unique_ptr<zqhost::Sheet> sheet;
    uint64_t generation = 0;  // counts the sheets opened; names the open one
    // Fixed at the open, so that asking for them never waits for a read.
    std::string name;
    bool complete = true;
    std::vector<zqhost::SheetInfo> sheets;

    zqhost::Document &doc() {
        if (!document) throw py::value_error("the document is closed");
        return *document;
    }
};

using DocumentPtr = std::shared_ptr<DocumentHandle>;

zqhost::DocumentOptions optionsOf(const std::optional<std::string> &linkedRoot,
                                  std::optional<int64_t> maxMemory) {
    zqhost::DocumentOptions options;
    options.linkedRoot = linkedRoot;
    if (maxMemory) {
        if (*maxMemory <= 0) throw py::value_error("max_memory must be a positive number of bytes");
        options.maxMemory = *maxMemory;
    }
    return options;
}

DocumentPtr adopt(zqhost::Result<std::unique_ptr<zqhost::Document>> opened, std::string name) {
    if (!opened) raise(opened.error());
    auto handle = std::make_shared<DocumentHandle>();
    handle->document = std::move(opened.value());
    handle->name = std::move(name);
    handle->complete = handle->document->complete();
    handle->sheets = handle->document->sheets();
    return handle;
}

DocumentPtr openPath(const std::string &path, const std::optional<std::string> &linkedRoot,
                     std::optional<int64_t> maxMemory) {
    const zqhost::Reader &r = theReader();
    zqhost::DocumentOptions options = optionsOf(linkedRoot, maxMemory);
    py::gil_scoped_release release;
    return adopt(r.open(path, std::move(options)), path);
}

DocumentPtr openBytes(const py::bytes &data, const std::string &name,
                      const std::optional<std::string> &linkedRoot,
                      std::optional<int64_t> maxMemory) {
    const zqhost::Reader &r = theReader();
    zqhost::DocumentOptions options = optionsOf(linkedRoot, maxMemory);
    std::string bytes = data;  // the memory stream owns its copy
    py::gil_scoped_release release;
    return adopt(r.openBytes(std::move(bytes), name, std::move(options)), name);
}

// One opening of one sheet. It stays valid until the document opens another
// sheet, closes this one, or is closed.
class SheetHandle {
  public:
    SheetHandle(DocumentPtr document, size_t index) : document_(std::move(document)) {
        std::optional<zqhost::Error> failure;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(document_->mutex);
            zqhost::Document &doc = document_->doc();
            auto opened = doc.openSheet(index);
            if (opened) {
                document_->sheet = std::move(opened.value());
                generation_ = ++document_->generation;
            } else {
                failure = opened.error();
            }
        }
        if (failure) raise(*failure);
    }

    // Up to count records. An error ends the batch: the records before it
    // come back first and the error is raised by the next call; the call
    // after that goes on with the records behind it.
    py::list nextBatch(size_t count) {
        if (pendingError_) {
            zqhost::Error error = std::move(*pendingError_);
            pendingError_.reset();
            raise(error);
        }
        std::vector<zqhost::Record> records;
        records.reserve(count);
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(document_->mutex);
            zqhost::Sheet &sheet = current();
            while (records.size() < count) {
                zqhost::Pull pull = sheet.next();
                if (pull.atEnd()) break;
                if (pull.isError()) {
                    pendingError_ = pull.error();
                    break;
                }
                if (cellsOnly_ && pull.record().kind() != zqhost::RecordKind::Cell) continue;
                records.push_back(pull.record());
            }
        }
        if (records.empty() && pendingError_) return nextBatch(count);
        py::list out(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            out[i] = recordObject(std::move(records[i]));
        return out;
    }

    void close() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(document_->mutex);
        if (isCurrent()) document_->sheet.reset();
    }

    bool open() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(document_->mutex);
        return isCurrent();
    }

    // Keeps the GIL (a destructor may run while the interpreter shuts down):
    // at worst it waits for another thread's read of this document.
    ~SheetHandle() {
        std::lock_guard<std::mutex> lock(document_->mutex);
        if (isCurrent()) document_->sheet.reset();
    }
    SheetHandle(const SheetHandle &) = delete;
    SheetHandle &operator=(const SheetHandle &) = delete;

    // As an iterator: one batch converted at a time, so that iterating a long
    // sheet holds a batch, never the sheet. An error raised by next() leaves
    // the iterator usable: the next call goes on behind it.
    void iterate(size_t batchSize, bool cellsOnly) {
        batchSize_ = std::max<size_t>(batchSize, 1);
        cellsOnly_ = cellsOnly;
    }
    py::object next() {
        if (position_ >= batch_.size()) {
            if (finished_) throw py::stop_iteration();
            batch_ = nextBatch(batchSize_);
            position_ = 0;
            if (batch_.empty()) {
                finished_ = true;
                close();
                throw py::stop_iteration();
            }
        }
        return batch_[position_++];
    }

  private:
    bool isCurrent() const {
        return document_->sheet && document_->generation == generation_ && document_->document;
    }
    zqhost::Sheet &current() {
        if (!isCurrent()) throw py::value_error("the sheet was closed (its document opened another sheet, or was closed)");
        return *document_->sheet;
    }

    DocumentPtr document_;
    uint64_t generation_ = 0;
    std::optional<zqhost::Error> pendingError_;
    py::list batch_;
    size_t position_ = 0, batchSize_ = 1024;
    bool cellsOnly_ = false, finished_ = false;
};

// A whole sheet as a grid of display texts (see grid.h): opened, read and
// closed in one hold of the document, so that threads sharing a document
// take turns instead of finding the sheet busy.
py::tuple readGrid(const DocumentPtr &handle, size_t index, bool hidden, bool byColumns,
                   bool stopAtError) {
    GridBuilder builder;
    std::optional<zqhost::Error> failure;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(handle->mutex);
        auto opened = handle->doc().openSheet(index);
        if (!opened) {
            failure = opened.error();
        } else {
            zqhost::Sheet &sheet = *opened.value();
            for (;;) {
                zqhost::Pull pull = sheet.next();
                if (pull.atEnd()) break;
                if (pull.isError()) {
                    builder.errors.push_back(pull.error());
                    if (stopAtError) break;
                    continue;
                }
                builder.add(pull.record());
            }
            builder.finish(hidden);
        }
    }
    if (failure) raise(*failure);
    py::list errors;
    for (const zqhost::Error &error : builder.errors) errors.append(errorObject(error));
    py::list cells = builder.texts(byColumns);
    return py::make_tuple(builder.rowNumbers(), builder.columnNumbers(), cells, errors);
}

py::list sheetList(const DocumentPtr &handle) {
    py::list out;
    for (const zqhost::SheetInfo &info : handle->sheets)
        out.append(py::make_tuple(info.number, text(info.name)));
    return out;
}

}  // namespace

}  // namespace zqpy

PYBIND11_MODULE(_zqread, m) {
    using namespace zqpy;
    m.doc() = "The compiled part of zqread; use the zqread package instead.";

    // Never released: a static Python object would be released by the C++
    // exit handlers, after the interpreter has finalized.
    static py::dict &classes = *new py::dict();
    errorClasses = &classes;
    m.def(
        "set_error_classes", [](py::dict byKind) { classes = byKind; },
        "The exception class for each error kind name.");
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ApiError &e) {
            py::object error = errorObject(e.error);
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
        }
    });

    m.def("load_module", &loadModule, py::arg("path"),
          "Loads the reader module (libzqread.so) from path; done once at import.");
    m.def("module_path", &modulePath, "The path the reader module was loaded from.");

    py::class_<DocumentHandle, DocumentPtr>(m, "DocumentHandle")
        .def_property_readonly("name", [](DocumentHandle &h) { return text(h.name); })
        .def_property_readonly("complete", [](DocumentHandle &h) { return h.complete; })
        .def_property_readonly("sheets", &sheetList)
        .def_property_readonly("closed", [](DocumentHandle &h) { return !h.document; })
        .def("close", [](DocumentHandle &h) {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(h.mutex);
            h.sheet.reset();
            h.document.reset();
        });

    m.def("read_grid", &readGrid, py::arg("document"), py::arg("index"), py::arg("hidden"),
          py::arg("by_columns"), py::arg("stop_at_error"));
    m.def("open_path", &openPath, py::arg("path"), py::arg("linked_root"), py::arg("max_memory"));
    m.def("open_bytes", &openBytes, py::arg("data"), py::arg("name"), py::arg("linked_root"),
          py::arg("max_memory"));

    py::class_<SheetHandle>(m, "RecordIterator",
                            "The records of one sheet, read in batches; made by Sheet.records() "
                            "and Sheet.cells().")
        .def(py::init<DocumentPtr, size_t>(), py::arg("document"), py::arg("index"))
        .def("next_batch", &SheetHandle::nextBatch, py::arg("count"))
        .def("close", &SheetHandle::close, "Ends the iteration and lets the sheet go.")
        .def("iterate", &SheetHandle::iterate, py::arg("batch_size"), py::arg("cells_only"))
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &SheetHandle::next)
        .def_property_readonly("open", &SheetHandle::open);

    m.def("column_name", &zqhost::columnName, py::arg("column"),
          "Column letters: 1 = A, 26 = Z, 27 = AA.");

    bindValues(m);
    bindConvert(m);
    bindSniff(m);
}
