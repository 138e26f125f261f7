/*
 * zqread/host.h: the C++ API over the reader module.
 *
 * A program loads the module (Library), makes a Reader over it, opens a
 * document from a file or from bytes (Document), opens its sheets one at a
 * time (Sheet) and pulls each sheet's records until the end. Every pull gives
 * a record, the end, or an error, kept apart; every call that can fail
 * returns a Result holding either its value or an Error. Records are plain
 * values: what the module hands over (cell texts, object descriptors and
 * streams, linked files) is copied out and given back before the pull
 * returns, so nothing a caller holds points into the module. A program that
 * takes each record as it comes can pull views instead (Sheet::nextView):
 * the same records with nothing copied, valid until the next pull.
 *
 *     auto library = zqhost::Library::load();
 *     if (!library) fail(library.error().message);
 *     zqhost::Reader reader(library.value());
 *     auto document = reader.open("report.zqs");
 *     if (!document) fail(document.error().message);
 *     for (size_t i = 0; i < document.value()->sheets().size(); ++i) {
 *         auto sheet = document.value()->openSheet(i);
 *         if (!sheet) continue;
 *         zqhost::Grid grid = sheet.value()->readGrid();
 *         ...
 *     }
 *
 * Numbering. Rows are numbered from 1, columns from 1 (A = 1). Every row and
 * column number in a record is in sheet order: a sheet's title rows
 * (columns) come first, numbered 1, 2, ..., and every other row moves down
 * behind them. Cells, format-only cells, row heights, column widths, hidden
 * ranges and object anchors all use this one numbering; Sheet::documentRow()
 * and Sheet::documentColumn() give the number a row or column has in the
 * document itself. When a sheet has no title rows the two are the same.
 *
 * Threads. A document and its sheet are used by one thread at a time;
 * separate documents may be read in parallel threads, since the module keeps
 * no shared state. A Library and a Reader may be shared by every thread.
 *
 * Lifetimes. A Reader keeps its Library loaded, and a Document keeps its
 * Reader's library loaded, so the three may be dropped in any order. A Sheet
 * that outlives its Document reads as ended.
 */
#ifndef ZQREAD_HOST_H
#define ZQREAD_HOST_H

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zqread/zqread.h"

// What the host library exports; everything else in it is hidden.
#define ZQHOST_API __attribute__((visibility("default")))

namespace zqhost {

namespace detail {
struct Access;  // the host library's own way into documents and sheets
}

/* ---- Errors and results ------------------------------------------------ */

enum class ErrorKind {
    Unreadable,      // the file cannot be opened or read
    NotThisFormat,   // no signature, or a version the reader does not know
    NoSheets,        // the document holds no sheet
    Damaged,         // the document's tables contradict themselves or it is cut short
    OutOfMemory,     // the allocator refused a request (a memory limit, or none left)
    BadCellAddress,  // a cell line addresses a cell outside the sheet's grid
    NoSuchSheet,     // no sheet with that number or name
    SheetBusy,       // another sheet of the document is open
    NoLibrary,       // the reader library cannot be loaded or is not a reader
    TimedOut,        // reading the document took longer than its time budget
    Crashed,         // the process reading it (in isolation) died before it was done
};

// Every kind, in the order of the enum: for a binding that gives each its
// own exception class, and for tests that walk them all.
inline constexpr ErrorKind kErrorKinds[] = {
    ErrorKind::Unreadable, ErrorKind::NotThisFormat,  ErrorKind::NoSheets,
    ErrorKind::Damaged,    ErrorKind::OutOfMemory,    ErrorKind::BadCellAddress,
    ErrorKind::NoSuchSheet, ErrorKind::SheetBusy,     ErrorKind::NoLibrary,
    ErrorKind::TimedOut,   ErrorKind::Crashed,
};

// A short stable name ("unreadable", "not-this-format", ...).
ZQHOST_API const char *errorKindName(ErrorKind kind);
// One line on what the kind means (the comments of the enum above).
ZQHOST_API const char *errorKindSummary(ErrorKind kind);

struct Error {
    ErrorKind kind;
    std::string message;  // a sentence for a user, without the document's name
    // For Unreadable: the errno of the failed open or read, 0 when the
    // failure was no system call's (a file too large, not a regular file).
    int systemError = 0;
};

// Thrown by Result::value() on a result that holds an error, and by
// Result::error() on one that holds a value: a use the caller should have
// checked for.
class ZQHOST_API BadResultAccess : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// Either a value or an Error. Test it (ok() or in a condition) before value().
template <class T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T &value() & { return checked(); }
    const T &value() const & { return const_cast<Result *>(this)->checked(); }
    T &&value() && { return std::move(checked()); }
    T &operator*() { return checked(); }
    T *operator->() { return &checked(); }

    const Error &error() const {
        if (!error_) throw BadResultAccess("Result::error() on a result that holds a value");
        return *error_;
    }

