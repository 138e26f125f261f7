// A small C++ API over the reader's table of operations: a Document over a
// file or bytes, its sheets, and each sheet's records as typed values. Every
// pull returns a record, the end, or an error, kept apart. What the module
// hands over (cell texts, object descriptors, object streams, linked files)
// is copied out and freed here, so callers own plain values only. A document
// and its sheet are used by one thread at a time; separate documents may be
// read in parallel, since the module keeps no shared state.
#ifndef ZQHOST_API_H
#define ZQHOST_API_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Host/environment.h"
#include "Host/file_stream.h"
#include "Host/linked_files.h"
#include "Host/loader.h"
#include "Host/memory_stream.h"
#include "Host/sheet_callback.h"
#include "Host/view_titles.h"
#include "Readers/zqread/zqread.h"

namespace zqhost {

// ---- Errors and results ----------------------------------------------------

enum class ErrorKind {
    Unreadable,      // the file cannot be opened or read
    NotThisFormat,   // no signature, or a version the reader does not know
    NoSheets,        // the document holds no sheet
    Damaged,         // the document's tables contradict themselves or it is cut short
    OutOfMemory,     // the allocator refused a request (a memory limit, or none left)
    BadCellAddress,  // a cell line addresses a cell outside the sheet's grid
    NoSuchSheet,     // no sheet with that number or name
    SheetBusy,       // another sheet of the document is open
};

// A short stable name ("unreadable", "not-this-format", ...).
const char *errorKindName(ErrorKind kind);

struct Error {
    ErrorKind kind;
    std::string message;  // a sentence for a user, without the document's name
};

template <class T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T &value() { return *value_; }
    const T &value() const { return *value_; }
    T &operator*() { return *value_; }
    T *operator->() { return &*value_; }
    const Error &error() const { return *error_; }

  private:
    std::optional<T> value_;
    std::optional<Error> error_;
};

// ---- Values of the records -------------------------------------------------

// A colour as the module packs it: red in the low byte, then green, then blue.
struct Colour {
    uint32_t value = 0;
    int red() const { return static_cast<int>(value & 0xFF); }
    int green() const { return static_cast<int>((value >> 8) & 0xFF); }
    int blue() const { return static_cast<int>((value >> 16) & 0xFF); }
    std::string hex() const;  // "#rrggbb"
    bool operator==(const Colour &other) const { return value == other.value; }
    bool operator!=(const Colour &other) const { return value != other.value; }
    static Colour of(int32_t packed) { return Colour{static_cast<uint32_t>(packed) & 0xFFFFFF}; }
};

struct Font {
    std::string face;
    int32_t size = 0;  // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    uint16_t familyFlags = 0;
    static Font of(const FontSpec &spec);
};

struct SheetHeader {
    int32_t sheetType = 0;
    int32_t lastRow = 0;
    int32_t lastColumn = 0;
    int32_t sheetFlag1 = 0;
    int32_t sheetFlag2 = 0;
    int32_t defaultColumnWidth = 0;  // twips (1/1440 inch)
    int32_t defaultFontSize = 0;     // points x 20
    std::array<int32_t, 5> pageSettings{};
    int32_t defaultFontFlag = 0;
    Font defaultFont;
    int32_t defaultShadingId = 0;
    int32_t sheetFlag3 = 0;
};

struct SheetOption {
    int32_t optionValue = 0;
};

// A row height or column width (first == last), or a hidden range (extent 0).
struct Extent {
    int32_t first = 0;
    int32_t last = 0;
    int32_t extent = 0;  // twips
    bool hidden() const { return extent == 0; }
};

struct Border {
    uint8_t style = 0;  // the module's numbering: 0 none, 1, 5, 6, 7, 8
    Colour colour;
};

struct Shading {
    int32_t pattern = 0;
    int32_t percent = 0;
    Colour foreground;
    Colour background;
};

enum class HorizontalAlignment { General, Left, Right, Centre, Justify };
enum class VerticalAlignment { Bottom, Middle, Top };

