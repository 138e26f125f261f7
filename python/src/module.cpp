// The extension module zqread._zqread: documents, sheets and records of the
// C++ API as Python objects. The module's work (the document scan, a batch of
// records, a whole sheet's grid) runs with the GIL released; the results are
// turned into Python objects afterwards, a batch at a time. Everything a user
// sees by name (zqread.open, Sheet, the exceptions) is in the pure-Python
// package around this.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "document.h"
#include "grid.h"
#include "values.h"
#include "zqread/convert.h"
#include "zqread/host.h"

namespace py = pybind11;

#include "bindings.h"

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

}  // namespace

namespace {

// ---- Documents and sheets ----------------------------------------------------

// timeout: seconds, 0 for none, unset for the tool's rule by the size.
zqhost::DocumentOptions optionsOf(const std::optional<std::string> &linkedRoot,
                                  std::optional<int64_t> maxMemory,
                                  std::optional<double> timeout, int64_t size, size_t contexts) {
    zqhost::DocumentOptions options;
    options.contexts = std::max<size_t>(contexts, 1);
    options.linkedRoot = linkedRoot;
    if (maxMemory) {
        if (*maxMemory <= 0) throw py::value_error("max_memory must be a positive number of bytes");
        options.maxMemory = *maxMemory;
    }
    if (timeout && (!std::isfinite(*timeout) || *timeout < 0))
        throw py::value_error("timeout must be a number of seconds, 0 or more");
    options.timeoutSeconds = timeout ? *timeout : zqconvert::defaultTimeout(size);
    return options;
}

DocumentPtr adopt(zqhost::Result<std::unique_ptr<zqhost::Document>> opened, std::string name,
                  double budget, double seconds) {
    if (!opened) raise(opened.error(), name);
    auto handle = std::make_shared<DocumentHandle>();
    handle->document = std::move(opened.value());
    handle->name = std::move(name);
    handle->complete = handle->document->complete();
    handle->sheets = handle->document->sheets();
    handle->budget = budget > 0 ? std::max(budget - seconds, 1e-9) : 0;
    return handle;
}

DocumentPtr openPath(const std::string &path, const std::optional<std::string> &linkedRoot,
                     std::optional<int64_t> maxMemory, std::optional<double> timeout,
                     size_t contexts) {
    const zqhost::Reader &r = theReader();
    struct stat status;
    const int64_t size = ::stat(path.c_str(), &status) == 0 ? status.st_size : 0;
    zqhost::DocumentOptions options = optionsOf(linkedRoot, maxMemory, timeout, size, contexts);
    const double budget = options.timeoutSeconds;
    py::gil_scoped_release release;
    const auto start = std::chrono::steady_clock::now();
    auto opened = r.open(path, std::move(options));
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return adopt(std::move(opened), path, budget, spent.count());
}

DocumentPtr openBytes(const py::bytes &data, const std::string &name,
                      const std::optional<std::string> &linkedRoot,
                      std::optional<int64_t> maxMemory, std::optional<double> timeout,
                      size_t contexts) {
    const zqhost::Reader &r = theReader();
    std::string bytes = data;  // the memory stream owns its copy
    zqhost::DocumentOptions options =
        optionsOf(linkedRoot, maxMemory, timeout, static_cast<int64_t>(bytes.size()), contexts);
    const double budget = options.timeoutSeconds;
    py::gil_scoped_release release;
    const auto start = std::chrono::steady_clock::now();
    auto opened = r.openBytes(std::move(bytes), name, std::move(options));
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return adopt(std::move(opened), name, budget, spent.count());
}

// One opening of one sheet, read as records. It stays valid until the
// document opens another sheet, closes this one, or is closed.
class SheetHandle {
  public:
    SheetHandle(DocumentPtr document, size_t index, const std::string &onError)
        : document_(std::move(document)), onError_(onErrorNamed(onError)), index_(index) {
        std::optional<zqhost::Error> failure;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(document_->mutex);
            ReadingClock clock(*document_);
            zqhost::Document &doc = document_->doc();
            auto opened = doc.openSheet(index);
            if (opened) {
                document_->sheet = std::move(opened.value());
                generation_ = ++document_->generation;
            } else {
                failure = opened.error();
            }
        }
        if (failure) {
            if (onError_ == OnError::Raise) raise(*failure, document_->name);
            // Not raised: the iteration is empty and says why when it starts.
            pendingError_ = failure;
            finished_ = true;
        }
    }

