// Opening a document, choosing its sheets, pulling their records into a sink
// and writing graphic objects' data out.
#include "reading.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "formats.h"
#include "output_files.h"
#include "text_utils.h"
#include "zqread/convert.h"

namespace zqconvert {

using zqhost::Error;
using zqhost::GraphicObject;
using zqhost::LinkRequest;
using zqhost::RecordView;
using zqhost::RecordKind;

int64_t MemoryBudget::room() const {
    if (cap_ <= 0) return INT64_MAX;
    const int64_t reader = document_ != nullptr ? document_->reading().memoryInUse : 0;
    return std::max<int64_t>(0, cap_ - reader - held_);
}

bool MemoryBudget::allows(int64_t held) const {
    if (cap_ <= 0) return true;
    const int64_t reader = document_ != nullptr ? document_->reading().memoryInUse : 0;
    return reader + held_ + held <= cap_;
}

namespace {

constexpr int kLongestWholeLine = zqhost::Document::Reading::kLongestWholeLine;

std::string quoted(const std::string &name) { return "\"" + name + "\""; }

std::string sheetList(const std::vector<zqhost::SheetInfo> &sheets) {
    std::string out;
    for (const zqhost::SheetInfo &sheet : sheets) {
        if (!out.empty()) out += ", ";
        out += std::to_string(sheet.number) + " " + quoted(sheet.name);
    }
    return out;
}

std::string linkWarning(const zqhost::SheetInfo &sheet, const LinkRequest &link) {
    const std::string where =
        "sheet " + quoted(sheet.name) + ": linked object path " + quoted(link.path) + " ";
    if (link.outcome == LinkRequest::Outcome::Refused) return where + "refused: " + link.reason;
    return where + "cannot be read: " + link.reason;
}

// The extension of a linked file's name (".png"), else ".gfx".
std::string extensionFor(const GraphicObject &object) {
    if (object.data == GraphicObject::Data::Linked && object.link) {
        std::string path = object.link->path;
        std::replace(path.begin(), path.end(), '\\', '/');
        const std::string extension = std::filesystem::path(path).extension().string();
        const std::string kept = fileNamePart(extension.size() > 1 ? extension.substr(1) : "", "");
        if (!kept.empty() && kept.size() <= 8) return "." + kept;
    }
    return ".gfx";
}

// "256 MiB", "6.3 MB", "1000 bytes".
std::string megabytes(int64_t bytes) {
    char text[40];
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        std::snprintf(text, sizeof text, "%lld MiB", static_cast<long long>(bytes >> 20));
    else if (bytes >= 1000000)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    return text;
}

// Each object's data as the pull reads it, a piece at a time: into its file
// (--extract-objects), and, when it is a picture the writer shows, into
// memory within the writer's limit and the memory budget. Nothing else of it
// is held, whatever its size.
class ObjectStreamer : public zqhost::ObjectDataSink {
  public:
    ObjectStreamer(const ReadSettings &settings, DocumentSink *writer)
        : settings_(settings), writer_(writer) {}

    // The document being read, whose budget counts what is held.
    const DocumentData *data = nullptr;
    // The sheet whose records are pulled now, and the number (from 1) the
    // next object of it has.
    const zqhost::SheetInfo *sheet = nullptr;
    int number = 0;
    size_t place = 0;  // the sheet's among those read (DocumentFiles::add)

    bool begin(const GraphicObject &object) override {
        reset();
        if (object.data != GraphicObject::Data::Embedded &&
            object.data != GraphicObject::Data::Linked)
            return false;
        if (!settings_.extractDir.empty()) {
            const std::string path = settings_.extractDir + "/" + settings_.extractStem + "-" +
                                     std::to_string(sheet->number) + "-" +
                                     sheetFilePart(sheet->name) + "-object" +
                                     std::to_string(number) + extensionFor(object);
            file_ = settings_.files->add(path, place);
            file_->ensureOpen();
        }
        limit_ = writer_->pictureLimit();
        // Too large from the start: its first piece still says whether it is
        // a picture, for the writer's note.
        holding_ = limit_ > 0 && keeps(object.dataSize);
        // The size a linked file has, or an embedded stream claims, within
        // the limit and the budget just looked at: room at once, not twice
        // that as it grows.
        if (holding_ && object.dataSize > 0) picture_.reserve(static_cast<size_t>(object.dataSize));
        return file_ != nullptr || limit_ > 0;
    }