  private:
    T &checked() {
        if (!value_) throw BadResultAccess("Result::value() on an error: " + error_->message);
        return *value_;
    }
    std::optional<T> value_;
    std::optional<Error> error_;
};

/* ---- Values of the records --------------------------------------------- */

// A colour as the module packs it: red in the low byte, then green, then blue.
struct ZQHOST_API Colour {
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
};

struct SheetHeader {
    int32_t sheetType = 0;
    int32_t lastRow = 0;  // the grid's size (a count, the same in both numberings)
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
    uint8_t style = ZQ_BORDER_NONE;  // ZQ_BORDER_* of zqread.h
    Colour colour;
};
// How the writers draw a border style: "none", "dotted", "thin", "medium",
// "thick", "single" (the bottom line of an underlined cell), "other".
ZQHOST_API const char *borderStyleName(uint8_t style);

struct Shading {
    int32_t pattern = 0;
    int32_t percent = 0;
    Colour foreground;
    Colour background;
};

enum class HorizontalAlignment { General, Left, Right, Centre, Justify };
// "general", "left", "right", "centre", "justify".
ZQHOST_API const char *horizontalName(HorizontalAlignment alignment);
enum class VerticalAlignment { Bottom, Middle, Top };
// "bottom", "middle", "top".
ZQHOST_API const char *verticalName(VerticalAlignment alignment);

/* ---- Stored values ------------------------------------------------------ */

// A cell line stores a raw value (a number, a day count or month/day/year
// text, a fraction of a day, a string) and a format code; the module hands
// over only the display text it makes of them. The host layer reads the
// value itself beside it, from the cell line as the stream served it (no
// second read of the document), at the document's full precision:
// Cell::value() and Cell::numberFormat().

enum class ValueKind : uint8_t {
    Empty,     // no value: the line stops at its address, a format-only cell,
               // a hidden cell (which has no display text either)
    Number,    // fixed, comma, currency, percent, scientific, general, bar
    Date,      // a date form
    Time,      // a time form, for a value below one day
    DateTime,  // a time form, for a value of one day or more: the day count
               // and the time of day it holds, of which the display shows the time
    Boolean,
    Text,      // labels and quoted strings, and values that no other kind
               // holds as their display text shows them (see Value)
};
// "empty", "number", "date", "time", "datetime", "boolean", "text".
ZQHOST_API const char *valueKindName(ValueKind kind);

// A day of the reader's calendar. Dates come from the document's day count,
// which starts at 1 for 1 January 1900, counts a 29 February 1900 as day 60
// (a day that never was, as workbook applications count it too) and, from 61
// for 1 March 1900 on, one day for every day of the ordinary calendar up to
// 146098 (31 December 2299). Beyond that the reader's calendar leaves the
// ordinary one (day 146158 is a 29 February 2300): a date is always the day
// the display text shows, and a day that does not exist is no date (the
// value is then its text). Month/day/year texts give the day they name, a
// two-digit year being one of the 1900s, as shown.
struct Date {
    int32_t year = 0;
    int32_t month = 0;  // 1 to 12
    int32_t day = 0;
    bool operator==(const Date &o) const {
        return year == o.year && month == o.month && day == o.day;
    }
    bool operator!=(const Date &o) const { return !(*this == o); }
};

// The time of day a fraction of a day shows, to the second as the display
// rounds it (0:00:00 to 23:59:59; a fraction within half a second of a
// whole day, which the display shows as 24:00 or 12:00 PM, is no time: its
// value is its text).
struct TimeOfDay {
    int32_t hours = 0, minutes = 0, seconds = 0;
    bool operator==(const TimeOfDay &o) const {
        return hours == o.hours && minutes == o.minutes && seconds == o.seconds;
    }
    bool operator!=(const TimeOfDay &o) const { return !(*this == o); }
};

// A cell's stored value. Numbers are the value as the document writes it,
// converted to the nearest double (a percent cell shown as 14.0% holds
// 0.1403, a scientific cell its whole mantissa). Values that no kind holds
// as the display shows them are text: a date form's day that does not exist,
// an infinity or NaN, a time below 0 or at 24:00, a value of a type that
// shows it as written. A Value of kind Text refers to its cell's text: it is
// valid while the cell is.
class ZQHOST_API Value {
  public:
    ValueKind kind() const { return kind_; }
    bool empty() const { return kind_ == ValueKind::Empty; }
    // Number: the value. Date: the day count (with its fraction, as stored;
    // for a month/day/year text the count of the day it names). Time and
    // DateTime: days and their fraction, as stored. Boolean: the stored
    // number (0 is false). Other kinds: 0.
    double number() const { return number_; }
    bool boolean() const { return kind_ == ValueKind::Boolean && number_ != 0; }
    const zqhost::Date &date() const { return date_; }     // Date, DateTime
    const TimeOfDay &time() const { return time_; }        // Time, DateTime
    std::string_view text() const { return text_; }        // Text
    // ISO 8601 for dates and times ("2009-07-06", "18:00:00",
    // "2009-07-06T18:00:00"; a year beyond 9999 with a sign, "+12345-01-01"),
    // "" for every other kind.
    std::string iso() const;

