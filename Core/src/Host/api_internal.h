// What lies behind the public Document and Sheet: the services lent to the
// module and the state of an open sheet. Not installed; the host layer's own
// tests reach the environment and the callback through detail::Access.
#ifndef ZQHOST_API_INTERNAL_H
#define ZQHOST_API_INTERNAL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Host/environment.h"
#include "Host/file_stream.h"
#include "Host/linked_files.h"
#include "Host/memory_stream.h"
#include "Host/sheet_callback.h"
#include "Host/view_titles.h"
#include "zqread/host.h"

namespace zqhost {

struct __attribute__((visibility("hidden"))) Document::Impl {
    std::shared_ptr<const SSReaderInterface> table;
    std::string name;
    DocumentOptions options;
    Environment environment;
    std::unique_ptr<FileStream> file;
    std::unique_ptr<MemoryStream> memory;
    HostStream *stream = nullptr;
    std::unique_ptr<LinkedFiles> links;
    DocumentContext *context = nullptr;
    DocumentInfo info{};
    std::vector<SheetInfo> sheets;
    bool complete = true;
    int64_t truncatedBytes = 0;
    Sheet::Impl *openSheet = nullptr;
    // Set once the stream has failed or run out of time: the document ends
    // there, and every later open or pull reports it.
    std::optional<Error> failure;
    // The time budget's end, the same for every context of the document.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The other contexts of the document (DocumentOptions::contexts), each
    // opened and read on a thread of its own, and the cap they share.
    struct Context;
    std::vector<std::unique_ptr<Context>> others;
    std::shared_ptr<SharedCap> sharedCap;
    // Whether this context's scan is over, and fine: the others compare
    // the sheets they find with its.
    std::mutex scanMutex;
    std::condition_variable scanned;
    bool scanOver = false;
    bool scanFine = false;

    ~Impl();
    std::optional<Error> start();
    // The bytes after the last line end.
    int64_t bytesAfterLastLineEnd() const;
    // The other contexts' threads, started before this one's scan so that
    // the scans run at the same time; stopped (a scan cut short) and joined.
    void startOthers();
    void scanEnded(bool fine);
    bool waitForScan();
    void stopOthers();
    // The time budget started again (Document::restartClock) in the others.
    void restartOthers();
    Error classifyOpenFailure(int32_t result);
    Error outOfMemory() const;
    Error timedOut() const;
    Error unreadable(const std::string &where) const;
    // Sets failure when the stream has failed or run out of time, and returns
    // it; a read error names the sheet it happened in, when one was open.
    // Called on every pull, so the message is made only for a failure.
    std::optional<Error> streamFailure(const std::string *sheetName = nullptr);
    // The stream's faults, with its fast window ended (for what is rare);
    // its window, left open (for what every pull does).
    StreamFaults *faults() { return file ? &file->faults() : &memory->faults(); }
    ReadWindow &window() { return file ? file->window() : memory->window(); }
    LineTap &lineTap() { return file ? file->lineTap() : memory->lineTap(); }
    int64_t streamPosition() const { return file ? file->position() : memory->position(); }
    // What "DN" stands for in this document, as its scan went by.
    zq::NumberFormat defaultFormat = zq::kScanDefaultFormat;
    int ioError() const { return file ? file->ioError() : memory ? memory->ioError() : 0; }
    bool streamTimedOut() const { return file ? file->timedOut() : memory && memory->timedOut(); }
};

namespace detail {

struct Access {
    static std::unique_ptr<Document> make(std::unique_ptr<Document::Impl> impl) {
        return std::unique_ptr<Document>(new Document(std::move(impl)));
    }
    static Document::Impl &of(Document &document) { return *document.impl_; }
    static Sheet::Impl &of(Sheet &sheet) { return *sheet.impl_; }

    static RecordView blankView() { return RecordView(); }
    // The parts of a view the sheet fills in.
    static RecordKind &kind(RecordView &view) { return view.kind_; }
    static CellView &cell(RecordView &view) { return view.cell_; }
    static SheetOption &option(RecordView &view) { return view.option_; }
    static Extent &extent(RecordView &view) { return view.extent_; }
    static const SheetHeader *&header(RecordView &view) { return view.header_; }
    static const GraphicObject *&object(RecordView &view) { return view.object_; }
    static PullView pull(Pull::Status status, const RecordView *record, const Error *error) {
        return PullView(status, record, error);
    }
};

}  // namespace detail

struct __attribute__((visibility("hidden"))) Sheet::Impl {
    Document::Impl *document = nullptr;
    SheetInfo info;
    SheetContext *context = nullptr;
    std::unique_ptr<SheetCallback> callback;
    SheetTitles titles;
    ReaderChunk chunk;  // handed back unchanged on every pull, as the module expects
    // The last pull's record as a view, over the chunk, the callback's text
    // block and these values; it stays valid until the next pull.
    RecordView view = detail::Access::blankView();
    SheetHeader heldHeader;
    GraphicObject heldObject;
    Error heldError{};  // the last error handed out
    bool pendingView = false;  // the view is a record held back behind an error
    bool ended = false;
    bool reportedMemory = false;
    // The failure count before the open, when the open had requests refused.
    std::optional<int64_t> openFailures;
    int32_t lastRow = 0, lastColumn = 0;
    // The view block's title lines, as the module counts them.
    TitleLines titleLines;
    // Per axis, the counts the module numbers by: the title marks inside its
    // flag grid, ascending and in the document's numbering, and the title
    // lines. Set with the header.
    struct TitleOrder {
        std::vector<int32_t> marks;
        int32_t lines = 0;
    };
    TitleOrder titleRows, titleColumns;

    void close();
    PullView nextView();
    PullView recordPull();
    PullView errorPull(Error failure);
    // The view of the chunk just pulled (not an object).
    void viewChunk();
    void viewCell();
    GraphicObject takeObject(size_t linksBefore);
    void readObjectData(GraphicObject *object, HostStream *stream, int64_t expected);
    // A bad cell address, or memory refused (by the allocator or, for a
    // text, by the callback) since the counts given; memory once per sheet.
    std::optional<Error> problemSince(int64_t failuresBefore, int64_t refusalsBefore);
};


// The environment lent to the module for this document (its allocator's
// counts, its errorCode), and the stream the document is read through.
inline Environment &environmentOf(Document &document) {
    return detail::Access::of(document).environment;
}
inline HostStream *streamOf(Document &document) { return detail::Access::of(document).stream; }
inline const LinkedFiles &linkedFilesOf(Document &document) {
    return *detail::Access::of(document).links;
}
// The sheet's callback (its text blocks and shadings, and its faults).
inline SheetCallback &callbackOf(Sheet &sheet) { return *detail::Access::of(sheet).callback; }

// Opens bytes as Reader::openBytes does, with faults set on the document's
// stream before its open: the host layer's tests of read errors and time
// budgets during the document scan.
Result<std::unique_ptr<Document>> openBytesWithFaults(const Reader &reader, std::string bytes,
                                                      std::string name, DocumentOptions options,
                                                      const StreamFaults &faults);

// The module's font record as a value.
Font fontOf(const FontSpec &spec);

}  // namespace zqhost

#endif
