// Inputs, stems and the run of one document: read it into its format's
// writer, which writes to the main output or into the output folder as the
// records come.
#include "zqread/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "output_files.h"
#include "text_utils.h"
#include "xlsx_format.h"

namespace zqconvert {

namespace fs = std::filesystem;

namespace {

// The extension is compared in lower case, so "A.ZQS" is taken as well. A file named just ".zqs"
// is not: std::filesystem sees a leading dot as part of the stem, not as an extension.
bool isDocumentName(const fs::path &path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".zqs";
}

// Adds at least one input whatever happens: the folder's documents, or the folder itself with an
// error text, which convertDocument turns into a failed result. A folder given by the user thus
// can't vanish from the batch unnoticed.
void addFolder(const std::string &folder, bool recursive, std::vector<Input> *inputs) {
    std::vector<std::string> found;
    std::error_code error;
    const auto options = fs::directory_options::skip_permission_denied;
    auto take = [&](const fs::directory_entry &entry) {
        // With an error code, an entry whose status can't be read is passed over instead of
        // throwing out of the walk.
        std::error_code ignored;
        if (entry.is_regular_file(ignored) && isDocumentName(entry.path()))
            found.push_back(entry.path().string());
    };
    if (recursive) {
        for (fs::recursive_directory_iterator it(folder, options, error), end; !error && it != end;
             it.increment(error))
            take(*it);
    } else {
        for (fs::directory_iterator it(folder, options, error), end; !error && it != end;
             it.increment(error))
            take(*it);
    }
    // An error part way through also drops the documents found before it, so the folder counts as
    // one failed input rather than being read in part.
    if (error) {
        inputs->push_back({folder, "the folder cannot be read: " + error.message()});
        return;
    }
    if (found.empty()) {
        inputs->push_back({folder, "the folder holds no documents (*.zqs)"});
        return;
    }
    // Directory iteration has no set order. Sorting fixes the batch order, and with it which of
    // two equal names uniqueStems numbers.
    std::sort(found.begin(), found.end());
    for (std::string &path : found) inputs->push_back({std::move(path), ""});
}

void addArgument(const std::string &argument, bool recursive, std::vector<Input> *inputs) {
    std::error_code error;
    // "-" stands for standard input and is never looked up on disk. A path that does not exist is
    // no directory either, so it goes on as a plain input.
    if (argument != "-" && fs::is_directory(argument, error))
        addFolder(argument, recursive, inputs);
    else
        inputs->push_back({argument, ""});
}

// The carriage return is among the trimmed characters, so lists with CRLF line ends work. Blanks
// inside a name are kept.
std::string trimmed(const std::string &line) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

// Each line is treated like a command line argument, so a list may also name folders. An empty
// folder, as for a list from standard input, leaves relative paths relative to the working
// directory.
void addList(std::istream &in, const fs::path &folder, bool recursive, std::vector<Input> *inputs) {
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        // Tested after trimming, so an indented "#" starts a comment too. A document whose name
        // begins with "#" can be listed as "./#name".
        if (line.empty() || line[0] == '#') continue;
        // Paths are taken relative to the list, not to the working directory: "a.zqs" in
        // "lists/today.txt" becomes "lists/a.zqs". "-" is left out, or it would turn into the file
        // "lists/-".
        if (line != "-" && fs::path(line).is_relative() && !folder.empty())
            line = (folder / line).string();
        addArgument(line, recursive, inputs);
    }
}

// Takes the records and drops them: --extract-objects alone writes only the
// objects' files.
class NoOutput : public DocumentSink {
  public:
    void record(const zqhost::RecordView &, const std::string &) override {}
};

// Passes everything on to the format's sink, counting sheets and cell
// records and keeping the kind of the first error on the way.
class Tally : public DocumentSink {
  public:
    // Neither pointer is owned. The result may be null only until sheetWriter sets it, since the
    // counting methods use it without a test.
    Tally(DocumentSink *sink, DocumentResult *result) : sink_(sink), result_(result) {}
    void document(const DocumentData &data) override {
        // Noted before the sink hears of it, so the reason the document did not open comes first
        // and later errors can't replace its kind.
        if (data.openError) note(*data.openError);
        sink_->document(data);
    }
    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) override {
        ++result_->sheets;
        sink_->beginSheet(info, titles);
    }
    void record(const zqhost::RecordView &record, const std::string &extracted) override {
        if (record.kind() == zqhost::RecordKind::Cell) {
            ++result_->cells;
            sink_->record(record, extracted);
            return;
        }
        // An object's picture goes on to the writer, and back if not taken.
        if (record.kind() == zqhost::RecordKind::Object) ++result_->objects;
        // The picture is lent to the sink for this one call. Afterwards whatever is left comes
        // back and the sink's pointer is cleared, so no later record finds an old picture there.
        sink_->picture = picture;
        sink_->pictureLeftOut = pictureLeftOut;
        sink_->record(record, extracted);
        picture = sink_->picture;  // null when the writer took it
        sink_->picture = nullptr;
    }
    int64_t pictureLimit() const override { return sink_->pictureLimit(); }
    bool showsPicture(std::string_view head) const override { return sink_->showsPicture(head); }
    void error(const zqhost::Error &error) override {
        note(error);
        sink_->error(error);
    }
    void endSheet() override { sink_->endSheet(); }
    void endDocument() override { sink_->endDocument(); }
    bool wantsMore() const override { return sink_->wantsMore(); }

