// Inputs, stems and the run of one document: read it into the format's sink,
// render, and write to the output folder or hand the text back for the main
// output.
#include "batch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <unistd.h>

#include "formats.h"
#include "reading.h"
#include "text_utils.h"
#ifdef ZQDUMP_HAVE_XLSX
#include "xlsx_format.h"
#endif

namespace zqdump {

namespace fs = std::filesystem;

namespace {

bool isDocumentName(const fs::path &path) {
    std::string extension = path.extension().string();
    // Letter case does not matter, so "A.ZQS" is taken too. The parameter is unsigned char because
    // std::tolower is undefined for negative values. Only folder contents are filtered this way; a
    // file named directly is taken whatever its extension.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".zqs";
}

// Adds either the documents found or a single input that carries an error, so a folder that gives
// nothing still shows up as a failed entry in the batch.
void addFolder(const std::string &folder, bool recursive, std::vector<Input> *inputs) {
    std::vector<std::string> found;
    std::error_code error;
    const auto options = fs::directory_options::skip_permission_denied;
    auto take = [&](const fs::directory_entry &entry) {
        // An entry whose type cannot be determined counts as no regular file and is passed over,
        // without ending the walk.
        std::error_code ignored;
        if (entry.is_regular_file(ignored) && isDocumentName(entry.path()))
            found.push_back(entry.path().string());
    };
    if (recursive) {
        // increment(error) reports a failure through the error code where ++ would throw. The loop
        // then ends and the check below sees the error.
        for (fs::recursive_directory_iterator it(folder, options, error), end; !error && it != end;
             it.increment(error))
            take(*it);
    } else {
        for (fs::directory_iterator it(folder, options, error), end; !error && it != end;
             it.increment(error))
            take(*it);
    }
    if (error) {
        // What was found before the failure is dropped, so a folder read halfway does not pass for
        // a complete one.
        inputs->push_back({folder, "the folder cannot be read: " + error.message()});
        return;
    }
    if (found.empty()) {
        inputs->push_back({folder, "the folder holds no documents (*.zqs)"});
        return;
    }
    // Directory order is unspecified. Sorting makes the batch order repeatable, and with it the
    // numbers uniqueStems gives to equal names.
    std::sort(found.begin(), found.end());
    for (std::string &path : found) inputs->push_back({std::move(path), ""});
}

void addArgument(const std::string &argument, bool recursive, std::vector<Input> *inputs) {
    std::error_code error;
    // The test for "-" comes first, so standard input is not looked up as a folder. A path that
    // does not exist is no directory either and stays an ordinary input, to fail when it is
    // opened.
    if (argument != "-" && fs::is_directory(argument, error))
        addFolder(argument, recursive, inputs);
    else
        inputs->push_back({argument, ""});
}

// The carriage return is stripped as well, so list files with Windows line ends work: "  a.zqs\r"
// gives "a.zqs".
std::string trimmed(const std::string &line) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

bool writeFile(const std::string &path, const std::string &content, std::string *error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes what is still buffered, so the stream is tested only afterwards. A failed
    // open, write or close each leaves it in a failed state.
    out.close();
    if (out) return true;
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

// runDocument asks this only for text, JSON lines and HTML. CSV and workbook names are put
// together there.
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
        case Format::Xlsx:
            return ".xlsx";
    }
    return ".txt";
}

// Passes everything on to the format's sink, counting sheets and cell
// records and keeping the kind of the first error on the way.
class Tally : public DocumentSink {
  public:
    // Neither pointer is owned: the sink and the result must outlive the tally.
    Tally(DocumentSink *sink, DocumentResult *result) : sink_(sink), result_(result) {}
    void document(const DocumentData &data) override {
        if (data.openError) note(*data.openError);
        sink_->document(data);
    }
    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) override {
        ++result_->sheets;
        sink_->beginSheet(info, titles);
    }
    void record(const zqhost::Record &record, const std::string &extracted) override {
        if (record.kind() == zqhost::RecordKind::Cell) ++result_->cells;
        sink_->record(record, extracted);
    }
    void error(const zqhost::Error &error) override {
        note(error);
        sink_->error(error);
    }
    void endSheet() override { sink_->endSheet(); }

  private:
    void note(const zqhost::Error &error) {
        // The first kind stays. runDocument relies on this too, setting "damaged" or "unwritable"
        // only where no kind has been noted.
        if (result_->errorKind.empty()) result_->errorKind = zqhost::errorKindName(error.kind);
    }
    DocumentSink *sink_;
    DocumentResult *result_;
};

}  // namespace

std::vector<Input> gatherInputs(const std::vector<std::string> &arguments,
                                const std::vector<std::string> &listFiles, bool recursive) {
    std::vector<Input> inputs;
    for (const std::string &argument : arguments) addArgument(argument, recursive, &inputs);
    for (const std::string &listFile : listFiles) {
        std::ifstream in(listFile);
        if (!in) {
            // An unreadable list file becomes a failed input of its own, and the remaining lists
            // are still read.
            inputs.push_back(
                {listFile, std::string("the list file cannot be read: ") + std::strerror(errno)});
            continue;
        }
        std::string line;
        while (std::getline(in, line)) {
            line = trimmed(line);
            // Lines go the same way as arguments, so a list may name folders or "-". A document
            // whose name begins with "#" has to be written as "./#name".
            if (!line.empty() && line[0] != '#') addArgument(line, recursive, &inputs);
        }
    }
    return inputs;
}

