// What lies behind the public Document and Sheet: the services lent to the
// module and the state of an open sheet. Not installed; the host layer's own
// tests reach the environment and the callback through detail::Access.
#ifndef ZQHOST_API_INTERNAL_H
#define ZQHOST_API_INTERNAL_H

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
    Sheet::Impl *openSheet = nullptr;

    std::optional<Error> start();
    Error classifyOpenFailure(int32_t result);
    Error outOfMemory() const;
    int ioError() const { return file ? file->ioError() : 0; }
};

struct __attribute__((visibility("hidden"))) Sheet::Impl {
    Document::Impl *document = nullptr;
    SheetInfo info;
    SheetContext *context = nullptr;
    std::unique_ptr<SheetCallback> callback;
    SheetTitles titles;
    ReaderChunk chunk;  // handed back unchanged on every pull, as the module expects
    std::optional<Record> pending;
    bool ended = false;
    bool reportedMemory = false;
    bool reportedIo = false;
    int32_t lastRow = 0, lastColumn = 0;
    // Title rows (columns) inside the grid, in the document's numbering;
    // set with the header.
    std::vector<int32_t> titleRows, titleColumns;

    void close();
    Pull next();
    Record makeRecord();
    // Copies the cell out and frees its text block.
    Cell takeCell();
    GraphicObject takeObject(size_t linksBefore);
    void readObjectData(GraphicObject *object, HostStream *stream, int64_t expected);
    std::optional<Error> problemSince(int64_t failuresBefore);
};

namespace detail {

struct Access {
    static Document::Impl &of(Document &document) { return *document.impl_; }
    static Sheet::Impl &of(Sheet &sheet) { return *sheet.impl_; }
};

}  // namespace detail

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

// The module's font record as a value.
Font fontOf(const FontSpec &spec);

}  // namespace zqhost

#endif