    // Up to count records. An error ends the batch: the records before it
    // come back first and the error is raised by the next call; the call
    // after that goes on with the records behind it. Unless on_error says
    // "raise", errors are warned of (or skipped) and the batch goes on.
    py::list nextBatch(size_t count) {
        if (pendingError_) {
            zqhost::Error error = std::move(*pendingError_);
            pendingError_.reset();
            if (onError_ == OnError::Raise) raise(error, document_->name);
            if (onError_ == OnError::Warn) warnOf(error, document_->name);
        }
        // Cells are copied out here, without the GIL, and handed to Python
        // as they are: with it, only the object around each is made.
        std::vector<std::optional<zqhost::Record>> records;
        std::vector<std::unique_ptr<zqhost::Cell>> cells;
        std::vector<zqhost::Error> warnings;
        int64_t longLines = 0;
        bool ended = finished_;
        if (!ended) {
            records.reserve(std::min<size_t>(count, 1 << 16));
            cells.reserve(records.capacity());
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(document_->mutex);
            ReadingClock clock(*document_);
            zqhost::Sheet &sheet = current();
            while (records.size() < count) {
                zqhost::Pull pull = sheet.next();
                if (pull.atEnd()) {
                    ended = true;
                    break;
                }
                if (pull.isError()) {
                    const zqhost::Error &error = pull.error();
                    sawError_ = true;
                    if (onError_ == OnError::Raise) {
                        pendingError_ = error;
                        break;
                    }
                    if (onError_ == OnError::Warn) warnings.push_back(error);
                    // A stream that failed or ran out of time ends the document.
                    if (error.kind == zqhost::ErrorKind::TimedOut ||
                        error.kind == zqhost::ErrorKind::Unreadable) {
                        ended = true;
                        break;
                    }
                    continue;
                }
                const zqhost::Record &record = pull.record();
                if (record.kind() == zqhost::RecordKind::Cell) {
                    cells.push_back(std::make_unique<zqhost::Cell>(record.cell()));
                    records.emplace_back();
                    continue;
                }
                if (cellsOnly_) continue;
                records.emplace_back(record);
                cells.emplace_back();
            }
            if (ended) longLines = document_->doc().reading().longLines;
        }
        for (const zqhost::Error &error : warnings) warnOf(error, document_->name);
        if (ended && !finished_) {
            finished_ = true;
            warnLongLines(*document_, longLines);
            warnAtEnd(*document_, index_, !sawError_);
        }
        if (records.empty() && pendingError_) return nextBatch(count);
        py::list out(records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            py::object item = cells[i] ? py::cast(std::move(cells[i]))
                                       : recordObject(std::move(*records[i]));
            PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
        }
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
        while (position_ >= batch_.size()) {
            if (finished_ && !pendingError_) {
                close();
                throw py::stop_iteration();
            }
            batch_ = nextBatch(batchSize_);
            position_ = 0;
        }
        return batch_[position_++];
    }

    // The type's tp_iternext: the next record, or null with StopIteration
    // left unset at the end, or null with the error set.
    static PyObject *iterNext(PyObject *self) {
        try {
            SheetHandle &handle = py::handle(self).cast<SheetHandle &>();
            if (handle.position_ < handle.batch_.size()) {
                PyObject *item = PyList_GET_ITEM(handle.batch_.ptr(),
                                                 static_cast<Py_ssize_t>(handle.position_++));
                Py_INCREF(item);
                return item;
            }
            return handle.next().release().ptr();
        } catch (py::stop_iteration &) {
            return nullptr;
        } catch (py::error_already_set &error) {
            error.restore();
        } catch (const ApiError &error) {
            py::object instance = errorObject(error.error, error.document);
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(instance.ptr())),
                            instance.ptr());
        } catch (const py::builtin_exception &error) {
            error.set_error();
        } catch (const std::exception &error) {
            PyErr_SetString(PyExc_RuntimeError, error.what());
        }
        return nullptr;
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
    OnError onError_;
    size_t index_;
    bool sawError_ = false;
    uint64_t generation_ = 0;
    std::optional<zqhost::Error> pendingError_;
    py::list batch_;
    size_t position_ = 0, batchSize_ = 1024;
    bool cellsOnly_ = false, finished_ = false;
};

// A sheet read into a grid (see grid.h), and what went wrong on the way.
struct GridResult {
    std::shared_ptr<GridBuilder> builder;
    std::string document;
    py::list errors;

    void room(size_t rows, size_t columns, bool frame) const {
        if (auto error = builder->checkRoom(rows, columns, frame)) raise(*error, document);
    }
};

