// Errors and warnings on their way to Python: the package's exception for
// each of the host layer's error kinds (made by the package's own factory,
// set once at import), the translator that raises them, and the
// ReadWarnings of what the reader cut or lost.
#include <pybind11/pybind11.h>

#include <string>

#include "bindings.h"
#include "document.h"
#include "values.h"
#include "zqread/host.h"

namespace py = pybind11;

namespace zqpy {

namespace {

// Set by the package: make_error(kind, message, errno, document) gives the
// exception for an error, warn(what) issues a ReadWarning. Never released (a
// static Python object would be released by the C++ exit handlers, after the
// interpreter has finalized).
py::object *errorFactory = nullptr;
py::object *warner = nullptr;

}  // namespace

[[noreturn]] void raise(const zqhost::Error &error, const std::string &document) {
    throw ApiError{error, document};
}

py::object errorObject(const zqhost::Error &error, const std::string &document) {
    py::gil_scoped_acquire gil;
    const char *kind = zqhost::errorKindName(error.kind);
    if (errorFactory == nullptr)
        return py::reinterpret_borrow<py::object>(PyExc_RuntimeError)(text(error.message));
    return (*errorFactory)(kind, text(error.message), error.systemError, text(document));
}

void warnOf(const zqhost::Error &error, const std::string &document) {
    if (warner != nullptr) (*warner)(errorObject(error, document));
}

void warnLongLines(DocumentHandle &handle, int64_t lines) {
    if (lines <= handle.longLinesReported || warner == nullptr) return;
    handle.longLinesReported = lines;
    const int limit = zqhost::Document::Reading::kLongestWholeLine;
    (*warner)(text(handle.name) + py::str(": ") +
              py::str(std::to_string(lines) + (lines == 1 ? " line is" : " lines are") +
                      " longer than the reader's line limit of " + std::to_string(limit) +
                      " characters: the reader cut " + (lines == 1 ? "it" : "them") +
                      " there, and what followed is lost"));
}

void warnAtEnd(DocumentHandle &handle, size_t index, bool clean) {
    if (!clean || handle.endWarning.empty() || index + 1 != handle.sheets.size() ||
        warner == nullptr)
        return;
    std::string message;
    message.swap(handle.endWarning);
    (*warner)(text(message));
}

OnError onErrorNamed(const std::string &name) {
    if (name == "raise") return OnError::Raise;
    if (name == "warn") return OnError::Warn;
    if (name == "skip") return OnError::Skip;
    throw py::value_error("on_error must be one of raise, warn, skip, not '" + name + "'");
}

void bindErrors(py::module_ &m) {
    m.def(
        "set_error_handlers",
        [](py::object makeError, py::object warn) {
            if (errorFactory == nullptr) {
                errorFactory = new py::object();
                warner = new py::object();
            }
            *errorFactory = std::move(makeError);
            *warner = std::move(warn);
        },
        py::arg("make_error"), py::arg("warn"),
        "make_error(kind, message, errno, document) gives the exception for an\n"
        "error; warn(what) issues a ReadWarning of it.");
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ApiError &e) {
            py::object error = errorObject(e.error, e.document);
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
        }
    });
}

}  // namespace zqpy