    // A sheet apart is counted apart, and its counts added in sheet order.
    bool splitsSheets() const override { return sink_->splitsSheets(); }
    // The new tally starts without a result because its own_ exists only once it has been built.
    // owned_ keeps the inner writer alive, as sink_ is a plain pointer. Counting into own_ keeps
    // sheets read at the same time from sharing a counter.
    std::unique_ptr<DocumentSink> sheetWriter(Output *out, size_t place) override {
        std::unique_ptr<DocumentSink> inner = sink_->sheetWriter(out, place);
        if (!inner) return nullptr;
        auto tally = std::make_unique<Tally>(inner.get(), nullptr);
        tally->result_ = &tally->own_;
        tally->owned_ = std::move(inner);
        return tally;
    }
    // The cast is unchecked, so writer must come from this class's sheetWriter. The inner sink
    // gets back its own writer, not the tally around it. The first call that brings an error kind
    // settles it for the document.
    void takeSheet(DocumentSink &writer, Output *out) override {
        auto &apart = static_cast<Tally &>(writer);  // one of sheetWriter's
        result_->sheets += apart.own_.sheets;
        result_->cells += apart.own_.cells;
        if (result_->errorKind.empty()) result_->errorKind = apart.own_.errorKind;
        sink_->takeSheet(*apart.sink_, out);
    }

  private:
    // The first kind stays: a "damaged" noted early is not replaced by whatever follows from it.
    void note(const zqhost::Error &error) {
        if (result_->errorKind.empty()) result_->errorKind = zqhost::errorKindName(error.kind);
    }
    DocumentSink *sink_;
    DocumentResult *result_;
    std::unique_ptr<DocumentSink> owned_;  // a sheet apart's writer
    DocumentResult own_;                   // and its counts
};

}  // namespace

// The order of the result is the batch order: arguments first, then the lists in the order given.
// A document named twice stays in twice, and uniqueStems gives the second a name of its own.
std::vector<Input> gatherInputs(const std::vector<std::string> &arguments,
                                const std::vector<std::string> &listFiles, bool recursive) {
    std::vector<Input> inputs;
    for (const std::string &argument : arguments) addArgument(argument, recursive, &inputs);
    for (const std::string &listFile : listFiles) {
        if (listFile == "-") {
            addList(std::cin, fs::path(), recursive, &inputs);
            continue;
        }
        std::ifstream in(listFile);
        if (!in) {
            // An unreadable list becomes a failed input of its own, so the other inputs are still
            // read and the failure is counted and reported with theirs.
            inputs.push_back(
                {listFile, std::string("the list file cannot be read: ") + std::strerror(errno)});
            continue;
        }
        addList(in, fs::path(listFile).parent_path(), recursive, &inputs);
    }
    return inputs;
}