GridOptions gridOptions(bool hidden, bool skipEmptyArea, int64_t rowsNeeded,
                        const std::string &values, const std::string &onError) {
    GridOptions options;
    options.hidden = hidden;
    options.skipEmptyArea = skipEmptyArea;
    options.rowsNeeded = rowsNeeded;
    if (values == "text") {
        options.values = ValueMode::Text;
    } else if (values == "typed") {
        options.values = ValueMode::Typed;
    } else if (values == "excel") {
        options.values = ValueMode::Excel;
    } else {
        throw py::value_error("values must be \"text\" or \"typed\", not \"" + values + "\"");
    }
    options.stopAtError = onErrorNamed(onError) == OnError::Raise;
    return options;
}

// One opened sheet (or the error of its open) into a grid, without the GIL.
std::shared_ptr<GridBuilder> gridOf(zqhost::Document &document,
                                    zqhost::Result<std::unique_ptr<zqhost::Sheet>> &opened,
                                    GridOptions options) {
    options.maxMemory = document.options().maxMemory;
    auto builder = std::make_shared<GridBuilder>(options);
    if (!opened) {
        builder->errors.push_back(opened.error());
    } else {
        builder->read(*opened.value(), document);
        opened.value().reset();  // closed before the grid is placed: the sheet is done with
    }
    builder->finish();
    return builder;
}

// With the GIL: the grid's errors as Python objects, and the document's
// warnings once the sheet is read through.
GridResult gridResult(const DocumentPtr &handle, size_t index,
                      std::shared_ptr<GridBuilder> builder) {
    GridResult result;
    result.document = handle->name;
    result.builder = std::move(builder);
    for (const zqhost::Error &error : result.builder->errors)
        result.errors.append(errorObject(error, handle->name));
    if (!result.builder->stoppedEarly) warnAtEnd(*handle, index, result.builder->errors.empty());
    return result;
}

// The sheet opened, read and closed in one hold of the document, so that
// threads sharing a document take turns instead of finding the sheet busy.
// Errors, the sheet's open included, come back in the result.
GridResult readGrid(const DocumentPtr &handle, size_t index, bool hidden, bool skipEmptyArea,
                    int64_t rowsNeeded, const std::string &values, const std::string &onError) {
    const GridOptions options = gridOptions(hidden, skipEmptyArea, rowsNeeded, values, onError);
    std::shared_ptr<GridBuilder> builder;
    int64_t longLines = 0;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(handle->mutex);
        ReadingClock clock(*handle);
        zqhost::Document &document = handle->doc();
        auto opened = document.openSheet(index);
        builder = gridOf(document, opened, options);
        longLines = document.reading().longLines;
    }
    warnLongLines(*handle, longLines);
    return gridResult(handle, index, std::move(builder));
}

// Several sheets read into grids at once, on the document's contexts (its
// threads), in one hold of the document and without the GIL; the results
// in the order of indexes.
std::vector<GridResult> readGrids(const DocumentPtr &handle, const std::vector<size_t> &indexes,
                                  bool hidden, bool skipEmptyArea, const std::string &values,
                                  const std::string &onError) {
    const GridOptions options = gridOptions(hidden, skipEmptyArea, -1, values, onError);
    std::vector<std::shared_ptr<GridBuilder>> builders(indexes.size());
    int64_t longLines = 0;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(handle->mutex);
        ReadingClock clock(*handle);
        zqhost::Document &document = handle->doc();
        for (size_t index : indexes)
            if (index >= document.sheets().size())
                throw std::out_of_range("no sheet at index " + std::to_string(index));
        document.readSheets(indexes, [&](size_t position,
                                         zqhost::Result<std::unique_ptr<zqhost::Sheet>> &opened,
                                         zqhost::Document &context) {
            builders[position] = gridOf(context, opened, options);
            return true;
        });
        longLines = document.reading().longLines;
    }
    warnLongLines(*handle, longLines);
    std::vector<GridResult> results;
    for (size_t position = 0; position < indexes.size(); ++position)
        results.push_back(gridResult(handle, indexes[position], std::move(builders[position])));
    return results;
}

