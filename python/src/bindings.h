// The parts of the extension module, each adding its functions and classes
// to the module when it is made.
#ifndef ZQPY_BINDINGS_H
#define ZQPY_BINDINGS_H

#include <pybind11/pybind11.h>

void bindConvert(pybind11::module_ &m);
void bindSniff(pybind11::module_ &m);

namespace zqpy {

void bindErrors(pybind11::module_ &m);
void bindRows(pybind11::module_ &m);

}  // namespace zqpy

#endif