// The result runs parallel to the inputs, failed ones included. If fileNamePart leaves the names
// as they are, a/x.zqs, b/x.zqs and x-2.zqs give "x", "x-2" and "x-2-2": the third finds its own
// base taken by the second.
std::vector<std::string> uniqueStems(const std::vector<Input> &inputs) {
    std::vector<std::string> stems;
    std::set<std::string> used;
    for (const Input &input : inputs) {
        const std::string base =
            input.path == "-" ? "stdin"
                              : fileNamePart(fs::path(input.path).stem().string(), "document");
        std::string stem = base;
        for (int n = 2; used.count(stem) != 0; ++n) stem = base + "-" + std::to_string(n);
        used.insert(stem);
        stems.push_back(stem);
    }
    return stems;
}

DocumentResult runDocument(const zqhost::Reader &reader, const Input &input,
                           const std::string &stem, const RunSettings &settings,
                           const std::string *standardInput) {
    DocumentResult result;
    result.name = input.path == "-" ? "standard input" : input.path;
    // An input that failed while being gathered never reaches the reader; its message becomes the
    // document's error.
    if (!input.error.empty()) {
        result.failed = true;
        result.errors.push_back(input.error);
        result.errorKind = "unreadable";
        return result;
    }
    ReadSettings read;
    read.listOnly = settings.list;
    read.sheets = settings.sheets;
    read.extractDir = settings.extractDir;
    read.extractStem = stem;
    read.options.maxMemory = settings.maxMemory;
    read.options.linkedRoot = settings.linkedRoot;
    read.options.readObjectData = !settings.extractDir.empty();
    // For a named file the bytes stay null and result.name is the path to read. For "-" that name
    // is only a label and the content comes from standardInput.
    const std::string *bytes = input.path == "-" ? standardInput : nullptr;

    std::string output;
    DocumentData data;
    std::vector<std::pair<std::string, std::string>> files;  // name in the output folder, content
    if (settings.format == Format::Xlsx && !settings.list) {
#ifdef ZQDUMP_HAVE_XLSX
        // A workbook is a file: into the folder, to -o, or through a file
        // beside the system's others to standard output.
        std::string path = settings.outputFile;
        // The output folder wins over -o. With neither, the path is still empty, which means
        // standard output.
        if (!settings.outputDir.empty()) path = settings.outputDir + "/" + stem + ".xlsx";
        const bool toStandardOutput = path.empty();
        // The process id keeps parallel runs apart and the unique stem keeps the documents of one
        // run apart, so no two share a temporary file.
        if (toStandardOutput)
            path = (fs::temp_directory_path() / ("zqdump-" + std::to_string(::getpid()) + "-" +
                                                 stem + ".xlsx"))
                       .string();
        data = writeWorkbook(reader, result.name, bytes, read, path);
        if (toStandardOutput) {
            std::ifstream in(path, std::ios::binary);
            output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            std::error_code ignored;
            fs::remove(path, ignored);
        }
#endif
    } else if (settings.format == Format::Jsonl) {
        // This branch comes before the listing test, so --list with JSON lines still goes through
        // this writer instead of renderListing.
        JsonLinesWriter writer;
        Tally tally(&writer, &result);
        data = readDocument(reader, result.name, bytes, read, &tally);
        output = std::move(writer.output());
    } else {
        GridCollector collector;
        Tally tally(&collector, &result);
        data = readDocument(reader, result.name, bytes, read, &tally);
        // A document that did not open has nothing to render. The output stays empty, and so no
        // file is made for it.
        if (data.openError) {
        } else if (settings.list) {
            output = renderListing(data, false);
        } else if (settings.format == Format::Text) {
            output = renderText(data, collector.grids());
        } else if (settings.format == Format::Html) {
            output = renderHtml(data, collector.grids());
        } else if (settings.outputDir.empty()) {
            // Without a folder there is one place for one table. Several sheets are a usage error
            // with no output, while a document without sheets gives empty output and no error.
            if (collector.grids().size() > 1) {
                result.usageError = true;
                data.errors.push_back(
                    "it has " + std::to_string(collector.grids().size()) +
                    " sheets and CSV holds one: choose one with --sheet, or give --output-dir");
            } else if (!collector.grids().empty()) {
                output = renderCsv(collector.grids().front());
            }
        } else {
            // Sheet 2 named "Costs" under the stem "report" becomes "report-2-Costs.csv" if
            // fileNamePart keeps the name. The number keeps sheets of equal name apart.
            for (const SheetGrid &grid : collector.grids())
                files.emplace_back(stem + "-" + std::to_string(grid.info.number) + "-" +
                                       fileNamePart(grid.info.name, "sheet") + ".csv",
                                   renderCsv(grid));
        }
    }
    if (!data.complete && result.errorKind.empty()) result.errorKind = "damaged";
    // The errors are moved only now because the CSV branch may have added one to data.
    result.errors = std::move(data.errors);
    result.warnings = std::move(data.warnings);

    // A listing goes to the main output even when a folder is given.
    const bool toFolder = !settings.outputDir.empty() && !settings.list;
    // CSV files are already in the list and a workbook has been written to its path, so both are
    // left out here.
    if (toFolder && settings.format != Format::Csv && settings.format != Format::Xlsx &&
        !output.empty())
        files.emplace_back(stem + extensionOf(settings.format), std::move(output));
    else if (!toFolder)
        result.mainOutput = std::move(output);
    for (const auto &file : files) {
        std::string error;
        // A failed write does not stop the remaining files, and an error kind noted while reading
        // is kept over "unwritable".
        if (!writeFile(settings.outputDir + "/" + file.first, file.second, &error)) {
            result.errors.push_back(error);
            if (result.errorKind.empty()) result.errorKind = "unwritable";
        }
    }
    // This comes last so that reading, CSV and write errors all count. Warnings alone do not fail
    // a document.
    result.failed = !result.errors.empty();
    return result;
}

}  // namespace zqdump