// Gives one stem for each input, at the same index, which runBatch relies on. "a/x.zqs", "b/x.zqs"
// and "c/x.zqs" get "x", "x-2" and "x-3".
std::vector<std::string> uniqueStems(const std::vector<Input> &inputs) {
    std::vector<std::string> stems;
    std::set<std::string> used;
    for (const Input &input : inputs) {
        const std::string base =
            input.path == "-" ? "stdin"
                              : fileNamePart(fs::path(input.path).stem().string(), "document");
        std::string stem = base;
        // Each candidate is checked against the stems already given, not just counted: after
        // inputs "x" and "x-2", another "x" finds "x-2" used and becomes "x-3".
        for (int n = 2; used.count(stem) != 0; ++n) stem = base + "-" + std::to_string(n);
        used.insert(stem);
        stems.push_back(stem);
    }
    return stems;
}

// The result can be shorter than inputs, since standard input and paths without an identity are
// left out. Its indexes therefore don't match those of inputs.
std::vector<FileIdentity> inputIdentities(const std::vector<Input> &inputs) {
    std::vector<FileIdentity> identities;
    for (const Input &input : inputs) {
        FileIdentity identity;
        if (input.path != "-" && identityOf(input.path, &identity)) identities.push_back(identity);
    }
    return identities;
}

// Looks at the sources in order: bytes in memory, a descriptor for standard input, its text, then
// the path. A size that can't be told is 0, which adds nothing to the progress total and leaves
// defaultTimeout at its minimum.
int64_t inputSize(const Input &input, const std::string *standardInput) {
    struct stat status;
    if (input.bytes != nullptr) return static_cast<int64_t>(input.bytes->size());
    if (input.path == "-" && input.descriptor >= 0)
        return ::fstat(input.descriptor, &status) == 0 ? status.st_size : 0;
    if (input.path == "-")
        return standardInput != nullptr ? static_cast<int64_t>(standardInput->size()) : 0;
    // Only a regular file's size says how much there is to read; for a pipe or device st_size does
    // not.
    if (::stat(input.path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return status.st_size;
    return 0;
}

// Copies standard input into a spool and returns the spool's descriptor, or -1 with the reason in
// *error.
int spoolStandardInput(int from, std::string *error, int64_t limit) {
    std::unique_ptr<Output> spool = Output::toSpool();
    std::vector<char> piece(Output::kBufferSize);
    int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(from, piece.data(), piece.size());
        // A signal came before any data was read, so nothing is lost by reading again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot be read: ") + std::strerror(errno);
            return -1;
        }
        if (n == 0) break;
        total += n;
        // Tested before the piece is written. With a limit of 100, an input of 100 bytes passes
        // and one of 101 fails.
        if (total > limit) {
            *error = "it holds more than " + std::to_string(limit) +
                     " bytes, the most a document can have; the rest was not read";
            return -1;
        }
        spool->write(std::string_view(piece.data(), static_cast<size_t>(n)));
        if (spool->failed()) break;
    }
    if (!spool->flush()) {
        *error = "it cannot be kept for reading: " + spool->failure();
        return -1;
    }
    const int descriptor = spool->release();
    if (descriptor < 0) *error = "it cannot be kept for reading";
    return descriptor;
}

// Ten seconds plus two for each MiB: 5 MiB gives 20 seconds, and an unknown size of 0 gives 10.
double defaultTimeout(int64_t bytes) { return 10.0 + 2.0 * static_cast<double>(bytes) / (1 << 20); }

// Converts and finishes one document by itself, with no names shared with others. runBatch calls
// the two halves separately, so that it can finish documents in batch order whichever was read
// first.
DocumentResult runDocument(const zqhost::Reader &reader, const Input &input,
                           const std::string &stem, const RunSettings &settings,
                           const std::string *standardInput, Output *mainOutput,
                           ReadProgress *progress) {
    DocumentFiles files(&settings.inputs);
    DocumentResult result =
        convertDocument(reader, input, stem, settings, standardInput, mainOutput, progress, &files);
    finishDocument(&result, &files, nullptr);
    return result;
}