    // Made by Cell::value().
    Value() = default;
    Value(ValueKind kind, double number, zqhost::Date date, TimeOfDay time, std::string_view text)
        : kind_(kind), number_(number), date_(date), time_(time), text_(text) {}

  private:
    ValueKind kind_ = ValueKind::Empty;
    double number_ = 0;
    zqhost::Date date_;
    TimeOfDay time_;
    std::string_view text_;
};

// What the host layer reads of a cell line beside its display text, kept
// small and plain in every cell (kind Empty for a cell without a display
// text). Read it through value() and numberFormat().
// The form a display text shows a stored value in: its format code's.
enum class ShownForm : uint8_t {
    None,  // no value, or a text
    Fixed,
    Comma,
    Currency,         // "$-1,234.50": the sign behind the dollar
    Percent,
    Scientific,       // "1.23E+04"
    General,          // fixed digits
    GeneralExponent,  // "1.500e+03", for a value written with a lower-case e
    Bar,              // as many stars as the number
    Boolean,
    Date,             // dateForm tells which
    Time12Seconds,    // "06:00:00 PM"
    Time12,           // "06:00 PM"
    Time24Seconds,    // "18:00:00"
    Time24,           // "18:00"
};

struct ZQHOST_API StoredValue {
    ValueKind kind = ValueKind::Empty;
    ShownForm form = ShownForm::None;
    int16_t precision = 0;  // decimals shown (a negative one: 6, as C's printf)
    int16_t dateForm = 0;   // the reader's date form, 2 to 16
    double number = 0;
    int16_t year = 0, month = 0, day = 0;
    int8_t hours = 0, minutes = 0, seconds = 0;

    // The value; one of kind Text refers to text (the cell's display text).
    Value value(std::string_view text) const;
    // A workbook number format that shows the value as the display text
    // shows it: "0.00", "#,##0.00", "\"$\"#,##0;\"$\"\\-#,##0", "0.0%",
    // "0.00E+00", "0.000e+00", "yyyy-mm-dd", "mmmm d, yyyy", "hh:mm AM/PM",
    // "hh:mm:ss", "\"TRUE\";\"TRUE\";\"FALSE\"" for a boolean, the stars
    // themselves for a bar (in each of the three sections, so that no minus
    // sign is added); "@" for text and "General" for no value. Month names and
    // AM/PM are English, as the display texts are. Workbook applications
    // round a number to 15 significant digits and a half away from zero, the
    // display text as C's printf does: the two differ for a value halfway
    // between two shown ones and for more than 15 digits shown.
    std::string numberFormat() const;
};

struct ZQHOST_API Cell {
    int32_t column = 0;  // A = 1, in sheet order
    int32_t row = 0;
    std::optional<std::string> text;  // display text; none for hidden and format-only cells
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

    // Where the record comes from: a cell line, or only the format its row's
    // format list gives the place.
    enum class Source { CellLine, FormatOnly };
    Source source = Source::CellLine;

    // Fields of the module's record that carry nothing for a reader of the
    // document: kept for tools that show the record as the module filled it.
    struct LowLevel {
        int32_t textLength = 0;  // the text block's size, its NUL included
        uint8_t trailerFlag = 0;
        int32_t trailerCode = 0;
        int32_t trailerValue = 0;
    };
    LowLevel lowLevel;

    // What the host layer read of the cell line beside the text.
    StoredValue stored;

    // A format-only cell: a place that its row's format list gives a format
    // but no cell line fills (the module marks its record ZQ_FONT_FORMAT_ONLY).
    // It carries its shading and borders alone: no text, no font.
    bool formatOnly() const { return source == Source::FormatOnly; }
    // The value the cell line stores (a Text one refers to text).
    Value value() const { return stored.value(text ? std::string_view(*text) : std::string_view()); }
    // The workbook number format that shows it (StoredValue::numberFormat).
    std::string numberFormat() const { return stored.numberFormat(); }
    HorizontalAlignment horizontal() const;
    VerticalAlignment vertical() const;
    bool wraps() const { return (cellFlags & ZQ_CELL_WRAP) != 0; }
};

// The alignment a cell's flags give (Cell::horizontal(), Cell::vertical()).
ZQHOST_API HorizontalAlignment horizontalOf(uint16_t cellFlags);
ZQHOST_API VerticalAlignment verticalOf(uint16_t cellFlags);

