// The API's values as Python objects: document text as str, each record kind
// as a small class over the API's own value, and the errors.
#ifndef ZQPY_VALUES_H
#define ZQPY_VALUES_H

#include <pybind11/pybind11.h>

#include <string>

#include "zqread/host.h"

namespace zqpy {

// An API error on its way to Python; the translator raises the package's
// exception class for its kind with the API's message.
struct ApiError {
    zqhost::Error error;
};

[[noreturn]] void raise(const zqhost::Error &error);
// The package's exception instance for an error (not raised).
pybind11::object errorObject(const zqhost::Error &error);

// Document text is bytes in the document's own encoding: valid UTF-8 is read
// as UTF-8, anything else as Latin-1, as the tool does, so every byte shows.
pybind11::str text(const std::string &bytes);
PyObject *newText(const char *data, size_t size);  // a new reference

// The record as an instance of its class (Cell, GraphicObject, ...).
pybind11::object recordObject(zqhost::Record record);

void bindValues(pybind11::module_ &m);

}  // namespace zqpy

#endif
