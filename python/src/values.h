// The API's values as Python objects: document text as str, each record kind
// as a small class over the API's own value, and the errors.
#ifndef ZQPY_VALUES_H
#define ZQPY_VALUES_H

#include <pybind11/pybind11.h>

#include <string>

#include "zqread/host.h"

namespace zqpy {

// Document text is bytes in the document's own encoding: valid UTF-8 is read
// as UTF-8, anything else as Latin-1, as the tool does, so every byte shows.
pybind11::str text(const std::string &bytes);
PyObject *newText(const char *data, size_t size);  // a new reference

// The record as an instance of its class (Cell, GraphicObject, ...).
pybind11::object recordObject(zqhost::Record record);

void bindValues(pybind11::module_ &m);

}  // namespace zqpy

#endif