// How the environment's openFile answered a linked object's path.
struct LinkRequest {
    enum class Outcome { Opened, Refused, Unreadable };
    std::string path;      // as the document wrote it
    std::string resolved;  // the file it leads to, when it could be resolved
    Outcome outcome = Outcome::Refused;
    std::string reason;  // why it was refused or could not be read
};
// "opened", "refused", "unreadable".
ZQHOST_API const char *linkOutcomeName(LinkRequest::Outcome outcome);

struct GraphicObject {
    int32_t objectType = 0;
    int32_t fromColumn = 0, fromRow = 0, toColumn = 0, toRow = 0;  // sheet order
    int32_t fromX = 0, fromY = 0, toX = 0, toY = 0;  // X in twips, Y in 1/256 of the row
    bool hasFrame = false;
    std::array<Border, 4> frame{};

    bool hasDescriptor = false;
    int32_t descriptorTag = 0;
    int32_t lineStyle = 0;
    Colour lineColour;
    int32_t descriptorFlag = 0;

    enum class Data { None, Embedded, Linked, Foreign };
    Data data = Data::None;            // what the object's data stream was
    int32_t dataSize = 0;              // embedded: the stream's size; linked: the file's
    std::optional<std::string> bytes;  // the data, when it was read
    bool bytesComplete = false;        // all dataSize bytes arrived
    // A limit that left part or all of the data unread: the data is longer
    // than DocumentOptions::maxObjectBytes (cut there), or holding it in
    // bytes would have passed the memory cap (not read at all). None when
    // the data was read as far as it goes (bytesComplete says whether that
    // is dataSize: an embedded stream may end early).
    enum class DataLimit { None, ObjectBytes, MaxMemory };
    DataLimit limitedBy = DataLimit::None;
    std::string sizeText;              // the embedded stream's "AG_PAGESIZE" answer
    std::optional<LinkRequest> link;   // the linked path this object asked for
};
// "none", "embedded", "linked", "unknown" (a stream of no kind the reader knows).
ZQHOST_API const char *objectDataName(GraphicObject::Data data);

// Where objects' data goes when a program streams it (DocumentOptions::
// objectData) instead of taking it in GraphicObject::bytes: each object's
// data in pieces of at most 64 KiB as the pull that makes its record reads
// it, so that nothing of it is held, whatever its size. The calls of one
// object come in this order, within one pull and on its thread: begin,
// pieces, end; the record comes after, with bytes empty.
class ObjectDataSink {
  public:
    virtual ~ObjectDataSink() = default;
    // The object as its record will have it, but for sizeText; false: its
    // data is not read (and end is not called).
    virtual bool begin(const GraphicObject &object) = 0;
    // The next piece; false: nothing more of it is read.
    virtual bool piece(const char *data, size_t size) = 0;
    // After the last piece: bytesComplete and limitedBy set.
    virtual void end(const GraphicObject &object) = 0;
};

enum class RecordKind { Header, Option, Rows, Columns, Object, Cell };
ZQHOST_API const char *recordKindName(RecordKind kind);  // "header", "option", "rows", ...

class Record {
  public:
    using Body = std::variant<SheetHeader, SheetOption, Extent, GraphicObject, Cell>;
    Record(RecordKind kind, Body body) : kind_(kind), body_(std::move(body)) {}

    RecordKind kind() const { return kind_; }
    // Each accessor throws std::bad_variant_access for a record of another kind.
    const SheetHeader &header() const { return std::get<SheetHeader>(body_); }
    const SheetOption &option() const { return std::get<SheetOption>(body_); }
    const Extent &extent() const { return std::get<Extent>(body_); }  // Rows, Columns
    const GraphicObject &object() const { return std::get<GraphicObject>(body_); }
    const Cell &cell() const { return std::get<Cell>(body_); }

  private:
    RecordKind kind_;
    Body body_;
};

/* ---- Records as views ----------------------------------------------------- */

// A font as a record carries it, its face pointing into the record.
struct ZQHOST_API FontView {
    std::string_view face;
    int32_t size = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    uint16_t familyFlags = 0;

    Font toFont() const;
    bool operator==(const Font &font) const;
    bool operator!=(const Font &font) const { return !(*this == font); }
};

// A cell record as a view: the fields of Cell, with the text and the font's
// face pointing into what the module handed over (the sheet's text block)
// or into the Cell it was made from. Nothing of it is allocated.
struct ZQHOST_API CellView {
    int32_t column = 0;  // A = 1, in sheet order
    int32_t row = 0;
    std::optional<std::string_view> text;  // as Cell::text
    bool textRefused = false;
    uint16_t cellFlags = 0;
    Colour backColour;
    Colour textColour;
    bool hasBorders = false;
    Border left, top, right, bottom;  // only when hasBorders
    bool fontChanged = false;
    FontView font;  // only when fontChanged
    int32_t shadingId = 0;
    std::optional<Shading> shading;
    Cell::Source source = Cell::Source::CellLine;
    Cell::LowLevel lowLevel;
    StoredValue stored;