// Puts the document's files in place if it succeeded and drops them if not. A failed commit turns
// a good result into a failed one, so result->failed is final only after this call.
void finishDocument(DocumentResult *result, DocumentFiles *files, OutputNames *names) {
    const size_t made = files->made().size();
    bool saidWhy = false;  // a file's own error says the document's files are gone
    if (!result->failed) {
        // The count before the commit shows whether the commit gave a reason itself. If it did
        // not, a general one is added, so a failed document has an error to show.
        const size_t before = result->errors.size();
        const bool placed = files->commit(names, result->name, &result->errors);
        result->files = files->placed();
        if (placed) return;
        result->failed = true;
        if (result->errorKind.empty()) result->errorKind = "unwritable";
        // With a single file, the commit's own error already tells its fate. With several, the
        // closing sentence about the rest is still needed.
        saidWhy = made == 1 && result->errors.size() > before;
        if (result->errors.size() == before) result->errors.push_back("its files cannot be written");
    }
    // Reached when the conversion or the commit failed. The written list is emptied because
    // runBatch prints it for --extract-objects, and it would name files that are gone.
    files->discard();
    result->written.clear();
    // If the commit placed some files before it failed, saying that none is written would be
    // untrue.
    if (made == 0 || saidWhy || result->files > 0) return;
    result->errors.push_back(made == 1 ? "as it failed, its file is not written"
                                       : "as it failed, none of its " + std::to_string(made) +
                                             " files is written");
}

// Reads and writes the document but leaves its files uncommitted: the caller must pass the same
// files to finishDocument. Exceptions are not caught here; runBatch turns them into failed
// results.
DocumentResult convertDocument(const zqhost::Reader &reader, const Input &input,
                               const std::string &stem, const RunSettings &settings,
                               const std::string *standardInput, Output *mainOutput,
                               ReadProgress *progress, DocumentFiles *files) {
    const auto start = std::chrono::steady_clock::now();
    DocumentResult result;
    const std::string *bytes = input.bytes != nullptr ? input.bytes
                               : input.path == "-"    ? standardInput
                                                      : nullptr;
    result.name = input.bytes == nullptr && input.path == "-" ? "standard input" : input.path;
    result.path = input.path;
    if (!input.error.empty()) {
        result.failed = true;
        result.errors.push_back(input.error);
        result.errorKind = "unreadable";
        return result;
    }
    ReadSettings read;
    read.listOnly = settings.list;
    read.describe = settings.info;
    read.headOnly = settings.info && !settings.readSheets;
    read.sheets = settings.sheets;
    read.extractDir = settings.extractDir;
    read.extractStem = stem;
    read.files = files;
    if (input.path == "-" && input.bytes == nullptr) read.descriptor = input.descriptor;
    read.options.maxMemory = settings.maxMemory;
    read.options.timeoutSeconds = settings.timeoutSeconds;
    result.inputBytes = inputSize(input, bytes);
    // A negative setting asks for a limit by size, so 5 MiB gets 20 seconds. Zero stays zero and
    // sets no deadline below.
    if (settings.timeoutSeconds < 0) read.options.timeoutSeconds = defaultTimeout(result.inputBytes);
    // One budget for the document, whatever the writer does: a workbook's
    // two reads share it.
    if (read.options.timeoutSeconds > 0)
        read.options.deadline = std::chrono::steady_clock::now() +
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(read.options.timeoutSeconds));
    read.options.linkedRoot = settings.linkedRoot;
    // The formats that write stored values; the others show texts alone.
    read.options.storedValues =
        settings.format == Format::Jsonl || settings.format == Format::Xlsx ||
        (settings.format == Format::Csv && settings.csvValues == CsvValues::Typed);
    read.progress = progress;
    // Lists and info go to the main output even when an output folder is set.
    const bool toFolder = !settings.outputDir.empty() && !settings.list && !settings.info;
    read.oneSheet = settings.format == Format::Csv && !toFolder && !settings.onlyExtract;

    WriterSettings writing;
    // Copies just the WriterLimits part, so a limit added to that struct is carried over without a
    // line here.
    static_cast<WriterLimits &>(writing) = settings;
    writing.format = settings.format;
    writing.csvValues = settings.csvValues;
    writing.listOnly = settings.list;
    writing.info = settings.info;
    writing.readSheets = settings.readSheets;

    // Stays null unless the document gets a single file of its own in the folder. The code after
    // the read compares it with destination.main to avoid counting or reporting that file twice.
    Output *file = nullptr;
    std::string unused;  // what goes to a main output the caller did not give
    std::unique_ptr<Output> nowhere;
    Destination destination;
    destination.stem = stem;
    destination.files = files;
    if (settings.onlyExtract) {
    } else if (toFolder && settings.format == Format::Csv) {
        // The CSV writer gets the folder instead of one output, so destination.main stays null
        // here, as it does for --extract-objects. Later uses of it must test for that.
        destination.folder = settings.outputDir;
    } else if (toFolder) {
        file = files->add(settings.outputDir + "/" + stem + extensionOf(settings.format));
        destination.main = file;
    } else if (mainOutput != nullptr) {
        destination.main = mainOutput;
    } else {
        nowhere = Output::toText(&unused);
        destination.main = nowhere.get();
    }
    std::unique_ptr<DocumentSink> writer;