    bool piece(const char *bytes, size_t size) override {
        if (file_ != nullptr) file_->write(std::string_view(bytes, size));
        if (first_) {
            first_ = false;
            isPicture_ = writer_->showsPicture(std::string_view(bytes, size));
            if (!isPicture_) holding_ = false;
        }
        if (holding_) {
            if (keeps(static_cast<int64_t>(picture_.size() + size)))
                picture_.append(bytes, size);
            else
                holding_ = false;
            if (!holding_) std::string().swap(picture_);
        }
        return (file_ != nullptr && !file_->failed()) || holding_;
    }

    void end(const GraphicObject &object) override {
        complete_ = object.bytesComplete;
        if (!object.bytesComplete) {
            holding_ = false;
            std::string().swap(picture_);
        }
        if (file_ != nullptr) {
            if (!file_->close())
                error_ = file_->failure();
            else
                extracted_ = file_->path();
        }
    }

    // After the object's record: the file written, a note of what was cut,
    // and the picture handed to the writer for its record() call.
    std::string extracted() const { return extracted_; }
    const std::string &error() const { return error_; }
    bool wrote() const { return file_ != nullptr; }
    std::string *heldPicture() {
        if (!holding_ || !complete_ || picture_.empty()) return nullptr;
        handed_ = static_cast<int64_t>(picture_.size());
        data->budget.hold(handed_);
        return &picture_;
    }
    std::string leftOut() const { return isPicture_ ? leftOut_ : std::string(); }
    // After the record: a picture the writer left (did not take) goes, and
    // so does its share of the budget.
    void releaseUnused(bool left) {
        if (left && handed_ > 0) data->budget.release(handed_);
        reset();
    }

  private:
    // Whether a picture of this size is held: within the writer's limit and
    // the memory budget; else the reason, for the writer's note.
    bool keeps(int64_t size) {
        if (size > limit_) {
            leftOut_ = "its data of " + megabytes(size) + " is more than the " +
                       megabytes(limit_) + " a picture may have here";
            return false;
        }
        if (!data->budget.allows(size)) {
            leftOut_ = "holding its data of " + megabytes(size) +
                       " would pass the memory limit of " + megabytes(data->budget.cap());
            return false;
        }
        return true;
    }
    void reset() {
        file_ = nullptr;
        extracted_.clear();
        error_.clear();
        std::string().swap(picture_);
        leftOut_.clear();
        holding_ = false;
        first_ = true;
        isPicture_ = false;
        complete_ = false;
        limit_ = 0;
        handed_ = 0;
    }