    bool formatOnly() const { return source == Cell::Source::FormatOnly; }
    // As Cell's.
    Value value() const { return stored.value(text ? *text : std::string_view()); }
    std::string numberFormat() const { return stored.numberFormat(); }
    HorizontalAlignment horizontal() const { return horizontalOf(cellFlags); }
    VerticalAlignment vertical() const { return verticalOf(cellFlags); }
    bool wraps() const { return (cellFlags & ZQ_CELL_WRAP) != 0; }

    // The cell as a value of its own.
    Cell toCell() const;
    // A view of a cell value, valid while the value is.
    static CellView of(const Cell &cell);
};

// A record as a view: what Sheet::nextView() gives, without a copy of the
// module's record or of its text. The view, and every text and font face it
// points to, is valid until the sheet's next pull (next, nextView, readGrid)
// or its close; take toRecord() to keep it longer. A view can also be made
// of a Record value, for code that takes views and is fed values.
class ZQHOST_API RecordView {
  public:
    explicit RecordView(const Record &record);

    RecordKind kind() const { return kind_; }
    // Each accessor throws BadResultAccess for a record of another kind.
    const SheetHeader &header() const;
    const SheetOption &option() const;
    const Extent &extent() const;  // Rows, Columns
    const GraphicObject &object() const;
    const CellView &cell() const {
        if (kind_ != RecordKind::Cell) wrongKind("cell");
        return cell_;
    }

    // The record as a value of its own.
    Record toRecord() const;

  private:
    friend struct detail::Access;
    RecordView() = default;
    void check(bool right, const char *what) const {
        if (!right) wrongKind(what);
    }
    [[noreturn]] void wrongKind(const char *what) const;

    RecordKind kind_ = RecordKind::Cell;
    const SheetHeader *header_ = nullptr;
    const GraphicObject *object_ = nullptr;
    SheetOption option_;
    Extent extent_;
    CellView cell_;
};

// What one pull gave: a record, the end, or an error.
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
    // Throw BadResultAccess when the pull holds something else.
    const Record &record() const {
        if (!record_) throw BadResultAccess("Pull::record() on a pull without a record");
        return *record_;
    }
    const Error &error() const {
        if (!error_) throw BadResultAccess("Pull::error() on a pull without an error");
        return *error_;
    }

  private:
    explicit Pull(Record record) : status_(Status::Record), record_(std::move(record)) {}
    explicit Pull(Status status) : status_(status) {}
    explicit Pull(Error error) : status_(Status::Error), error_(std::move(error)) {}
    Status status_;
    std::optional<Record> record_;
    std::optional<Error> error_;
};

// What one pull gave, as a view (Sheet::nextView): a record view, the end,
// or an error. Valid as long as its record view is.
class ZQHOST_API PullView {
  public:
    Pull::Status status() const { return status_; }
    bool isRecord() const { return status_ == Pull::Status::Record; }
    bool atEnd() const { return status_ == Pull::Status::End; }
    bool isError() const { return status_ == Pull::Status::Error; }
    // Throw BadResultAccess when the pull holds something else.
    const RecordView &record() const {
        if (record_ == nullptr) noRecord();
        return *record_;
    }
    const Error &error() const;
    // The owning form.
    Pull toPull() const;

  private:
    friend struct detail::Access;
    PullView(Pull::Status status, const RecordView *record, const Error *error)
        : status_(status), record_(record), error_(error) {}
    [[noreturn]] static void noRecord();
    Pull::Status status_;
    const RecordView *record_;
    const Error *error_;
};

/* ---- Sheets as grids ----------------------------------------------------- */

// Which rows and columns of a sheet are title rows and columns, as the
// document numbers them (the view block's marks).
struct ZQHOST_API SheetTitles {
    std::set<int32_t> rows;
    std::set<int32_t> columns;  // A = 1
    // Title rows (columns) that lie in the grid; in sheet order they are
    // numbered 1 to this count.
    int32_t rowCount(int32_t lastRow) const { return countUpTo(rows, lastRow); }
    int32_t columnCount(int32_t lastColumn) const { return countUpTo(columns, lastColumn); }

  private:
    static int32_t countUpTo(const std::set<int32_t> &numbers, int32_t last);
};

struct SheetInfo {
    int number = 0;  // from 1, in the order of the view blocks
    std::string name;
    int32_t nameLength = 0;
    int32_t viewOffset = 0;
};

// Whether n lies in one of the ranges (first, last), both ends included.
ZQHOST_API bool inRanges(const std::vector<std::pair<int32_t, int32_t>> &ranges, int32_t n);

