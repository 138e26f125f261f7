// Reading one document through the host API. The records of each chosen
// sheet go to a sink (one writer per output format) as they are pulled, so
// no sheet is ever held as a list of records.
#ifndef ZQCONVERT_READING_H
#define ZQCONVERT_READING_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zqread/convert.h"
#include "zqread/host.h"

namespace zqconvert {

class DocumentFiles;

// What the tool may hold for a document beside the reader's own blocks:
// with a cap, both together stay under it.
class MemoryBudget {
  public:
    MemoryBudget() = default;
    MemoryBudget(int64_t cap, const zqhost::Document *document) : cap_(cap), document_(document) {}
    // Whether the tool may hold held bytes now, beside what is held (hold);
    // a writer that is refused stops holding (ends its look-ahead, leaves
    // rows out with a note).
    bool allows(int64_t held) const;
    // What may still be held (INT64_MAX without a cap).
    int64_t room() const;
    int64_t cap() const { return cap_; }
    // What is held for the writer beyond its own count: pictures' data (a
    // workbook's until its end, a page's until its sheet's end), the
    // workbook library's worksheets.
    void hold(int64_t bytes) const { held_ += bytes; }
    void release(int64_t bytes) const { held_ -= bytes; }

  private:
    int64_t cap_ = 0;  // 0: no cap beyond the writers' own bounds
    const zqhost::Document *document_ = nullptr;
    mutable int64_t held_ = 0;
};

struct ReadSettings {
    bool listOnly = false;
    std::vector<std::string> sheets;  // names or numbers; empty: every sheet
    bool oneSheet = false;            // the output holds one sheet: more is a usage error
    std::string extractDir;           // empty: objects are not written out
    std::string extractStem;          // the document's part of those file names
    DocumentFiles *files = nullptr;   // where those files are made
    int descriptor = -1;              // for "-": standard input's spool
    zqhost::DocumentOptions options;
    ReadProgress *progress = nullptr;
    // Each sheet only up to its first cell: the header, the extents, the
    // hidden ranges and the objects, without reading a cell line beyond one.
    bool headOnly = false;
    // Fill DocumentData's signature and size (also when the open fails).
    bool describe = false;
};

struct DocumentData {
    std::string name;  // as the user gave it
    std::optional<zqhost::Error> openError;
    bool complete = true;
    std::vector<zqhost::SheetInfo> sheets;
    std::vector<size_t> chosen;  // indexes into sheets, in the order they are read
    // Lines longer than the reader's line buffer, whose ends it dropped (as
    // far as the document has been read: after the open, the whole scan).
    int64_t longLines = 0;
    // The bytes after the last line end, which the reader does not take: the
    // document was cut inside a line (zqhost::Document::truncatedBytes).
    int64_t truncatedBytes = 0;
    MemoryBudget budget;
    std::vector<std::string> errors;    // sentences saying what went wrong
    std::vector<std::string> warnings;  // refused links and the like
    std::vector<std::string> notes;     // what was written (extracted objects)
    bool usageError = false;
    // With ReadSettings::describe: the first line as sniff judges it, and the
    // document's size in bytes (-1 when it cannot be known).
    zqhost::Sniff signature;
    int64_t size = -1;
};

// A writer of one output format. The calls come in this order: document;
// then for each chosen sheet beginSheet, its records and errors, endSheet;
// then endDocument. Errors outside a sheet belong to the document.
class DocumentSink {
  public:
    virtual ~DocumentSink() = default;
    // After the open, before any sheet (also when the open failed).
    virtual void document(const DocumentData &) {}
    virtual void beginSheet(const zqhost::SheetInfo &, const zqhost::SheetTitles &) {}
    // extracted: the file the object's data was written to, else empty.
    // The record is a view (zqhost::RecordView): it, and the texts it points
    // to, are valid during the call only.
    virtual void record(const zqhost::RecordView &, const std::string &extracted) = 0;
    virtual void error(const zqhost::Error &) {}
    virtual void endSheet() {}
    virtual void endDocument() {}
    // False once the writer cannot go on (its output failed): reading stops.
    virtual bool wantsMore() const { return true; }

    // A writer that shows objects' pictures: the most bytes one may have (0:
    // it shows none), and whether data that begins so is a picture it shows.
    virtual int64_t pictureLimit() const { return 0; }
    virtual bool showsPicture(std::string_view) const { return false; }
    // During record() of an object whose data is such a picture, read whole
    // within that limit and the memory budget (which counts it): its bytes,
    // for the writer to move away (and to release from the budget when it
    // lets them go; a writer that moves them sets picture to null). Else
    // null, and pictureLeftOut says why, when the data was such a picture
    // ("its data of 6.2 MB is more than ...").
    std::string *picture = nullptr;
    std::string pictureLeftOut;
    // Sheets read on other threads (zqhost::Document::readSheets). A writer
    // that can write a sheet apart says so, and makes for the sheet at
    // place (from 0) among the chosen ones a writer of its own that writes
    // into out what this one would write for that sheet there: it is given
    // document() (and writes nothing for it), the sheet, and endDocument().
    // takeSheet then takes such a writer's sheet in, in sheet order: its
    // output, and what it has to say.
    virtual bool splitsSheets() const { return false; }
    virtual std::unique_ptr<DocumentSink> sheetWriter(Output *, size_t) { return nullptr; }
    virtual void takeSheet(DocumentSink &writer, Output *) { takeMessages(writer); }
    void takeMessages(DocumentSink &writer) {
        for (std::string &error : writer.errors) errors.push_back(std::move(error));
        for (std::string &warning : writer.warnings) warnings.push_back(std::move(warning));
        writer.errors.clear();
        writer.warnings.clear();
    }

    // What the writer has to say about the document (left-out cells, a
    // failed output), taken by the caller with the document's own.
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// sourcePath "-" with bytes reads those bytes (standard input).
DocumentData readDocument(const zqhost::Reader &reader, const std::string &sourcePath,
                          const std::string *bytes, const ReadSettings &settings,
                          DocumentSink *sink);
// The same for a document already open (with no sheet open); its open
// options stand, settings.options is not used.
DocumentData readOpenDocument(zqhost::Document &document, const ReadSettings &settings,
                              DocumentSink *sink);

// "3", "3-7", "C-E"; ranges joined by ", ".
std::string rangeList(const std::vector<std::pair<int32_t, int32_t>> &ranges, bool columns);

// The sheet a --sheet value means: the exact name, else the number, else
// the name with letter case ignored. Where another sheet could be meant too,
// a warning says which one was taken.
std::optional<size_t> chooseSheet(const zqhost::Document &document, const std::string &wanted,
                                  std::vector<std::string> *warnings);

}  // namespace zqconvert

#endif
