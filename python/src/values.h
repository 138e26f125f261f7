// The API's values as Python objects: document text as str, each record kind
// as a small class over the API's own value, and the errors.
#ifndef ZQPY_VALUES_H
#define ZQPY_VALUES_H

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "zqread/host.h"

namespace zqpy {

// Document text is bytes in the document's own encoding: valid UTF-8 is read
// as UTF-8, anything else as Latin-1, as the tool does, so every byte shows.
pybind11::str text(const std::string &bytes);
PyObject *newText(const char *data, size_t size);  // a new reference

// A cell's stored value as a Python object (a new reference): float, bool,
// datetime.date (datetime.datetime at midnight with datesAsDatetimes, the
// form pandas' Excel parsing takes), datetime.time, datetime.datetime, the
// display text for a text, None for no value. A date beyond the years
// Python has (1 to 9999) is its display text.
PyObject *newValue(const zqhost::StoredValue &stored, std::string_view text,
                   bool datesAsDatetimes = false, int32_t microseconds = 0);

// The record as an instance of its class (Cell, GraphicObject, ...).
pybind11::object recordObject(zqhost::Record record);

void bindValues(pybind11::module_ &m);

}  // namespace zqpy

#endif