// Two cell records for one grid place (a damaged document, or title lines
// that move one cell onto another): a later cell line takes the place, and a
// format-only cell adds only the shading and borders the cell there lacks,
// never a text. Every grid of records (Grid, the writers', Python's) keeps
// this rule; the text-only ones take from it that the last cell line's text
// wins and format-only cells leave the text alone.
ZQHOST_API void mergeAtPlace(Cell &there, const Cell &added);

// A whole sheet as its records describe it: the cells by position, the row
// heights and column widths, the hidden ranges, the objects, and the errors
// met on the way. Positions are in sheet order.
struct ZQHOST_API Grid {
    SheetInfo info;
    std::optional<SheetHeader> header;
    std::optional<int32_t> option;
    std::map<int32_t, int32_t> rowHeights, columnWidths;  // twips, by number
    std::vector<std::pair<int32_t, int32_t>> hiddenRows, hiddenColumns;
    int32_t titleRows = 0, titleColumns = 0;            // rows 1..titleRows are titles
    std::map<std::pair<int32_t, int32_t>, Cell> cells;  // by (row, column)
    std::vector<GraphicObject> objects;
    std::vector<Error> errors;
    // The last row and column holding a cell with text (0 when none), and
    // holding any cell at all.
    int32_t textRows = 0, textColumns = 0;
    int32_t usedRows = 0, usedColumns = 0;

    bool rowHidden(int32_t row) const;
    bool columnHidden(int32_t column) const;
    // The cell at a position, or null.
    const Cell *cell(int32_t row, int32_t column) const;
    // Its display text, or "" for an empty or textless position.
    const std::string &text(int32_t row, int32_t column) const;

    // Building a grid record by record, as Sheet::readGrid() does; a program
    // that streams the records can keep a grid beside.
    void add(const Record &record);
    void add(const RecordView &record);
    void add(const Error &error) { errors.push_back(error); }
    // After the last record: the title counts, which need the header.
    void finish(const SheetTitles &titles);
};

/* ---- Recognising the format ---------------------------------------------- */

// What the first bytes of a file say about it, judged exactly as the reader
// judges them when it opens a document: the signature "*BEGIN SPREADSHEETS
// VERSION=" at offset 0 in any letter case, a version whose three digits the
// reader knows ("440", "441", "430", "420", "400"; the four bytes behind
// them may be anything), then " ENCODING" and one more byte. Nothing is
// opened and nothing is allocated beyond the strings of the answer. A
// document that the reader refuses (a leading line end or byte order mark,
// an unknown version) is not one here either.
struct Sniff {
    enum class Verdict {
        Document,        // the reader opens it as a document of this format
        TooShort,        // every byte given agrees, but the decision needs more
        NotThisFormat,   // no signature, or no encoding field behind the version
        UnknownVersion,  // the signature with a version the reader does not know
    };
    Verdict verdict = Verdict::NotThisFormat;
    std::string version;       // the version's three digits, when the signature is there
    int32_t versionCode = -1;  // the reader's code for that version (0, 2, 3, 4), else -1
    // The encoding name behind "ENCODING=", up to the line's end or the end
    // of the bytes given, for a document; empty otherwise.
    std::string encoding;
    explicit operator bool() const { return verdict == Verdict::Document; }

    // Bytes that always suffice: the decision needs 45, the encoding name
    // the rest of the first line, which the reader cuts at 198 bytes anyway.
    static constexpr size_t kEnough = 256;
};
// "document", "too-short", "not-this-format", "unknown-version".
ZQHOST_API const char *sniffVerdictName(Sniff::Verdict verdict);
// Judges a prefix of a file (any length; past Sniff::kEnough bytes nothing more is looked at).
ZQHOST_API Sniff sniff(std::string_view prefix);
// Judges the first Sniff::kEnough bytes of a file (a file shorter than the
// decision needs is NotThisFormat); Unreadable when it cannot be read.
ZQHOST_API Result<Sniff> sniffFile(const std::string &path);

/* ---- Libraries, documents and sheets ------------------------------------- */

// The largest document the reader takes, in bytes: its stream offsets are
// 32-bit.
constexpr int64_t kLargestDocument = 2147483647;

struct DocumentOptions {
    // The default memory cap. A fixed figure rather than a share of the
    // machine's memory, so that a document reads, or is refused, the same on
    // every machine; a grid of a million rows by 700 columns fits, a corner
    // such as ZZ10000000 in a document of a few hundred bytes does not.
    static constexpr int64_t kDefaultMaxMemory = int64_t{1} << 30;