struct Cell {
    int32_t column = 0;  // A = 1, after the title remap
    int32_t row = 0;
    std::optional<std::string> text;  // display text; none for hidden and format-only cells
    int32_t textLength = 0;           // as the record says, with the NUL
    bool textRefused = false;         // the module asked for a text block and got none
    uint16_t cellFlags = 0;
    Colour backColour;
    Colour textColour;
    bool hasBorders = false;
    Border left, top, right, bottom;  // only when hasBorders
    bool fontChanged = false;
    Font font;  // only when fontChanged
    int32_t shadingId = 0;
    std::optional<Shading> shading;  // the registered shading the id names
    uint8_t trailerFlag = 0;
    int32_t trailerCode = 0;
    int32_t trailerValue = 0;

    // A cell that has a row format but no cell line: it carries shading and
    // borders only, at its grid position (not remapped).
    bool formatOnly() const { return !fontChanged; }
    HorizontalAlignment horizontal() const;
    VerticalAlignment vertical() const;
    bool wraps() const { return (cellFlags & 0x0020) != 0; }
};

struct GraphicObject {
    int32_t objectType = 0;
    int32_t fromColumn = 0, fromRow = 0, toColumn = 0, toRow = 0;  // not remapped
    int32_t fromX = 0, fromY = 0, toX = 0, toY = 0;  // X in twips, Y in 1/256 of the row
    bool hasFrame = false;
    std::array<Border, 4> frame{};

    bool hasDescriptor = false;
    int32_t descriptorTag = 0;
    int32_t lineStyle = 0;
    Colour lineColour;
    int32_t descriptorFlag = 0;

    enum class Data { None, Embedded, Linked, Foreign };
    Data data = Data::None;            // what dataStream was
    int32_t dataSize = 0;              // embedded: the stream's size; linked: the file's
    std::optional<std::string> bytes;  // the data, when it was read
    bool bytesComplete = false;        // all dataSize bytes arrived
    std::string sizeText;              // the embedded stream's "AG_PAGESIZE" answer
    std::optional<LinkRequest> link;   // the linked path this object asked for
};

enum class RecordKind { Header, Option, Rows, Columns, Object, Cell };
const char *recordKindName(RecordKind kind);  // "header", "option", "rows", ...

class Record {
  public:
    using Body = std::variant<SheetHeader, SheetOption, Extent, GraphicObject, Cell>;
    Record(RecordKind kind, Body body, const ReaderChunk &raw)
        : kind_(kind), body_(std::move(body)), raw_(raw) {}

    RecordKind kind() const { return kind_; }
    const SheetHeader &header() const { return std::get<SheetHeader>(body_); }
    const SheetOption &option() const { return std::get<SheetOption>(body_); }
    const Extent &extent() const { return std::get<Extent>(body_); }  // Rows, Columns
    const GraphicObject &object() const { return std::get<GraphicObject>(body_); }
    const Cell &cell() const { return std::get<Cell>(body_); }
    // The chunk as the module filled it, with its pointers (cell text,
    // object descriptor) cleared: what they pointed to is freed by now.
    const ReaderChunk &raw() const { return raw_; }

  private:
    RecordKind kind_;
    Body body_;
    ReaderChunk raw_;
};

class Pull {
  public:
    enum class Status { Record, End, Error };
    static Pull of(Record record) { return Pull(std::move(record)); }
    static Pull end() { return Pull(Status::End); }
    static Pull failure(Error error) { return Pull(std::move(error)); }

    Status status() const { return status_; }
    bool isRecord() const { return status_ == Status::Record; }
    bool atEnd() const { return status_ == Status::End; }
    bool isError() const { return status_ == Status::Error; }
    const Record &record() const { return *record_; }
    const Error &error() const { return *error_; }

  private:
    explicit Pull(Record record) : status_(Status::Record), record_(std::move(record)) {}
    explicit Pull(Status status) : status_(status) {}
    explicit Pull(Error error) : status_(Status::Error), error_(std::move(error)) {}
    Status status_;
    std::optional<Record> record_;
    std::optional<Error> error_;
};

// ---- Documents and sheets --------------------------------------------------

struct SheetInfo {
    int number = 0;  // from 1, in the order of the view blocks
    std::string name;
    int32_t nameLength = 0;
    int32_t viewOffset = 0;
};

struct DocumentOptions {
    uint32_t optionFlags = 0;  // createDocument's; ZQ_OPTION_NO_OBJECTS
    int32_t openFlags = 0;     // openSheet's; ZQ_OPEN_NO_OBJECT_STREAMS
    int64_t maxMemory = 0;     // cap on the module's live memory in bytes; 0: none
    // The folder linked objects are looked for in. Unset: the document's own
    // folder for a file, none (every link refused) for bytes.
    std::optional<std::string> linkedRoot;
    bool readObjectData = true;                   // read each object's data into bytes
    int64_t maxObjectBytes = int64_t{256} << 20;  // per object; longer data is cut
};

