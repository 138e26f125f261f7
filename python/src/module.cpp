// The extension module zqread._zqread: documents, sheets and records of the
// C++ API as Python objects.
#include <pybind11/pybind11.h>

namespace py = pybind11;

void bindConvert(py::module_ &m);

PYBIND11_MODULE(_zqread, m) {
    m.doc() = "The compiled part of zqread; use the zqread package instead.";
    bindConvert(m);
}