    uint32_t optionFlags = 0;  // createDocument's; ZQ_OPTION_NO_OBJECTS
    int32_t openFlags = 0;     // openSheet's; ZQ_OPEN_NO_OBJECT_STREAMS
    // Cap on what the module's live memory costs, in bytes (each block with
    // the allocator's header); 0: none. A refused request is an OutOfMemory
    // error, of the document or of the sheet being read.
    int64_t maxMemory = kDefaultMaxMemory;
    // Time budget for the document in seconds, from its open to the last
    // pull; 0: none. When it runs out the document's stream ends its data,
    // the module winds down, and the open or the pull reports TimedOut; every
    // later open of a sheet does too.
    double timeoutSeconds = 0;
    // When set, the budget ends at this moment instead of timeoutSeconds
    // after the open (which the TimedOut message still names): a program
    // that reads one document more than once gives every read what is left
    // of one budget.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The folder linked objects are looked for in. Unset: the document's own
    // folder for a file, none (every link refused) for bytes.
    std::optional<std::string> linkedRoot;
    // Read each object's data: into bytes (counted with the reader's memory
    // against maxMemory: data that would pass it is left unread), or, with
    // objectData, to that sink in pieces (not counted: nothing is held).
    bool readObjectData = true;
    // Read each cell's stored value beside its text (Cell::value()); false:
    // every value is empty, which costs the reading nothing (a host that
    // wants the display texts alone).
    bool storedValues = true;
    int64_t maxObjectBytes = int64_t{256} << 20;  // per object; longer data is cut
    ObjectDataSink *objectData = nullptr;         // lives as long as the document
    // Contexts that read the document, for Document::readSheets. With more
    // than one, as many threads open the document at the same time as the
    // open, each over a stream and a scan of its own, and then share its
    // sheets; together they keep to maxMemory and to the time budget. The
    // scan is each context's own, so a document of one sheet gains nothing.
    // With objectData there is one context, whose thread its calls come on.
    size_t contexts = 1;
};

class Document;
class Reader;

// The reader module, loaded with dlopen. Copies share the one loaded library,
// which stays loaded while any copy, Reader or Document made from it lives.
class ZQHOST_API Library {
  public:
    // Loads the module at path. An empty path looks, in this order, at
    // ZQREAD_LIBRARY in the environment, beside this host library, in the
    // lib/ folder beside the program's bin/ folder, and last leaves the
    // search to the dynamic linker (libzqread.so.1). The error names the
    // library and what went wrong.
    static Result<Library> load(const std::string &path = "");
    // The library load("") would take.
    static std::string defaultPath();

    const std::string &path() const;
    // The module's table of operations, for programs that drive it directly.
    const ZqSSReaderInterface &table() const;

  private:
    friend class Reader;
    struct Loaded;
    explicit Library(std::shared_ptr<const Loaded> loaded) : loaded_(std::move(loaded)) {}
    std::shared_ptr<const Loaded> loaded_;
};

class ZQHOST_API Sheet {
  public:
    ~Sheet();
    Sheet(const Sheet &) = delete;
    Sheet &operator=(const Sheet &) = delete;

    const SheetInfo &info() const;
    // The next record, the end (and again the end on every later call), or an
    // error. After an error that leaves the sheet readable (a bad cell
    // address, memory refused for one cell) the following calls go on with
    // the records after it.
    Pull next();
    // The same pull as a view, with no copy of the record or its text: for
    // programs that take each record as it comes (the writers of
    // zqread/convert.h do). See RecordView for how long it is valid.
    PullView nextView();
    // The rest of the sheet (all of it, on a sheet not pulled from yet) as a
    // grid; the sheet is at its end afterwards.
    Grid readGrid();

    // Title rows and columns as the view block marks them.
    const SheetTitles &titles() const;
    // The number a row (column) of sheet order has in the document. Needs
    // the grid's size, known once the header record has been pulled; before
    // that, and for sheets without titles, the number itself. A view block
    // with title lines that leave no title (a line repeated, one of row 0,
    // one a later visible line clears) numbers the other rows behind as many
    // places as it has title lines: the places between hold no row, and
    // give 0.
    int32_t documentRow(int32_t row) const;
    int32_t documentColumn(int32_t column) const;

    struct Impl;

