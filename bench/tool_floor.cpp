// The host layer's part of the tool: a document read through the host API
// over its file stream, every sheet opened and every record pulled as a
// view (as zqdump's writers take them), nothing written. Prints the records
// and cells.
//
//   tool_floor LIBRARY DOCUMENT
#include <cstdio>

#include "zqread/host.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY DOCUMENT\n", argv[0]);
        return 2;
    }
    zqhost::Result<zqhost::Library> library = zqhost::Library::load(argv[1]);
    if (!library) {
        std::fprintf(stderr, "%s\n", library.error().message.c_str());
        return 1;
    }
    const zqhost::Reader reader(library.value());
    auto document = reader.open(argv[2], zqhost::DocumentOptions{});
    if (!document) {
        std::fprintf(stderr, "%s\n", document.error().message.c_str());
        return 1;
    }
    long long records = 0, cells = 0;
    for (size_t i = 0; i < document.value()->sheets().size(); ++i) {
        auto sheet = document.value()->openSheet(i);
        if (!sheet) continue;
        for (zqhost::PullView pull = sheet.value()->nextView(); !pull.atEnd();
             pull = sheet.value()->nextView()) {
            if (!pull.isRecord()) continue;
            ++records;
            if (pull.record().kind() == zqhost::RecordKind::Cell) ++cells;
        }
    }
    std::printf("%lld records, %lld cells\n", records, cells);
    return 0;
}