// What a sheet's records say of its layout, without its texts: the grid's
// size, the used range (first and last row and column holding a cell, 0s
// for none), the hidden ranges, and the errors met.
py::dict sheetLayout(const DocumentPtr &handle, size_t index) {
    zqhost::Grid grid;
    std::optional<zqhost::Error> failure;
    int32_t firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(handle->mutex);
        ReadingClock clock(*handle);
        auto opened = handle->doc().openSheet(index);
        if (!opened) {
            failure = opened.error();
        } else {
            zqhost::Sheet &sheet = *opened.value();
            for (;;) {
                zqhost::Pull pull = sheet.next();
                if (pull.atEnd()) break;
                if (pull.isError()) {
                    grid.add(pull.error());
                    continue;
                }
                const zqhost::Record &record = pull.record();
                if (record.kind() == zqhost::RecordKind::Cell) {
                    const zqhost::Cell &cell = record.cell();
                    if (cell.formatOnly() || !cell.text || cell.row < 1 || cell.column < 1) continue;
                    firstRow = firstRow == 0 ? cell.row : std::min(firstRow, cell.row);
                    firstColumn = firstColumn == 0 ? cell.column : std::min(firstColumn, cell.column);
                    lastRow = std::max(lastRow, cell.row);
                    lastColumn = std::max(lastColumn, cell.column);
                } else {
                    grid.add(record);
                }
            }
        }
    }
    if (failure) raise(*failure, handle->name);
    py::dict out;
    out["grid"] = grid.header ? py::make_tuple(grid.header->lastRow, grid.header->lastColumn)
                              : py::make_tuple(0, 0);
    out["used"] = py::make_tuple(firstRow, firstColumn, lastRow, lastColumn);
    out["hidden_rows"] = grid.hiddenRows;
    out["hidden_columns"] = grid.hiddenColumns;
    py::list errors;
    for (const zqhost::Error &error : grid.errors) errors.append(errorObject(error, handle->name));
    out["errors"] = errors;
    return out;
}

// zqdump --info's description of the document, as its JSON line or text.
std::string describe(const DocumentPtr &handle, bool readSheets, bool json) {
    std::optional<zqhost::Error> busy;
    std::string description;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(handle->mutex);
        zqhost::Document &doc = handle->doc();
        if (handle->sheet)
            busy = zqhost::Error{zqhost::ErrorKind::SheetBusy,
                                 "a sheet of the document is being read: finish it first"};
        else
            description = zqconvert::describeDocument(doc, readSheets, json);
    }
    if (busy) raise(*busy, handle->name);
    return description;
}

py::list sheetList(const DocumentPtr &handle) {
    py::list out;
    for (const zqhost::SheetInfo &info : handle->sheets) out.append(text(info.name));
    return out;
}

std::vector<size_t> sheetsNamed(const DocumentPtr &handle, const py::str &name) {
    const std::string wanted = name.cast<std::string>();
    std::lock_guard<std::mutex> lock(handle->mutex);
    return handle->doc().sheetsNamed(wanted);
}

}  // namespace

}  // namespace zqpy