  private:
    friend class Document;
    friend struct detail::Access;
    explicit Sheet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class ZQHOST_API Document {
  public:
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    const std::string &name() const;
    const std::vector<SheetInfo> &sheets() const;
    // False when the scan stopped early (the document is damaged or cut
    // short); sheets() then holds the sheets found before that point.
    bool complete() const;
    // The bytes after the document's last line end, which the reader never
    // takes (it reads a line only up to its line end): not 0 when the
    // document was cut inside a line, and its last line is lost. A cut at a
    // line end leaves nothing to see, since the format has no end marker.
    int64_t truncatedBytes() const;
    const DocumentOptions &options() const;

    // How the reading goes, for a progress display and for reports: the
    // document's size and the stream's position in bytes, the reader's live
    // memory in bytes (as maxMemory counts it), and the lines read so far that were longer than the
    // reader's line buffer (it keeps their first 198 bytes; the rest is lost).
    struct Reading {
        // The longest line the reader keeps whole (its line buffer, less the
        // terminator); the rest of a longer line is lost.
        static constexpr int kLongestWholeLine = 198;
        int64_t size = 0;
        int64_t position = 0;
        int64_t memoryInUse = 0;
        int64_t longLines = 0;
    };
    Reading reading() const;
    // The document's first line as sniff judges it: its version and encoding
    // (the first Sniff::kEnough bytes, read again; the reading goes on
    // where it stood).
    Sniff signature() const;

    // Sets the time budget's deadline anew, secondsLeft from now, for a
    // document opened with a budget: a program that reads in bursts, with
    // pauses of its own between them, gives each burst what is left of the
    // budget, so that only reading time counts. Nothing changes once the
    // document has timed out, or when it has no budget.
    void restartClock(double secondsLeft);

    // Opens sheet index (from 0). One sheet of a document is open at a time:
    // a second open fails with SheetBusy until the first Sheet is dropped.
    Result<std::unique_ptr<Sheet>> openSheet(size_t index);
    // The sheet with this name, else, for a number, the sheet with that number.
    std::optional<size_t> findSheet(const std::string &nameOrNumber) const;

    // Reads the sheets at indexes (from 0) on the document's contexts at
    // once (DocumentOptions::contexts). Each sheet, in the order given, is
    // opened on the thread of the next context that is free and handed to
    // read(position, opened, document) there: position is the sheet's place
    // in indexes, opened the open Sheet or the error of its open, document
    // the context's Document (this one, or another over the same bytes).
    // The first sheet is read on the calling thread with this document.
    // read returns false to hand out no more sheets. readSheets returns when
    // every sheet handed out has been read. With one context (or a sheet of
    // this document open), the sheets are read in order on the calling
    // thread, as openSheet would read them.
    using SheetReader =
        std::function<bool(size_t position, Result<std::unique_ptr<Sheet>> &opened,
                           Document &document)>;
    void readSheets(const std::vector<size_t> &indexes, const SheetReader &read);
    // The contexts opened so far and still to come (1 without others).
    size_t contexts() const;
    // Closes the other contexts (a scan still going is cut short): their
    // memory goes, and later reads are this document's alone.
    void closeContexts();
    // The sheets a name a user typed may mean: the sheet of exactly that
    // name; else, in document order, every sheet whose name equals it with
    // letter case folded (foldCase). Empty when none; several when the
    // folded name is ambiguous (a caller says which one it took).
    std::vector<size_t> sheetsNamed(const std::string &name) const;

    struct Impl;

  private:
    friend class Reader;
    friend struct detail::Access;
    explicit Document(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Opens documents through one module's table of operations.
class ZQHOST_API Reader {
  public:
    explicit Reader(const Library &library);
    // A table filled by a module linked into the program; it is copied.
    explicit Reader(const ZqSSReaderInterface &table);
    // A reader over a module linked into the program instead of loaded
    // (where there is no dlopen, as in a WebAssembly build): its export fills
    // the table, Reader::fromInterface(zqGetSSReaderInterface). NoLibrary
    // when the export does not fill it.
    static Result<Reader> fromInterface(ZqGetSSReaderInterfaceFn get);

    const ZqSSReaderInterface &table() const { return *table_; }
    Result<std::unique_ptr<Document>> open(const std::string &path,
                                           DocumentOptions options = {}) const;
    Result<std::unique_ptr<Document>> openBytes(std::string bytes, std::string name,
                                                DocumentOptions options = {}) const;
    // A document read from an open descriptor of a regular file, such as a
    // spool of standard input; the document reads a duplicate, so the
    // caller keeps its own. name is for messages. linkedRoot unset: every
    // link is refused, as for bytes.
    Result<std::unique_ptr<Document>> openDescriptor(int descriptor, std::string name,
                                                     DocumentOptions options = {}) const;

  private:
    std::shared_ptr<const ZqSSReaderInterface> table_;  // may share the library's lifetime
};

/* ---- Helpers ------------------------------------------------------------- */

// Text with letter case folded, for comparing names: the bytes read as
// UTF-8 where they are well-formed UTF-8, else as Latin-1 (as document text
// is shown), each character replaced by Unicode's full case folding
// (CaseFolding.txt, statuses C and F: "Straße" and "STRASSE" both fold to
// "strasse"); the result is UTF-8.
ZQHOST_API std::string foldCase(const std::string &text);

// The release of the host library the program runs with, such as "1.0.0":
// ZQREAD_VERSION_STRING of the headers it was built from, which a program
// built against other headers may compare with its own.
ZQHOST_API const char *version();

// Column letters: 1 = A, 26 = Z, 27 = AA; "?" for numbers below 1.
ZQHOST_API std::string columnName(int32_t column);
ZQHOST_API std::string cellAddress(int32_t column, int32_t row);

}  // namespace zqhost

#endif
