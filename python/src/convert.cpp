// Conversions of whole documents through the tool's own writers, for callers
// that want the tool's output byte for byte.
#include <pybind11/pybind11.h>

void bindConvert(pybind11::module_ &m) { (void)m; }
