// xlsx_convert OUT.xlsx DOCUMENT [--one-read]: the workbook writer on its
// own, for the checks in check_workbooks.py. With --one-read the writer
// reads the document once and holds each sheet until its end.
#include <cstdio>
#include <cstring>

#include "Host/api.h"
#include "xlsx_format.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fputs("usage: xlsx_convert OUT.xlsx DOCUMENT [--one-read]\n", stderr);
        return 2;
    }
    auto library = zqhost::Library::load(ZQ_LIBRARY_FILE);
    if (!library) {
        std::fprintf(stderr, "%s\n", library.error().message.c_str());
        return 1;
    }
    const zqhost::Reader reader(library.value());
    const zqconvert::ReadSettings settings;
    const bool oneRead = argc > 3 && std::strcmp(argv[3], "--one-read") == 0;
    const zqconvert::DocumentData data =
        zqconvert::writeWorkbook(reader, argv[2], nullptr, settings, argv[1], oneRead);
    for (const std::string &warning : data.warnings)
        std::fprintf(stderr, "warning: %s\n", warning.c_str());
    for (const std::string &error : data.errors) std::fprintf(stderr, "error: %s\n", error.c_str());
    return data.errors.empty() ? 0 : 1;
}
