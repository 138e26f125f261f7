// Every sheet's cells of a document, through zqread's C++ API (zqread::host).
#include <zqread/host.h>

#include <cstdio>

// Opens the document named by the first argument and prints each sheet's cells that have text; a
// failed load or open ends the run.
int main(int argc, char **argv) {
    auto library = zqhost::Library::load();  // the libzqread.so.1 installed beside libzqhost
    // The comma operator prints the message first, then yields 1 as the exit status.
    if (!library) return std::fprintf(stderr, "%s\n", library.error().message.c_str()), 1;
    auto document = zqhost::Reader(library.value()).open(argc > 1 ? argv[1] : "");
    if (!document) return std::fprintf(stderr, "%s\n", document.error().message.c_str()), 1;
    for (size_t i = 0; i < document.value()->sheets().size(); ++i) {
        auto sheet = document.value()->openSheet(i);
        // Sheets already printed stay printed, but those after the failing one are not tried.
        if (!sheet) return std::fprintf(stderr, "%s\n", sheet.error().message.c_str()), 1;
        const zqhost::Grid grid = sheet.value()->readGrid();
        std::printf("sheet %d \"%s\"\n", grid.info.number, grid.info.name.c_str());
        for (const auto &[place, cell] : grid.cells)
            if (cell.text)
                std::printf("  %s  %s\n", zqhost::cellAddress(cell.column, cell.row).c_str(),
                            cell.text->c_str());
        // These errors come after the cells that were read, and do not change the exit status.
        for (const zqhost::Error &error : grid.errors)
            std::fprintf(stderr, "%s\n", error.message.c_str());
    }
}
