// zqread.sniff: whether bytes, or a file's first bytes, are a document of
// this format, judged by the host layer exactly as the reader judges them.
#include <pybind11/pybind11.h>

#include <string>

#include "document.h"
#include "values.h"
#include "zqread/host.h"

namespace py = pybind11;

namespace {

// Judges bytes in memory or a file on disk with the host layer's sniffer, and gives both results
// to Python as the same four-item tuple, built by answer().
py::tuple answer(const zqhost::Sniff &sniffed) {
    return py::make_tuple(zqhost::sniffVerdictName(sniffed.verdict), zqpy::text(sniffed.version),
                          sniffed.versionCode, zqpy::text(sniffed.encoding));
}

}  // namespace

void bindSniff(py::module_ &m) {
    m.attr("SNIFF_BYTES") = zqhost::Sniff::kEnough;
    m.def(
        "sniff_bytes",
        [](py::buffer data) {
            const py::buffer_info info = data.request();
            // Counted in bytes whatever the buffer's item type: 10 items of 4 bytes make 40.
            const size_t size = static_cast<size_t>(info.size * info.itemsize);
            return answer(zqhost::sniff(std::string_view(
                static_cast<const char *>(info.ptr), std::min(size, zqhost::Sniff::kEnough))));
        },
        py::arg("data"), "(verdict, version, version code, encoding) of a file's first bytes.");
    m.def(
        "sniff_path",
        [](const std::string &path) {
            // The lambda limits the GIL's release to the file read; raise() and answer() make
            // Python objects and need it back.
            zqhost::Result<zqhost::Sniff> sniffed = [&] {
                py::gil_scoped_release release;
                return zqhost::sniffFile(path);
            }();
            if (!sniffed) zqpy::raise(sniffed.error(), path);
            return answer(sniffed.value());
        },
        py::arg("path"), "As sniff_bytes, for a file's first bytes.");
}
