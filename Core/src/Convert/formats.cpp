// The map from a format to its writer, and the output folder's file names.
#include "formats.h"

#include "output_files.h"
#include "text_utils.h"

namespace zqconvert {

// Picks the writer for a document's output and builds the paths of per-sheet files. makeWriter
// looks at the listing and description settings before the format, and hands the whole Destination
// to the CSV writer alone, which may ask sheetFile for a file per sheet; the other writers get
// just the main output. formatNamed searches the table of formatNames, so a name added there is
// accepted as well.
std::string sheetFilePart(const std::string &sheetName) {
    return fileNamePart(sheetName, "sheet", "-");
}

Output *Destination::sheetFile(const zqhost::SheetInfo &sheet, const char *extension,
                               size_t place) const {
    return files->add(folder + "/" + stem + "-" + std::to_string(sheet.number) + "-" +
                          sheetFilePart(sheet.name) + extension,
                      place);
}

const char *extensionOf(Format format) {
    switch (format) {
        case Format::Text:
            return ".txt";
        case Format::Jsonl:
            return ".jsonl";
        case Format::Csv:
            return ".csv";
        case Format::Html:
            return ".html";
        case Format::Plain:
            return ".txt";
        case Format::Xlsx:
            return ".xlsx";
    }
    return ".txt";
}

// The match is exact, case included; a build without ZQCONVERT_HAVE_XLSX finds nothing for xlsx.
std::optional<Format> formatNamed(std::string_view name) {
    for (const auto &format : formatNames())
        if (format.first == name) return format.second;
    return std::nullopt;
}

const std::vector<std::pair<std::string, Format>> &formatNames() {
    static const std::vector<std::pair<std::string, Format>> names = {
        {"text", Format::Text}, {"jsonl", Format::Jsonl},
        {"csv", Format::Csv},   {"html", Format::Html},
#ifdef ZQCONVERT_HAVE_XLSX
        {"xlsx", Format::Xlsx},
#endif
        {"plain", Format::Plain},
    };
    return names;
}

std::unique_ptr<DocumentSink> makeWriter(const WriterSettings &settings,
                                         const Destination &destination) {
    // A listing wins when info is set too; both take their JSON form for Jsonl alone.
    if (settings.listOnly)
        return makeListingWriter(destination.main, settings.format == Format::Jsonl);
    if (settings.info)
        return makeInfoWriter(destination.main, settings.format == Format::Jsonl,
                              settings.readSheets);
    switch (settings.format) {
        case Format::Text:
            return makeTextWriter(settings, destination.main);
        case Format::Jsonl:
            return makeJsonLinesWriter(destination.main);
        case Format::Csv:
            return makeCsvWriter(settings, destination);
        case Format::Html:
            return makeHtmlWriter(settings, destination.main);
        case Format::Plain:
            return makePlainWriter(settings, destination.main);
        case Format::Xlsx:
#ifdef ZQCONVERT_HAVE_XLSX
            // Without the first read that runDocument makes: each sheet held to its end.
            return makeXlsxWriter(destination.main, nullptr);
#else
            break;
#endif
    }
    // Xlsx ends here in a build without its writer and gets the text grid.
    return makeTextWriter(settings, destination.main);
}

}  // namespace zqconvert