    const ReadSettings &settings_;
    DocumentSink *writer_;
    Output *file_ = nullptr;
    std::string extracted_, error_;
    std::string picture_;
    std::string leftOut_;
    bool holding_ = false, first_ = true, isPicture_ = false, complete_ = false;
    int64_t limit_ = 0;
    int64_t handed_ = 0;  // the picture's bytes counted in the budget
};

DocumentData readOpened(zqhost::Document &document, const ReadSettings &settings,
                        DocumentSink *sink, ObjectStreamer *streamer);

void trackProgress(const zqhost::Document &document, ReadProgress *progress) {
    if (progress != nullptr)
        progress->position.store(document.reading().position, std::memory_order_relaxed);
}

// A stream that failed or ran out of time ends the document there: the
// sheets after it would only say so again.
bool endsDocument(const Error &error) {
    return error.kind == zqhost::ErrorKind::TimedOut || error.kind == zqhost::ErrorKind::Unreadable;
}

// What reading one sheet says besides the sink's calls: the document's
// messages of that sheet, in the order met.
struct SheetOutcome {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> notes;
    std::vector<std::string> unopened;  // a cut-short document's sheet that cannot be opened
    bool endsDocument = false;
    bool outOfMemory = false;
};

// One sheet through the sink, from its open (or the error of it) to its end.
SheetOutcome readSheet(zqhost::Document &document, const zqhost::SheetInfo &info, size_t place,
                       zqhost::Result<std::unique_ptr<zqhost::Sheet>> &opened,
                       const ReadSettings &settings, bool cutShort, ObjectStreamer *streamer,
                       ReadProgress *progress, DocumentSink *sink) {
    SheetOutcome outcome;
    const auto note = [&](const Error &error) {
        outcome.endsDocument = outcome.endsDocument || endsDocument(error);
        outcome.outOfMemory = outcome.outOfMemory || error.kind == zqhost::ErrorKind::OutOfMemory;
    };
    if (!opened) {
        sink->beginSheet(info, zqhost::SheetTitles{});
        sink->error(opened.error());
        sink->endSheet();
        if (cutShort && opened.error().kind == zqhost::ErrorKind::Damaged)
            outcome.unopened.push_back(info.name);
        else
            outcome.errors.push_back(opened.error().message);
        note(opened.error());
        return outcome;
    }
    zqhost::Sheet &sheet = *opened.value();
    sink->beginSheet(info, sheet.titles());
    int objects = 0;
    if (streamer != nullptr) {
        streamer->sheet = &info;
        streamer->number = 1;
        streamer->place = place;
    }
    for (uint32_t pulled = 0; sink->wantsMore(); ++pulled) {
        if ((pulled & 1023) == 0) trackProgress(document, progress);
        const zqhost::PullView pull = sheet.nextView();
        if (pull.atEnd()) break;
        if (pull.isError()) {
            sink->error(pull.error());
            outcome.errors.push_back(pull.error().message);
            note(pull.error());
            continue;
        }
        const RecordView &record = pull.record();
        if (settings.headOnly && record.kind() == RecordKind::Cell) break;
        std::string extracted;
        if (record.kind() == RecordKind::Object) {
            const GraphicObject &object = record.object();
            ++objects;
            if (streamer != nullptr) streamer->number = objects + 1;
            if (object.link && object.link->outcome != LinkRequest::Outcome::Opened)
                outcome.warnings.push_back(linkWarning(info, *object.link));
            const bool wrote = streamer != nullptr && streamer->wrote();
            const std::string where =
                "sheet " + quoted(info.name) + ": object " + std::to_string(objects) + ": ";
            if (wrote) {
                if (!streamer->error().empty()) outcome.errors.push_back(streamer->error());
                extracted = streamer->extracted();
                if (!extracted.empty()) outcome.notes.push_back(extracted);
            }
            if (wrote || (object.bytes && !object.bytesComplete)) {
                if (object.limitedBy == GraphicObject::DataLimit::ObjectBytes)
                    outcome.warnings.push_back(
                        where + "its data of " + std::to_string(object.dataSize) +
                        " bytes is longer than the reader's limit of " +
                        megabytes(document.options().maxObjectBytes) +
                        " for an object's data, which cut it: " +
                        (wrote ? "the file holds the first " : "there are the first ") +
                        megabytes(document.options().maxObjectBytes));
                else if (!object.bytesComplete &&
                         object.limitedBy == GraphicObject::DataLimit::None)
                    outcome.warnings.push_back(where + "its data ends early; " +
                                               (wrote ? "the file holds" : "there is shown") +
                                               " what there is");
            }
            if (streamer == nullptr) {
                sink->record(record, extracted);
                continue;
            }
            sink->picture = streamer->heldPicture();
            sink->pictureLeftOut = streamer->leftOut();
            sink->record(record, extracted);
            // A writer that took the picture lets the budget go itself.
            streamer->releaseUnused(sink->picture != nullptr);
            sink->picture = nullptr;
            sink->pictureLeftOut.clear();
            continue;
        }
        sink->record(record, extracted);
    }
    sink->endSheet();
    return outcome;
}

void take(SheetOutcome &outcome, DocumentData *data, std::vector<std::string> *unopened) {
    for (std::string &error : outcome.errors) data->errors.push_back(std::move(error));
    for (std::string &warning : outcome.warnings) data->warnings.push_back(std::move(warning));
    for (std::string &written : outcome.notes) data->notes.push_back(std::move(written));
    for (std::string &name : outcome.unopened) unopened->push_back(std::move(name));
}

// A sheet read on another context: its own writer, its output apart until
// the sheets before it are written.
struct Segment {
    std::unique_ptr<Output> out;
    std::unique_ptr<DocumentSink> writer;
    DocumentData data;  // the document as the segment's writer sees it
    SheetOutcome outcome;
    bool read = false;
    // Read by the document's first context, which keeps to the memory cap
    // as it would alone: what it met is what a read one after another meets.
    bool first = false;
};

// The chosen sheets in order, from the first one given, one after another.
void readInTurn(zqhost::Document &document, const ReadSettings &settings, bool cutShort,
                ObjectStreamer *streamer, size_t from, DocumentData *data,
                std::vector<std::string> *unopened, DocumentSink *sink) {
    for (size_t position = from; position < data->chosen.size(); ++position) {
        if (!sink->wantsMore()) break;
        const size_t index = data->chosen[position];
        auto opened = document.openSheet(index);
        SheetOutcome outcome = readSheet(document, data->sheets[index], position, opened,
                                         settings, cutShort, streamer, settings.progress, sink);
        take(outcome, data, unopened);
        if (outcome.endsDocument) break;
    }
}

// The chosen sheets on the document's contexts at once, written as they
// would be one after another: the first straight through the sink, each
// later one by a writer of its own into a segment, copied out in order.
// From a sheet that ran out of memory on another context than the first
// (where the memory of the others may be what was missing) the sheets are
// read again one after another, on the first alone. Objects' data streams
// through one streamer: a document whose objects stream is read in turn.
void readSheets(zqhost::Document &document, const ReadSettings &settings, bool cutShort,
                ObjectStreamer *streamer, DocumentData *data, std::vector<std::string> *unopened,
                DocumentSink *sink) {
    const size_t count = data->chosen.size();
    if (document.contexts() < 2 || count < 2 || !sink->splitsSheets() ||
        document.options().objectData != nullptr) {
        readInTurn(document, settings, cutShort, streamer, 0, data, unopened, sink);
        return;
    }
    std::vector<Segment> segments(count);
    document.readSheets(data->chosen, [&](size_t position,
                                          zqhost::Result<std::unique_ptr<zqhost::Sheet>> &opened,
                                          zqhost::Document &context) {
        Segment &segment = segments[position];
        DocumentSink *writer = sink;
        if (position > 0) {
            segment.out = Output::toSpool();
            segment.writer = sink->sheetWriter(segment.out.get(), position);
            segment.data = *data;
            segment.data.budget = MemoryBudget(document.options().maxMemory, &context);
            writer = segment.writer.get();
            writer->document(segment.data);
        }
        if (!writer->wantsMore()) return false;
        segment.first = &context == &document;
        segment.outcome = readSheet(context, data->sheets[data->chosen[position]], position,
                                    opened, settings, cutShort, nullptr,
                                    segment.first ? settings.progress : nullptr, writer);
        segment.read = true;
        return !segment.outcome.endsDocument && (segment.first || !segment.outcome.outOfMemory);
    });
    for (size_t position = 0; position < count; ++position) {
        Segment &segment = segments[position];
        if (!segment.read || (segment.outcome.outOfMemory && !segment.first) ||
            !sink->wantsMore()) {
            document.closeContexts();
            segments.clear();  // their writers go before their files do
            if (settings.files != nullptr) settings.files->discardFrom(position);
            readInTurn(document, settings, cutShort, streamer, position, data, unopened, sink);
            return;
        }
        if (position > 0) {
            segment.writer->endDocument();
            sink->takeSheet(*segment.writer, segment.out.get());
        }
        take(segment.outcome, data, unopened);
        if (segment.outcome.endsDocument) return;
    }
}


std::string sheetCount(size_t count) {
    return std::to_string(count) + (count == 1 ? " sheet" : " sheets");
}

std::string bytesCount(int64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// One message for a scan that stopped early, with what follows from it: a
// last line cut off, sheets found that cannot be opened.
std::string cutShortMessage(const DocumentData &data, const std::vector<std::string> &unopened) {
    std::string message = "the document is damaged or cut short";
    if (data.truncatedBytes > 0)
        message += " (it ends inside a line: its last " + bytesCount(data.truncatedBytes) +
                   " were not read)";
    if (unopened.empty()) return message + ": only " + sheetCount(data.sheets.size()) + " could be read";
    std::string names;
    for (const std::string &name : unopened) names += (names.empty() ? "" : ", ") + quoted(name);
    message += ": only " + sheetCount(data.sheets.size()) + " could be found, and ";
    if (unopened.size() == data.sheets.size())
        message += data.sheets.size() == 1 ? "it cannot" : "none of them can";
    else
        message += std::to_string(unopened.size()) + " of them cannot";
    return message + " be opened (" + names + ")";
}


}  // namespace

std::optional<size_t> chooseSheet(const zqhost::Document &document, const std::string &wanted,
                                  std::vector<std::string> *warnings) {
    const std::vector<zqhost::SheetInfo> &sheets = document.sheets();
    const std::optional<size_t> found = document.findSheet(wanted);
    if (found) {
        const bool byName = sheets[*found].name == wanted;
        for (size_t i = 0; byName && i < sheets.size(); ++i)
            if (i != *found && std::to_string(sheets[i].number) == wanted)
                warnings->push_back("--sheet " + quoted(wanted) + " is the name of sheet " +
                                    std::to_string(sheets[*found].number) +
                                    " and the number of sheet " + quoted(sheets[i].name) +
                                    ": the sheet of that name is read");
        return found;
    }
    const std::vector<size_t> matches = document.sheetsNamed(wanted);
    if (matches.empty()) return std::nullopt;
    if (matches.size() > 1) {
        std::vector<zqhost::SheetInfo> named;
        for (size_t i : matches) named.push_back(sheets[i]);
        warnings->push_back("--sheet " + quoted(wanted) + " matches " + sheetList(named) +
                            " when letter case is ignored: sheet " +
                            std::to_string(sheets[matches[0]].number) + " is read");
    }
    return matches[0];
}

DocumentData readDocument(const zqhost::Reader &reader, const std::string &sourcePath,
                          const std::string *bytes, const ReadSettings &settings,
                          DocumentSink *sink) {
    // Objects' data goes to its files and to the writer's pictures as it is
    // read; nothing else of it is held.
    ObjectStreamer streamer(settings, sink);
    zqhost::DocumentOptions options = settings.options;
    const bool streams = !settings.extractDir.empty() || sink->pictureLimit() > 0;
    options.readObjectData = options.readObjectData && streams;
    if (options.readObjectData) options.objectData = &streamer;
    auto opened = settings.descriptor >= 0
                      ? reader.openDescriptor(settings.descriptor, sourcePath, options)
                  : bytes != nullptr ? reader.openBytes(*bytes, sourcePath, options)
                                     : reader.open(sourcePath, options);
    if (opened) return readOpened(*opened.value(), settings, sink, &streamer);
    DocumentData data;
    data.name = sourcePath;
    data.openError = opened.error();
    data.errors.push_back(opened.error().message);
    if (settings.describe && bytes != nullptr) {
        data.signature = zqhost::sniff(*bytes);
        data.size = static_cast<int64_t>(bytes->size());
    } else if (settings.describe && settings.descriptor < 0) {
        if (auto sniffed = zqhost::sniffFile(sourcePath)) data.signature = sniffed.value();
        std::error_code error;
        const auto size = std::filesystem::file_size(sourcePath, error);
        if (!error) data.size = static_cast<int64_t>(size);
    }
    sink->document(data);
    sink->endDocument();
    return data;
}

DocumentData readOpenDocument(zqhost::Document &document, const ReadSettings &settings,
                              DocumentSink *sink) {
    return readOpened(document, settings, sink, nullptr);
}

namespace {

DocumentData readOpened(zqhost::Document &document, const ReadSettings &settings,
                        DocumentSink *sink, ObjectStreamer *streamer) {
    DocumentData data;
    if (streamer != nullptr) streamer->data = &data;
    data.name = document.name();
    data.sheets = document.sheets();
    data.complete = document.complete();
    data.budget = MemoryBudget(document.options().maxMemory, &document);
    data.longLines = document.reading().longLines;
    data.truncatedBytes = document.truncatedBytes();
    if (settings.describe) {
        data.signature = document.signature();
        data.size = document.reading().size;
    }
    if (settings.progress != nullptr)
        settings.progress->size.store(document.reading().size, std::memory_order_relaxed);
    // A scan that stopped early is one fault, said once, with the sheets it
    // leaves that cannot be opened folded in at the end.
    std::optional<size_t> cutShort;
    std::vector<std::string> unopened;
    if (!data.complete) {
        cutShort = data.errors.size();
        data.errors.push_back(cutShortMessage(data, unopened));
    } else if (data.truncatedBytes > 0) {
        data.warnings.push_back("the document ends inside a line, as if cut short: its last " +
                                bytesCount(data.truncatedBytes) +
                                " (a line without its line end) were not read");
    }

    std::vector<Error> missing;
    if (settings.sheets.empty()) {
        for (size_t i = 0; i < data.sheets.size(); ++i) data.chosen.push_back(i);
    }
    for (const std::string &wanted : settings.sheets) {
        const std::optional<size_t> index = chooseSheet(document, wanted, &data.warnings);
        if (!index) {
            missing.push_back(Error{zqhost::ErrorKind::NoSuchSheet,
                                    "there is no sheet named or numbered " + quoted(wanted) +
                                        " (its sheets: " + sheetList(data.sheets) + ")"});
            data.errors.push_back(missing.back().message);
        } else if (std::find(data.chosen.begin(), data.chosen.end(), *index) == data.chosen.end()) {
            data.chosen.push_back(*index);
        }
    }
    if (settings.oneSheet && !settings.listOnly && data.chosen.size() > 1) {
        data.usageError = true;
        data.errors.push_back("it has " + std::to_string(data.chosen.size()) +
                              " sheets and CSV holds one: choose one with --sheet, or give "
                              "--output-dir");
        sink->document(data);
        sink->endDocument();
        return data;
    }
    sink->document(data);
    for (const Error &error : missing) sink->error(error);
    if (settings.listOnly) {
        sink->endDocument();
        return data;
    }

    readSheets(document, settings, cutShort.has_value(), streamer, &data, &unopened, sink);
    trackProgress(document, settings.progress);
    if (cutShort) data.errors[*cutShort] = cutShortMessage(data, unopened);
    sink->endDocument();
    data.longLines = document.reading().longLines;
    if (data.longLines > 0)
        data.warnings.push_back(
            std::to_string(data.longLines) + (data.longLines == 1 ? " line is" : " lines are") +
            " longer than the reader's line limit of " + std::to_string(kLongestWholeLine) +
            " characters: the reader cut " + (data.longLines == 1 ? "it" : "them") +
            " there, and what followed is lost");
    return data;
}

}  // namespace

std::string rangeList(const std::vector<std::pair<int32_t, int32_t>> &ranges, bool columns) {
    std::string out;
    for (const auto &range : ranges) {
        if (!out.empty()) out += ", ";
        const auto name = [&](int32_t n) {
            return columns ? zqhost::columnName(n) : std::to_string(n);
        };
        out += name(range.first);
        if (range.second != range.first) out += "-" + name(range.second);
    }
    return out;
}

}  // namespace zqconvert