#ifdef ZQCONVERT_HAVE_XLSX
    // A workbook is written a row at a time once a first read has found the
    // cells that come out of row order.
    XlsxLateCells late;
    if (settings.format == Format::Xlsx && !settings.list && !settings.onlyExtract) {
        // Both reads take their settings from read, so a setting that changes which cells are seen
        // has to be made before this line.
        late = findLateCells(reader, result.name, bytes, read, input.document);
        writer = makeXlsxWriter(destination.main, &late);
    }
#endif
    if (!writer)
        writer =
            settings.onlyExtract ? std::make_unique<NoOutput>() : makeWriter(writing, destination);
    // Documents can share the main output, so this one's part is a difference: 1000 bytes before
    // and 1400 after make 400.
    const int64_t mainBefore = destination.main != nullptr ? destination.main->bytesWritten() : 0;
    // A writer that writes sheets apart reads them on several contexts at
    // once, when there are threads to spare and more than one sheet to read.
    if (settings.sheetThreads > 1 && writer->splitsSheets() && !settings.list &&
        settings.sheets.size() != 1)
        read.options.contexts = settings.sheetThreads;
    Tally tally(writer.get(), &result);
    // A document kept open: its sheets are read anew, with the whole of its
    // time budget from now. data is made where it stays (the writer keeps
    // what the reading handed it until it is let go, below).
    if (input.document != nullptr)
        input.document->restartClock(input.document->options().timeoutSeconds);
    DocumentData data = input.document != nullptr
                            ? readOpenDocument(*input.document, read, &tally)
                            : readDocument(reader, result.name, bytes, read, &tally);

    // An incomplete read for which the tally noted no kind still needs one.
    if (!data.complete && result.errorKind.empty()) result.errorKind = "damaged";
    result.usageError = data.usageError;
    result.truncatedBytes = data.truncatedBytes;
    result.truncated = data.truncatedBytes > 0;
    result.errors = std::move(data.errors);
    result.warnings = std::move(data.warnings);
    result.written = std::move(data.notes);
    for (std::string &error : writer->errors) result.errors.push_back(std::move(error));
    for (std::string &warning : writer->warnings) result.warnings.push_back(std::move(warning));
    // Errors past this point come from the outputs, which is how "unwritable" is told from errors
    // in the reading.
    const size_t beforeOutputs = result.errors.size();
    // The writer's errors have been taken above. It goes before the outputs are counted and
    // closed, so it can't write to them afterwards.
    writer.reset();
    // What it wrote: its files (a file in the folder, sheet files, objects'
    // files) and what it gave the main output.
    result.outputBytes = files->bytes();
    if (destination.main != nullptr && destination.main != file)
        result.outputBytes += destination.main->bytesWritten() - mainBefore;
    // Closed here rather than at the commit, so a failure still counts in this document's result
    // and its files are then discarded.
    if (file && !file->close()) result.errors.push_back(file->failure());
    // The document's bytes leave now, so a failing output fails this document
    // (the document's own file has said its failure as it closed).
    if (destination.main != nullptr && destination.main != file &&
        !destination.main->flush())
        result.errors.push_back(destination.main->failure());
    // A kind noted during the read wins: a damaged document that also meets a full disk stays
    // "damaged".
    if (result.errors.size() > beforeOutputs && result.errorKind.empty())
        result.errorKind = "unwritable";
    if (settings.strict && !result.warnings.empty()) {
        // Said as errors: the document fails for them.
        for (std::string &warning : result.warnings)
            result.errors.push_back(std::move(warning) + " (--strict)");
        result.warnings.clear();
        if (result.errorKind.empty()) result.errorKind = "damaged";
    }
    // Decided last, after output failures and strict warnings have joined the errors. What has
    // already gone to the main output stays there; only the document's files are withdrawn by
    // finishDocument.
    result.failed = !result.errors.empty();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace zqconvert