PYBIND11_MODULE(_zqread, m) {
    using namespace zqpy;
    m.doc() = "The compiled part of zqread; use the zqread package instead.";
    // The release the extension was built as (the project's one version).
    m.attr("__version__") = zqhost::version();

    bindErrors(m);
    m.def(
        "error_kinds",
        [] {
            py::list out;
            for (zqhost::ErrorKind kind : zqhost::kErrorKinds)
                out.append(py::make_tuple(zqhost::errorKindName(kind),
                                          zqhost::errorKindSummary(kind)));
            return out;
        },
        "The host layer's error kinds, as (name, summary) pairs in its order.");
    m.attr("LONGEST_WHOLE_LINE") = py::int_(zqhost::Document::Reading::kLongestWholeLine);
    m.attr("SETTLE_ROWS") = py::int_(kSettleRows);

    m.def("load_module", &loadModule, py::arg("path"),
          "Loads the reader module (libzqread.so) from path; done once at import.");
    m.def("module_path", &modulePath, "The path the reader module was loaded from.");
    m.def(
        "fold_case", [](const py::str &s) { return text(zqhost::foldCase(s.cast<std::string>())); },
        py::arg("text"), "Text with letter case folded, as sheet names are matched.");

    py::class_<DocumentHandle, DocumentPtr>(m, "DocumentHandle")
        .def_property_readonly("name", [](DocumentHandle &h) { return text(h.name); })
        .def_property_readonly("complete", [](DocumentHandle &h) { return h.complete; })
        .def_property_readonly("sheets", &sheetList)
        .def_property_readonly("closed", [](DocumentHandle &h) { return !h.document; })
        .def("sheets_named", &sheetsNamed, py::arg("name"))
        .def(
            "set_end_warning",
            [](DocumentHandle &h, const std::string &message) { h.endWarning = message; },
            py::arg("message"), "A warning for the end of the last sheet's read.")
        .def("report_long_lines",
             [](DocumentHandle &h) {
                 int64_t lines = 0;
                 {
                     py::gil_scoped_release release;
                     std::lock_guard<std::mutex> lock(h.mutex);
                     if (h.document) lines = h.document->reading().longLines;
                 }
                 warnLongLines(h, lines);
             })
        .def("close", [](DocumentHandle &h) {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(h.mutex);
            h.sheet.reset();
            h.document.reset();
        });

    py::class_<GridResult>(m, "Grid", "A sheet read into a grid; made by read_grid.")
        .def_property_readonly("errors", [](const GridResult &g) { return g.errors; })
        .def_property_readonly("stopped_early",
                               [](const GridResult &g) { return g.builder->stoppedEarly; })
        .def_property_readonly("row_numbers",
                               [](const GridResult &g) { return g.builder->rowNumbers(); })
        .def_property_readonly("column_numbers",
                               [](const GridResult &g) { return g.builder->columnNumbers(); })
        .def_property_readonly("shape",
                               [](const GridResult &g) {
                                   return py::make_tuple(g.builder->rowCount(),
                                                         g.builder->columnCount());
                               })
        .def(
            "rows",
            [](const GridResult &g, size_t first, size_t count, const std::vector<size_t> &columns) {
                const size_t rows = std::min(count, g.builder->rowCount() - std::min(first, g.builder->rowCount()));
                g.room(rows, g.builder->columnCount(), false);
                return g.builder->rows(first, count, columns);
            },
            py::arg("first"), py::arg("count"), py::arg("columns"),
            "Rows [first, first + count) as lists; only the column positions given are made\n"
            "(all when none), the others hold \"\".")
        .def(
            "columns",
            [](const GridResult &g) {
                g.room(g.builder->rowCount(), g.builder->columnCount(), true);
                return g.builder->columns();
            },
            "One list per column.")
        .def(
            "typed_columns",
            [](const GridResult &g) {
                g.room(g.builder->rowCount(), g.builder->columnCount(), true);
                return g.builder->typedColumns();
            },
            "One column per column of a typed grid: arrays where a column's values share a\n"
            "type (float64, bool, datetime64[ns]), else lists.");

    m.def("read_grid", &readGrid, py::arg("document"), py::arg("index"), py::arg("hidden"),
          py::arg("skip_empty_area"), py::arg("rows_needed"), py::arg("values"),
          py::arg("on_error"));
    m.def("read_grids", &readGrids, py::arg("document"), py::arg("indexes"), py::arg("hidden"),
          py::arg("skip_empty_area"), py::arg("values"), py::arg("on_error"),
          "Sheets read into grids at once, on the document's threads.");
    m.def("sheet_layout", &sheetLayout, py::arg("document"), py::arg("index"));
    m.def("open_path", &openPath, py::arg("path"), py::arg("linked_root"), py::arg("max_memory"),
          py::arg("timeout"), py::arg("threads") = 1);
    m.def("open_bytes", &openBytes, py::arg("data"), py::arg("name"), py::arg("linked_root"),
          py::arg("max_memory"), py::arg("timeout"), py::arg("threads") = 1);
    m.def("describe", &describe, py::arg("document"), py::arg("read_sheets"), py::arg("json"),
          "zqdump --info's description: its JSON line, or its text.");

    // next() is the type's own slot, not a bound method: a call per record
    // through the binding's dispatch would cost more, under the GIL, than
    // the record's reading costs without it, and threads would not scale.
    py::class_<SheetHandle>(m, "RecordIterator",
                            "The records of one sheet, read in batches; made by Sheet.records() "
                            "and Sheet.cells().",
                            py::custom_type_setup([](PyHeapTypeObject *heap) {
                                heap->ht_type.tp_iternext = &SheetHandle::iterNext;
                            }))
        .def(py::init<DocumentPtr, size_t, const std::string &>(), py::arg("document"),
             py::arg("index"), py::arg("on_error") = "raise")
        .def("next_batch", &SheetHandle::nextBatch, py::arg("count"))
        .def("close", &SheetHandle::close, "Ends the iteration and lets the sheet go.")
        .def("iterate", &SheetHandle::iterate, py::arg("batch_size"), py::arg("cells_only"))
        .def("__iter__", [](py::object self) { return self; })
        .def_property_readonly("open", &SheetHandle::open);

    m.def("column_name", &zqhost::columnName, py::arg("column"),
          "Column letters: 1 = A, 26 = Z, 27 = AA.");

    bindValues(m);
    bindRows(m);
    bindConvert(m);
    bindSniff(m);
}