class Document;

class Sheet {
  public:
    ~Sheet();
    Sheet(const Sheet &) = delete;
    Sheet &operator=(const Sheet &) = delete;

    const SheetInfo &info() const { return info_; }
    // The next record, the end (and again the end on every later call), or an
    // error. After an error that leaves the sheet readable (a bad cell
    // address, memory refused for one cell) the following calls go on with
    // the records after it.
    Pull next();

    // Title rows and columns as the view block marks them; in the records
    // they are numbered first. The counts need the grid, known from the
    // header record on.
    const SheetTitles &titles() const { return titles_; }
    SheetCallback &callback() { return *callback_; }

  private:
    friend class Document;
    Sheet(Document *document, SheetInfo info, SheetContext *context,
          std::unique_ptr<SheetCallback> callback, SheetTitles titles);
    void close();
    Record makeRecord();
    // Copies the cell out and frees its text block; clears the text in raw.
    Cell takeCell(ReaderChunk *raw);
    GraphicObject takeObject(size_t linksBefore);
    void readObjectData(GraphicObject *object, HostStream *stream, int64_t expected);
    std::optional<Error> problemSince(int64_t failuresBefore);

    Document *document_;
    SheetInfo info_;
    SheetContext *context_;
    std::unique_ptr<SheetCallback> callback_;
    SheetTitles titles_;
    ReaderChunk chunk_;  // handed back unchanged on every pull, as the module expects
    std::optional<Record> pending_;
    bool ended_ = false;
    bool reportedMemory_ = false;
    bool reportedIo_ = false;
    int32_t lastRow_ = 0, lastColumn_ = 0;
};

class Reader;

class Document {
  public:
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    const std::string &name() const { return name_; }
    const std::vector<SheetInfo> &sheets() const { return sheets_; }
    // False when the scan stopped early (the document is damaged or cut
    // short); sheets() then holds the sheets found before that point.
    bool complete() const { return complete_; }

    // Opens sheet index (from 0). One sheet of a document is open at a time.
    Result<std::unique_ptr<Sheet>> openSheet(size_t index);
    // The sheet with this name, else, for a number, the sheet with that number.
    std::optional<size_t> findSheet(const std::string &nameOrNumber) const;

    Environment &environment() { return environment_; }
    HostStream *stream() { return stream_; }
    const LinkedFiles &linkedFiles() const { return *links_; }
    const DocumentOptions &options() const { return options_; }

  private:
    friend class Reader;
    friend class Sheet;
    Document(const SSReaderInterface &table, std::string name, DocumentOptions options);
    std::optional<Error> start();
    Error classifyOpenFailure(int32_t result);
    Error outOfMemory() const;
    int ioError() const;

    SSReaderInterface table_;
    std::string name_;
    DocumentOptions options_;
    Environment environment_;
    std::unique_ptr<FileStream> file_;
    std::unique_ptr<MemoryStream> memory_;
    HostStream *stream_ = nullptr;
    std::unique_ptr<LinkedFiles> links_;
    DocumentContext *context_ = nullptr;
    DocumentInfo info_{};
    std::vector<SheetInfo> sheets_;
    bool complete_ = true;
    Sheet *openSheet_ = nullptr;
};

// The entry to the API: a table of operations, from a loaded library (which
// must outlive every document) or one linked in.
class Reader {
  public:
    explicit Reader(const Library &library) : table_(library.table()) {}
    explicit Reader(const SSReaderInterface &table) : table_(table) {}

    const SSReaderInterface &table() const { return table_; }
    Result<std::unique_ptr<Document>> open(const std::string &path,
                                           DocumentOptions options = {}) const;
    Result<std::unique_ptr<Document>> openBytes(std::string bytes, std::string name,
                                                DocumentOptions options = {}) const;

  private:
    SSReaderInterface table_;
};

// ---- Helpers ---------------------------------------------------------------

// Column letters: 1 = A, 26 = Z, 27 = AA; "?" for numbers below 1.
std::string columnName(int32_t column);
std::string cellAddress(int32_t column, int32_t row);

}  // namespace zqhost

#endif
