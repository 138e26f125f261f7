// convert_api: writes every sheet of each document named on the command line
// as a CSV file into a folder, with the writers library that zqdump uses:
//   convert_api OUT-FOLDER DOCUMENT...
#include <zqread/convert.h>
#include <zqread/host.h>

#include <cstdio>

int main(int argc, char **argv) {
    // At least one document must follow the folder, so argc is 3 or more from here on and argv[1]
    // exists.
    if (argc < 3) {
        std::fprintf(stderr, "usage: convert_api OUT-FOLDER DOCUMENT...\n");
        return zqconvert::kExitUsage;
    }
    zqhost::Result<zqhost::Library> library = zqhost::Library::load("");
    if (!library) {
        std::fprintf(stderr, "convert_api: %s\n", library.error().message.c_str());
        return zqconvert::kExitFailed;
    }
    // Built only after the check above, since value() needs a library that loaded; this one reader
    // serves every document.
    const zqhost::Reader reader(library.value());

    std::vector<zqconvert::Input> inputs;
    for (int i = 2; i < argc; ++i) inputs.push_back({argv[i], ""});
    zqconvert::RunSettings settings;
    settings.format = zqconvert::Format::Csv;
    settings.outputDir = argv[1];
    settings.inputs = zqconvert::inputIdentities(inputs);
    // Made from the whole list at once, as a stem can only be unique against the others; stems[i]
    // belongs to inputs[i], so keep both in the same order.
    const std::vector<std::string> stems = zqconvert::uniqueStems(inputs);

    int status = zqconvert::kExitFine;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const zqconvert::DocumentResult result =
            zqconvert::runDocument(reader, inputs[i], stems[i], settings, nullptr);
        // Messages may reach a terminal, hence printable().
        for (const std::string &error : result.errors)
            std::fprintf(stderr, "convert_api: %s: %s\n", result.name.c_str(),
                         zqconvert::printable(error).c_str());
        std::printf("%s: %d sheets, %lld cells\n", result.name.c_str(), result.sheets,
                    static_cast<long long>(result.cells));
        // Set but never reset: if the first of three documents fails, the other two are still
        // converted and the run still returns kExitFailed.
        if (result.failed) status = zqconvert::kExitFailed;
    }
    return status;
}
