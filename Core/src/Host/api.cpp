// The API over the table: a document owns its stream, environment, linked
// files and context; a sheet copies each record out, frees what the module
// handed over (text blocks, descriptors, object streams, linked files) before
// the next pull, and puts every position into sheet order.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "Readers/zqread/text/signature.h"
#include "Readers/zqread/text/title_order.h"
#include "api_internal.h"
#include "cell_value.h"
#include "loader.h"

namespace zqhost {

namespace {

// sizeof counts the terminating zero of the literal, so one is taken off to get the length the
// signature has in a file.
constexpr size_t kSignatureLength = sizeof(zq::kSignature) - 1;
// As many bytes as checkSignatureBytes can need to tell the cases of a failed open apart:
// signature, version field and encoding field, end to end. classifyOpenFailure reads no more than
// this.
constexpr size_t kHeadLength =
    kSignatureLength + zq::kVersionFieldLength + (sizeof(zq::kEncodingField) - 1);
constexpr size_t kPageSizeCapacity = 60;
constexpr uint32_t kObjectReadPiece = 64 * 1024;

// The versions the reader knows, in increasing order: "400, 420, ...".
std::string knownVersions() {
    // The set drops versions listed more than once and sorts the rest as text, which is numeric
    // order as long as the digit strings are equally long.
    std::set<std::string> versions;
    for (const zq::FormatVersion &version : zq::kFormatVersions) versions.insert(version.digits);
    std::string list;
    for (const std::string &version : versions) list += (list.empty() ? "" : ", ") + version;
    return list;
}

std::string printable(const std::string &text) {
    std::string out;
    for (unsigned char c : text) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
}

// A bare file name has an empty parent path, which stands for the current folder: "a/b.x" gives
// "a", "b.x" gives ".".
std::string folderOf(const std::string &path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

Border borderOf(uint8_t style, int32_t colour) { return Border{style, Colour::of(colour)}; }

}  // namespace

// The switch has no default, so a compiler can warn when a new kind is added without its case; a
// value outside the enumeration falls through to the last return.
const char *errorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Unreadable:
            return "unreadable";
        case ErrorKind::NotThisFormat:
            return "not-this-format";
        case ErrorKind::NoSheets:
            return "no-sheets";
        case ErrorKind::Damaged:
            return "damaged";
        case ErrorKind::OutOfMemory:
            return "out-of-memory";
        case ErrorKind::BadCellAddress:
            return "bad-cell-address";
        case ErrorKind::NoSuchSheet:
            return "no-such-sheet";
        case ErrorKind::SheetBusy:
            return "sheet-busy";
        case ErrorKind::NoLibrary:
            return "no-library";
        case ErrorKind::TimedOut:
            return "timed-out";
        case ErrorKind::Crashed:
            return "crashed";
    }
    return "unknown";
}

const char *horizontalName(HorizontalAlignment alignment) {
    switch (alignment) {
        case HorizontalAlignment::General:
            return "general";
        case HorizontalAlignment::Left:
            return "left";
        case HorizontalAlignment::Right:
            return "right";
        case HorizontalAlignment::Centre:
            return "centre";
        case HorizontalAlignment::Justify:
            return "justify";
    }
    return "general";
}

const char *verticalName(VerticalAlignment alignment) {
    switch (alignment) {
        case VerticalAlignment::Bottom:
            return "bottom";
        case VerticalAlignment::Middle:
            return "middle";
        case VerticalAlignment::Top:
            return "top";
    }
    return "bottom";
}

// The module's border numbering: the document's side numbers 1 to 5 become 5,
// 6, 7, 1 and 8, and every bottom border is 8. The names are how this tool
// draws them; 8, the bottom line of every underlined cell, is a plain line.
const char *borderStyleName(uint8_t style) {
    switch (style) {
        case ZQ_BORDER_NONE:
            return "none";
        case ZQ_BORDER_DOTTED:
            return "dotted";
        case ZQ_BORDER_THIN:
            return "thin";
        case ZQ_BORDER_MEDIUM:
            return "medium";
        case ZQ_BORDER_THICK:
            return "thick";
        case ZQ_BORDER_SINGLE:
            return "single";
        default:
            return "other";
    }
}

const char *errorKindSummary(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Unreadable:
            return "The file cannot be opened or read.";
        case ErrorKind::NotThisFormat:
            return "The data is not a document of this format, or of a version not known.";
        case ErrorKind::NoSheets:
            return "The document holds no sheet.";
        case ErrorKind::Damaged:
            return "The document's tables contradict themselves, or it is cut short.";
        case ErrorKind::OutOfMemory:
            return "Reading needed more memory than the cap allows, or than there is.";
        case ErrorKind::BadCellAddress:
            return "A cell line addresses a cell outside the sheet's grid.";
        case ErrorKind::NoSuchSheet:
            return "No sheet has that name or number.";
        case ErrorKind::SheetBusy:
            return "Another sheet of the document is open (one at a time per document).";
        case ErrorKind::NoLibrary:
            return "The reader module cannot be loaded, or is not a reader.";
        case ErrorKind::TimedOut:
            return "Reading the document took longer than its time budget.";
        case ErrorKind::Crashed:
            return "The process reading it (in isolation) died before it was done.";
    }
    return "An error of a kind not known.";
}

const char *recordKindName(RecordKind kind) {
    switch (kind) {
        case RecordKind::Header:
            return "header";
        case RecordKind::Option:
            return "option";
        case RecordKind::Rows:
            return "rows";
        case RecordKind::Columns:
            return "columns";
        case RecordKind::Object:
            return "object";
        case RecordKind::Cell:
            return "cell";
    }
    return "unknown";
}

const char *linkOutcomeName(LinkRequest::Outcome outcome) {
    switch (outcome) {
        case LinkRequest::Outcome::Opened:
            return "opened";
        case LinkRequest::Outcome::Refused:
            return "refused";
        case LinkRequest::Outcome::Unreadable:
            return "unreadable";
    }
    return "unknown";
}

const char *objectDataName(GraphicObject::Data data) {
    switch (data) {
        case GraphicObject::Data::None:
            return "none";
        case GraphicObject::Data::Embedded:
            return "embedded";
        case GraphicObject::Data::Linked:
            return "linked";
        // Foreign has the same name as a value outside the enumeration, so the name alone does not
        // tell the two apart.
        case GraphicObject::Data::Foreign:
            return "unknown";
    }
    return "unknown";
}

std::string Colour::hex() const {
    // Room for "#", six hex digits and the terminating zero; snprintf cuts off anything longer.
    char text[8];
    std::snprintf(text, sizeof(text), "#%02x%02x%02x", red(), green(), blue());
    return text;
}

Font fontOf(const FontSpec &spec) {
    Font font;
    // A name that fills the whole field has no terminating zero, so the length is bounded by the
    // field's size.
    font.face.assign(spec.face, strnlen(spec.face, sizeof(spec.face)));
    font.size = spec.size;
    font.bold = spec.bold != 0;
    font.italic = spec.italic != 0;
    font.underline = spec.underline != 0;
    font.familyFlags = spec.familyFlags;
    return font;
}

// The alignment bits of the format codes ,1 ,2 ,3 ,4 and ,VT ,VC ,VB; one
// code clears the others' bits, except that ,4's stays beside ,1 ,2 ,3.
HorizontalAlignment horizontalOf(uint16_t cellFlags) {
    // The order of the tests decides when several bits are set. Justify comes last because its bit
    // can stay beside one of the others: a cell with both the justify and the centre bit is
    // centred.
    if (cellFlags & ZQ_CELL_LEFT) return HorizontalAlignment::Left;
    if (cellFlags & ZQ_CELL_RIGHT) return HorizontalAlignment::Right;
    if (cellFlags & ZQ_CELL_CENTRE) return HorizontalAlignment::Centre;
    if (cellFlags & ZQ_CELL_JUSTIFY) return HorizontalAlignment::Justify;
    return HorizontalAlignment::General;
}

VerticalAlignment verticalOf(uint16_t cellFlags) {
    if (cellFlags & ZQ_CELL_TOP) return VerticalAlignment::Top;
    if (cellFlags & ZQ_CELL_MIDDLE) return VerticalAlignment::Middle;
    return VerticalAlignment::Bottom;
}

HorizontalAlignment Cell::horizontal() const { return horizontalOf(cellFlags); }
VerticalAlignment Cell::vertical() const { return verticalOf(cellFlags); }

// ---- Views -------------------------------------------------------------------

Font FontView::toFont() const {
    // Copies the face, so the font stays valid after the text the view points into is gone.
    Font f;
    f.face.assign(face.data(), face.size());
    f.size = size;
    f.bold = bold;
    f.italic = italic;
    f.underline = underline;
    f.familyFlags = familyFlags;
    return f;
}

// Compares in place, without building a Font first, so no string is allocated for the comparison.
bool FontView::operator==(const Font &f) const {
    return face == f.face && size == f.size && bold == f.bold && italic == f.italic &&
           underline == f.underline && familyFlags == f.familyFlags;
}

namespace {

// The view borrows the face from f, which must outlive it and keep its face unchanged.
FontView fontViewOf(const Font &f) {
    return FontView{f.face, f.size, f.bold, f.italic, f.underline, f.familyFlags};
}

// A face's length within its 32 bytes: a few bytes long, counted here.
size_t faceLength(const char (&face)[32]) {
    size_t n = 0;
    while (n < sizeof face && face[n] != '\0') ++n;
    return n;
}

FontView fontViewOf(const FontSpec &spec) {
    return FontView{std::string_view(spec.face, faceLength(spec.face)),
                    spec.size,
                    spec.bold != 0,
                    spec.italic != 0,
                    spec.underline != 0,
                    spec.familyFlags};
}

}  // namespace

// Makes a cell that owns its text and so outlives the pull the view came from. A cell without text
// stays different from one with an empty text: the optional is filled only when the view has a
// text.
Cell CellView::toCell() const {
    Cell c;
    c.column = column;
    c.row = row;
    if (text) c.text = std::string(*text);
    c.textRefused = textRefused;
    c.cellFlags = cellFlags;
    c.backColour = backColour;
    c.textColour = textColour;
    c.hasBorders = hasBorders;
    c.left = left;
    c.top = top;
    c.right = right;
    c.bottom = bottom;
    c.fontChanged = fontChanged;
    c.font = font.toFont();
    c.shadingId = shadingId;
    c.shading = shading;
    c.source = source;
    c.lowLevel = lowLevel;
    c.stored = stored;
    return c;
}

// The reverse of toCell, but borrowing: text and font face point into c, so the view must not be
// used after c is changed or destroyed.
CellView CellView::of(const Cell &c) {
    CellView v;
    v.column = c.column;
    v.row = c.row;
    if (c.text) v.text = std::string_view(*c.text);
    v.textRefused = c.textRefused;
    v.cellFlags = c.cellFlags;
    v.backColour = c.backColour;
    v.textColour = c.textColour;
    v.hasBorders = c.hasBorders;
    v.left = c.left;
    v.top = c.top;
    v.right = c.right;
    v.bottom = c.bottom;
    v.fontChanged = c.fontChanged;
    v.font = fontViewOf(c.font);
    v.shadingId = c.shadingId;
    v.shading = c.shading;
    v.source = c.source;
    v.lowLevel = c.lowLevel;
    v.stored = c.stored;
    return v;
}

// Sets the one member that belongs to the record's kind, which is why the accessors check the kind
// before handing a member out. Header and object are held by pointer and a cell's text is
// borrowed, so the record must outlive the view; option and extent are copied.
RecordView::RecordView(const Record &record) : kind_(record.kind()) {
    switch (kind_) {
        case RecordKind::Header:
            header_ = &record.header();
            break;
        case RecordKind::Option:
            option_ = record.option();
            break;
        case RecordKind::Rows:
        case RecordKind::Columns:
            extent_ = record.extent();
            break;
        case RecordKind::Object:
            object_ = &record.object();
            break;
        case RecordKind::Cell:
            cell_ = CellView::of(record.cell());
            break;
    }
}

void RecordView::wrongKind(const char *what) const {
    throw BadResultAccess(std::string("RecordView::") + what + "() on a record of kind " +
                          recordKindName(kind_));
}

const SheetHeader &RecordView::header() const {
    check(kind_ == RecordKind::Header, "header");
    return *header_;
}
const SheetOption &RecordView::option() const {
    check(kind_ == RecordKind::Option, "option");
    return option_;
}
const Extent &RecordView::extent() const {
    check(kind_ == RecordKind::Rows || kind_ == RecordKind::Columns, "extent");
    return extent_;
}
const GraphicObject &RecordView::object() const {
    check(kind_ == RecordKind::Object, "object");
    return *object_;
}

// Builds a record that owns its data, for callers that keep it beyond the next pull. The cell case
// leaves the switch so that the function ends in a return on every path.
Record RecordView::toRecord() const {
    switch (kind_) {
        case RecordKind::Header:
            return Record(kind_, *header_);
        case RecordKind::Option:
            return Record(kind_, option_);
        case RecordKind::Rows:
        case RecordKind::Columns:
            return Record(kind_, extent_);
        case RecordKind::Object:
            return Record(kind_, *object_);
        case RecordKind::Cell:
            break;
    }
    return Record(kind_, cell_.toCell());
}

void PullView::noRecord() {
    throw BadResultAccess("PullView::record() on a pull without a record");
}

const Error &PullView::error() const {
    if (error_ == nullptr) throw BadResultAccess("PullView::error() on a pull without an error");
    return *error_;
}

// Copies the record or error the view points at. Sheet::next is nextView followed by this, which
// makes its result independent of later pulls.
Pull PullView::toPull() const {
    switch (status_) {
        case Pull::Status::Record:
            return Pull::of(record_->toRecord());
        case Pull::Status::Error:
            return Pull::failure(*error_);
        case Pull::Status::End:
            break;
    }
    return Pull::end();
}

// Column letters count in base 26 without a zero digit, so 1 is taken off before each division.
// For 28, (28 - 1) % 26 is 1, a "B", and 27 / 26 leaves 1, an "A" put in front: "AB". For 26 the
// remainder is 25, a "Z", and 0 is left, which ends the loop. Numbers below 1 have no letters and
// give "?".
std::string columnName(int32_t column) {
    if (column < 1) return "?";
    std::string letters;
    int64_t n = column;
    while (n > 0) {
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
        n = (n - 1) / 26;
    }
    return letters;
}

std::string cellAddress(int32_t column, int32_t row) {
    return columnName(column) + std::to_string(row);
}

// ---- Sheet order -------------------------------------------------------------

namespace {

using TitleOrder = Sheet::Impl::TitleOrder;

// The title marks the module's flag grid keeps, ascending: those inside the
// grid, on an axis that has flag bytes at all (rows need a column and columns
// a row in the grid), with the title lines beside them.
TitleOrder titleOrder(const std::set<int32_t> &marks, int32_t last, int32_t otherLast,
                      int32_t lines) {
    TitleOrder order;
    order.lines = lines;
    // Without a line on the other axis there are no flag bytes to hold marks, so the order keeps
    // its title lines but no marks.
    if (otherLast < 0) return order;
    for (int32_t n : marks)
        if (n >= 1 && n <= last) order.marks.push_back(n);
    return order;
}

// The module's renumbering, from the module's own counts.
int32_t toSheetOrder(const TitleOrder &titles, int32_t number) {
    // The distance to the first mark not below number is the count of marks before it. With marks
    // 3 and 5, number 5 has one mark before it and is marked itself; number 4 also has one before
    // it and is not marked.
    const auto before = std::lower_bound(titles.marks.begin(), titles.marks.end(), number);
    const bool marked = before != titles.marks.end() && *before == number;
    return zq::sheetOrder(number, before - titles.marks.begin(), marked, titles.lines);
}

// Its inverse; 0 for a number that no document row takes (behind the titles,
// when the view block has more title lines than marks).
int32_t toDocumentOrder(const TitleOrder &titles, int32_t number) {
    const int64_t count = static_cast<int64_t>(titles.marks.size());
    // Without title lines nothing was moved to the front, so the number stands whatever marks
    // there are.
    if (titles.lines == 0) return number;
    // The marked rows or columns come first in sheet order, in their document order: with marks 3
    // and 5 and two title lines, 1 is document row 3 and 2 is document row 5.
    if (number >= 1 && number <= count) return titles.marks[static_cast<size_t>(number - 1)];
    if (number > count && number <= titles.lines) return 0;
    int64_t n = int64_t{number} - titles.lines;
    // Puts back the places the titles left, each title at or before n moving it on by one. With
    // marks 3 and 5 and two title lines, sheet row 5 starts as 3, passes title 3 and becomes 4;
    // sheet row 6 starts as 4, becomes 5 at title 3 and 6 at title 5. The second step shows why
    // the marks must be ascending: each is compared with the n already moved.
    for (int32_t title : titles.marks)
        if (title <= n) ++n;
    // The sum is kept in 64 bits and clamped here, so extreme numbers end at the limits of int32_t
    // instead of wrapping round.
    return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

}  // namespace

namespace {

// Uses the steady clock, so setting the system time neither stretches nor shortens the budget. A
// negative number of seconds counts as none left, giving a deadline of now.
std::chrono::steady_clock::time_point deadlineIn(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(std::max(seconds, 0.0)));
}

// The end of the document's time budget, as its options set it.
std::optional<std::chrono::steady_clock::time_point> deadlineOf(const DocumentOptions &options) {
    // A fixed point in time set by the caller wins over a length in seconds. With neither there is
    // no deadline, and reading takes as long as it takes.
    if (options.deadline) return *options.deadline;
    if (options.timeoutSeconds > 0) return deadlineIn(options.timeoutSeconds);
    return std::nullopt;
}

}  // namespace

// ---- Reader ----------------------------------------------------------------

Reader::Reader(const SSReaderInterface &table)
    : table_(std::make_shared<const SSReaderInterface>(table)) {}

// The table starts zeroed and is handed on only when fillsTable accepts it; a null function gives
// the same NoLibrary error without being called. The Reader keeps a shared copy, which its
// documents hold too, so they do not need the Reader to stay alive.
Result<Reader> Reader::fromInterface(ZqGetSSReaderInterfaceFn get) {
    SSReaderInterface table{};
    if (get == nullptr || !fillsTable(get, &table))
        return Error{ErrorKind::NoLibrary, "the linked reader did not fill its table of operations"};
    return Reader(table);
}

namespace {

// Leaves the document without a stream. The caller must set file or memory, and the stream taken
// from it, before starting: start reads through stream, and startOthers makes the other contexts'
// streams from file or memory.
std::unique_ptr<Document::Impl> newDocument(std::shared_ptr<const SSReaderInterface> table,
                                            std::string name, DocumentOptions options) {
    auto impl = std::make_unique<Document::Impl>();
    impl->table = std::move(table);
    impl->name = std::move(name);
    impl->options = std::move(options);
    return impl;
}

}  // namespace

namespace {

// The document scanned, its other contexts (when asked for) scanning at the
// same time.
Result<std::unique_ptr<Document>> scanned(std::unique_ptr<Document::Impl> impl) {
    // The others start first so that their scans run beside this one. scanEnded must follow on
    // success and failure alike, because each of them waits for this result before it keeps its
    // own. When the scan failed, impl is destroyed on return and its destructor joins their
    // threads.
    impl->startOthers();
    const std::optional<Error> error = impl->start();
    impl->scanEnded(!error);
    if (error) return *error;
    return Result<std::unique_ptr<Document>>(detail::Access::make(std::move(impl)));
}

}  // namespace

Result<std::unique_ptr<Document>> Reader::open(const std::string &path,
                                               DocumentOptions options) const {
    std::string why;
    int systemError = 0;
    std::unique_ptr<FileStream> file = FileStream::open(path, &why, 0, &systemError);
    if (!file) return Error{ErrorKind::Unreadable, "cannot open it: " + why, systemError};
    // Set before the options are moved into the document: linked files are looked for beside the
    // document unless the caller named another root.
    if (!options.linkedRoot) options.linkedRoot = folderOf(path);
    std::unique_ptr<Document::Impl> impl = newDocument(table_, path, std::move(options));
    impl->file = std::move(file);
    impl->stream = impl->file->host();
    return scanned(std::move(impl));
}

// The bytes move into a memory stream that the document owns, so the caller has nothing to keep
// alive. There is no file whose folder could serve as linkedRoot, so the option stays as the
// caller gave it.
Result<std::unique_ptr<Document>> Reader::openBytes(std::string bytes, std::string name,
                                                    DocumentOptions options) const {
    std::unique_ptr<Document::Impl> impl = newDocument(table_, std::move(name), std::move(options));
    impl->memory = std::make_unique<MemoryStream>(std::move(bytes));
    impl->stream = impl->memory->host();
    return scanned(std::move(impl));
}

Result<std::unique_ptr<Document>> Reader::openDescriptor(int descriptor, std::string name,
                                                         DocumentOptions options) const {
    std::string why;
    // Works on a duplicate, so the caller keeps its own descriptor and may close it at any time.
    // Both refer to one open file and therefore share its read offset. The duplicate is not passed
    // on to programs started with exec.
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return Error{ErrorKind::Unreadable, "cannot open it: " + std::string(std::strerror(errno))};
    // name is used here by adopt and moved into the document further down, so the two cannot
    // change places.
    std::unique_ptr<FileStream> file = FileStream::adopt(own, name, &why);
    if (!file) return Error{ErrorKind::Unreadable, "cannot open it: " + why};
    if (!options.linkedRoot) options.linkedRoot = "";
    std::unique_ptr<Document::Impl> impl = newDocument(table_, std::move(name), std::move(options));
    impl->file = std::move(file);
    impl->stream = impl->file->host();
    return scanned(std::move(impl));
}

Result<std::unique_ptr<Document>> openBytesWithFaults(const Reader &reader, std::string bytes,
                                                      std::string name, DocumentOptions options,
                                                      const StreamFaults &faults) {
    std::unique_ptr<Document::Impl> impl =
        newDocument(std::make_shared<const SSReaderInterface>(reader.table()), std::move(name),
                    std::move(options));
    impl->memory = std::make_unique<MemoryStream>(std::move(bytes));
    // The faults must be in place before start, whose scan already reads through this stream.
    impl->memory->faults() = faults;
    impl->stream = impl->memory->host();
    // Calls start directly rather than scanned, so a document opened this way has a single context
    // whatever options.contexts says.
    if (std::optional<Error> error = impl->start()) return *error;
    return Result<std::unique_ptr<Document>>(detail::Access::make(std::move(impl)));
}

// ---- Document --------------------------------------------------------------

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The order matters. The other contexts go first, since their threads use this Impl. Then an open
// sheet is closed, because its context belongs to the document's, which is destroyed last. Stream
// and environment live in impl_ and are still there for all three steps.
Document::~Document() {
    impl_->stopOthers();
    // A Sheet object may outlive its document. Closing it here clears its document pointer, so its
    // later pulls return the end and its destructor does nothing.
    if (impl_->openSheet != nullptr) impl_->openSheet->close();
    if (impl_->context != nullptr) impl_->table->destroyDocument(impl_->context);
}

const std::string &Document::name() const { return impl_->name; }
const std::vector<SheetInfo> &Document::sheets() const { return impl_->sheets; }
bool Document::complete() const { return impl_->complete; }
int64_t Document::truncatedBytes() const { return impl_->truncatedBytes; }
const DocumentOptions &Document::options() const { return impl_->options; }

// The stream's figures are those of this context's own stream; what other contexts have read is
// not added.
Document::Reading Document::reading() const {
    Reading reading;
    if (impl_->file) {
        reading.size = impl_->file->size();
        reading.position = impl_->file->position();
        reading.longLines = impl_->file->longLines();
    } else if (impl_->memory) {
        reading.size = static_cast<int64_t>(impl_->memory->bytes().size());
        reading.position = impl_->memory->position();
        reading.longLines = impl_->memory->longLines();
    }
    reading.memoryInUse = impl_->environment.stats().heldBytes;
    return reading;
}

void Document::restartClock(double secondsLeft) {
    // Does nothing for a document without a time limit in seconds, nor after a failure: failures
    // are kept for good, so new time could not revive the document.
    if (impl_->options.timeoutSeconds <= 0 || impl_->failure) return;
    impl_->deadline = deadlineIn(secondsLeft);
    impl_->faults()->setDeadline(*impl_->deadline);
    impl_->restartOthers();
}

// Names the limit when it was given in seconds, "%g" printing 30 as "30" and 0.5 as "0.5". A fixed
// deadline has no length to name, so the message stays short.
Error Document::Impl::timedOut() const {
    if (options.timeoutSeconds <= 0) return Error{ErrorKind::TimedOut, "timed out"};
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%g", options.timeoutSeconds);
    return Error{ErrorKind::TimedOut,
                 std::string("timed out: reading it took longer than the limit of ") + seconds +
                     (options.timeoutSeconds == 1 ? " second" : " seconds")};
}

Error Document::Impl::unreadable(const std::string &where) const {
    return Error{ErrorKind::Unreadable, "read error" + where + ": " + std::strerror(ioError()),
                 ioError()};
}

// The first failure is kept and returned by each later call, so the sheet named in the message is
// the one being read when it was first noticed. Running out of time is looked at before the I/O
// error and wins when both are set.
std::optional<Error> Document::Impl::streamFailure(const std::string *sheetName) {
    if (!failure && streamTimedOut()) failure = timedOut();
    if (!failure && ioError() != 0)
        failure = unreadable(sheetName != nullptr ? " in sheet \"" + *sheetName + "\"" : "");
    return failure;
}

Error Document::Impl::outOfMemory() const {
    if (options.maxMemory > 0)
        return Error{ErrorKind::OutOfMemory,
                     "out of memory: reading it needs more than the limit of " +
                         std::to_string(options.maxMemory) + " bytes"};
    return Error{ErrorKind::OutOfMemory, "out of memory"};
}

// Counts the bytes after the last line feed, which start stores as truncatedBytes. "ab\ncd" has
// its line feed at 2 and size 5, so 5 - 2 - 1 gives 2; data ending in a line feed gives 0, and
// data without one gives its whole size.
int64_t Document::Impl::bytesAfterLastLineEnd() const {
    if (memory) {
        const std::string &bytes = memory->bytes();
        const size_t end = bytes.rfind('\n');
        return static_cast<int64_t>(end == std::string::npos ? bytes.size()
                                                             : bytes.size() - end - 1);
    }
    if (!file) return 0;
    // From the end back to the last LF: as far as the last line is long.
    char piece[4096];
    // Goes back in pieces of at most 4096 bytes: a file of 5000 bytes is read from 904 to 5000,
    // then from 0 to 904. pread leaves the descriptor's offset where it was, so the scan that
    // follows is not disturbed.
    for (int64_t end = file->size(); end > 0;) {
        const int64_t start = std::max<int64_t>(0, end - static_cast<int64_t>(sizeof piece));
        const ssize_t n = ::pread(file->descriptor(), piece, static_cast<size_t>(end - start),
                                  static_cast<off_t>(start));
        // end has not moved, so an interrupted read is simply repeated for the same piece.
        if (n < 0 && errno == EINTR) continue;
        if (n != end - start) return 0;  // the read reports its own failure
        // i is one past the byte looked at, so start + i is the place right after the line feed,
        // and the file's size less that is the count of bytes behind it.
        for (ssize_t i = n; i > 0; --i)
            if (piece[i - 1] == '\n') return file->size() - (start + i);
        end = start;
    }
    return file->size();
}

// Sets up the limits and callbacks, has the module scan the document, and copies out its sheet
// list. Memory cap, deadline and link opener must be in place before the module is called, since
// it allocates, reads and may open files from then on. No error is returned for a partly read
// document either; complete tells the difference.
std::optional<Error> Document::Impl::start() {
    if (sharedCap)
        environment.shareCap(sharedCap, others.size() > 0);
    else if (options.maxMemory > 0)
        environment.capBytes(options.maxMemory);
    // startOthers may have set the deadline already. Keeping that value gives every context the
    // same end rather than one counted from its own start.
    if (!deadline) deadline = deadlineOf(options);
    if (deadline) faults()->setDeadline(*deadline);
    truncatedBytes = bytesAfterLastLineEnd();
    links = std::make_unique<LinkedFiles>(options.linkedRoot.value_or(""));
    // The callback holds a plain pointer, so links must stay in place for as long as the module
    // can open files through the environment.
    LinkedFiles *linked = links.get();
    environment.setOpenFile(
        [linked](const char *path, const char *mode) { return linked->open(path, mode); });

    context = table->createDocument(0, 0, stream, environment.host(), 0, options.optionFlags);
    if (context == nullptr) return outOfMemory();
    // Zeroed so that a module that gives up early leaves a null sheet list, which the test after
    // the call skips.
    std::memset(&info, 0, sizeof(info));
    // Clears what creating the context may have left, so that a code found later comes from the
    // open.
    environment.resetErrorCode();
    if (options.storedValues) lineTap().watchDefaultFormat();
    const int32_t result = table->openDocument(context, &info, 0);
    // Stops the watch whether or not one was started, and before the sheets are read, so
    // defaultFormat holds what the scan alone came upon.
    defaultFormat = lineTap().stopWatching();
    // The list is copied before the result is judged, because a scan that failed half way may
    // still have found usable sheets.
    if (info.sheets != nullptr) {
        for (int32_t i = 0; i < info.sheetCount; ++i) {
            const SheetEntry &entry = info.sheets[i];
            SheetInfo sheet;
            sheet.number = i + 1;
            // A name that fills its field has no terminating zero. The module's own count is kept
            // beside it as nameLength and is not used for the copy.
            sheet.name.assign(entry.name, strnlen(entry.name, sizeof(entry.name)));
            sheet.nameLength = entry.nameLength;
            sheet.viewOffset = entry.viewOffset;
            sheets.push_back(std::move(sheet));
        }
    }
    // Whatever the module made of a short read, a stream that failed or ran
    // out of time, or memory refused, is what went wrong.
    if (std::optional<Error> error = streamFailure()) return error;
    if (environment.stats().failures > 0) return outOfMemory();
    if (result == 1 && !sheets.empty()) return std::nullopt;
    // The module did not report success but found sheets: the document opens with those, and
    // complete tells the caller that more may be lacking.
    if (!sheets.empty()) {
        complete = false;
        return std::nullopt;
    }
    return classifyOpenFailure(result);
}

// The module reports a failed open only as 0 (and errorCode 4); the signature
// line, read again here, tells the user which part is wrong.
Error Document::Impl::classifyOpenFailure(int32_t result) {
    char head[kHeadLength];
    size_t have = 0;
    if (stream->begin(stream) != 0) {
        // A stream may hand over less than was asked, so the reads are gathered until the head is
        // full or the stream has no more. A short document leaves have below the size of head, and
        // the check is told how much there is.
        while (have < sizeof(head)) {
            const int32_t n =
                stream->read(stream, head + have, static_cast<uint32_t>(sizeof(head) - have));
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        if (stream->end != nullptr) stream->end(stream);
    }
    if (have == 0)
        return Error{ErrorKind::NotThisFormat, "not a document of this format: the file is empty"};
    switch (zq::checkSignatureBytes(head, static_cast<int32_t>(have))) {
        case zq::SignatureCheck::NoSignature:
            return Error{ErrorKind::NotThisFormat,
                         std::string("not a document of this format: it does not begin with \"") +
                             zq::kSignature + "\""};
        case zq::SignatureCheck::UnknownVersion: {
            // The document may end inside the version field, so no more is taken than was read.
            // The difference is unsigned and needs the whole signature to be in head, which holds
            // once the check has got as far as the version.
            const std::string version(
                head + kSignatureLength,
                std::min(have - kSignatureLength, static_cast<size_t>(zq::kVersionDigits)));
            return Error{ErrorKind::NotThisFormat, "format version \"" + printable(version) +
                                                       "\" is not one this reader knows (" +
                                                       knownVersions() + ")"};
        }
        case zq::SignatureCheck::NoEncoding:
            return Error{ErrorKind::NotThisFormat,
                         "not a document of this format: its first line has no \"ENCODING=\" "
                         "after the version"};
        case zq::SignatureCheck::Accepted:
            break;
    }
    // The first line is in order, so the fault lies deeper: a module that reported success without
    // sheets means an empty document, anything else a damaged one.
    if (result == 1) return Error{ErrorKind::NoSheets, "the document has no sheets"};
    return Error{ErrorKind::Damaged,
                 "the document is damaged: its sheet tables name a sheet that does not exist"};
}

// Names are tried before numbers, so a sheet named "2" is found ahead of the second sheet. Numbers
// count from 1 and the result from 0: "3" gives 2 when no sheet has that name and there are at
// least three.
std::optional<size_t> Document::findSheet(const std::string &nameOrNumber) const {
    const std::vector<SheetInfo> &sheets = impl_->sheets;
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].name == nameOrNumber) return i;
    // At most nine digits, so that stol cannot overflow even where long has 32 bits; the largest
    // is 999999999.
    if (nameOrNumber.empty() || nameOrNumber.size() > 9 ||
        !std::all_of(nameOrNumber.begin(), nameOrNumber.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const long number = std::stol(nameOrNumber);
    if (number < 1 || static_cast<size_t>(number) > sheets.size()) return std::nullopt;
    return static_cast<size_t>(number - 1);
}

// Opens a sheet over the document's one stream, which is why a second is refused until the first
// is closed. The result can be a sheet although the module was refused some memory; the first pull
// then reports it.
Result<std::unique_ptr<Sheet>> Document::openSheet(size_t index) {
    Impl &d = *impl_;
    if (d.openSheet != nullptr)
        return Error{ErrorKind::SheetBusy, "another sheet of this document is open"};
    if (index >= d.sheets.size())
        return Error{ErrorKind::NoSuchSheet, "there is no sheet " + std::to_string(index + 1) +
                                                 " (the document has " +
                                                 std::to_string(d.sheets.size()) + ")"};
    const SheetInfo &info = d.sheets[index];
    if (d.failure) return *d.failure;  // the document's stream has failed or run out of time
    TitleLines titleLines;
    // Titles and cells are read through the same stream, so this is done before the module opens
    // the sheet and starts reading for itself.
    SheetTitles titles = readSheetTitles(d.stream, info.viewOffset, &titleLines);
    auto callback = std::make_unique<SheetCallback>();
    callback->keepRequests(false);
    // The environment counts refusals over the document's whole life, so only a rise during this
    // open says anything about this sheet.
    const int64_t failuresBefore = d.environment.stats().failures;
    SheetContext *context = d.table->openSheet(d.context, callback->cookie(), info.viewOffset,
                                               &SheetCallback::callback, d.options.openFlags);
    // Looked at before the null test: a stream failure explains a missing context better than
    // damage does. The module may have made a context all the same, and that has to be closed
    // here, as no Sheet will own it.
    if (std::optional<Error> error = d.streamFailure(&info.name)) {
        if (context != nullptr) d.table->closeSheet(context);
        return *error;
    }
    if (context == nullptr) {
        // A refusal during the open means the module ran out of memory. Without one, the missing
        // context comes from the document's own data.
        if (d.environment.stats().failures > failuresBefore) {
            Error error = d.outOfMemory();
            error.message += " (opening sheet \"" + info.name + "\")";
            return error;
        }
        return Error{ErrorKind::Damaged, "sheet \"" + info.name +
                                             "\" cannot be opened: its view block or the "
                                             "document's sheet tables are damaged"};
    }
    auto sheet = std::make_unique<Sheet::Impl>();
    sheet->document = &d;
    sheet->info = info;
    sheet->context = context;
    sheet->callback = std::move(callback);
    sheet->titles = std::move(titles);
    sheet->titleLines = titleLines;
    std::memset(&sheet->chunk, 0, sizeof(sheet->chunk));
    // The open goes on without what was refused (a row's format ids, the
    // title tables); the sheet's first pull says so.
    if (d.environment.stats().failures > failuresBefore) sheet->openFailures = failuresBefore;
    // Marks the document as busy until Sheet::Impl::close clears the pointer. It does not own the
    // sheet.
    d.openSheet = sheet.get();
    return Result<std::unique_ptr<Sheet>>(std::unique_ptr<Sheet>(new Sheet(std::move(sheet))));
}

// ---- Contexts of one document -----------------------------------------------

namespace {

// The sheets of one readSheets call, handed out in order to the contexts
// that take part. The first is taken by the caller's context before the
// others may take any.
struct SheetJob {
    std::vector<size_t> indexes;
    Document::SheetReader read;
    // The next position to hand out. Its atomic increment gives each position to one context,
    // whichever asks first.
    std::atomic<size_t> next{0};
    // Set once read returns false: no context then takes a further sheet, while those already
    // reading finish theirs.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable done;
    size_t busy = 0;      // contexts reading for it; under mutex
    bool closed = false;  // the caller is done: no context joins any more

    // Reads sheets with the document until none is left, the first being
    // first (already taken, or none).
    void work(Document &document, std::optional<size_t> first) {
        for (;;) {
            // Relaxed is enough, as the flag guards no other data; seeing it late costs at most
            // one more sheet.
            if (stop.load(std::memory_order_relaxed)) return;
            // A position taken in advance is used in the first round only; after the reset each
            // round takes its own from the counter. Contexts that find nothing left push the
            // counter past the end, which the size test allows for.
            const size_t position = first ? *first : next.fetch_add(1);
            first.reset();
            if (position >= indexes.size()) return;
            // opened goes out of scope at the end of the round, which closes the sheet and frees
            // the document for the next. A reader that moves the sheet out and keeps it would get
            // SheetBusy for the next one.
            Result<std::unique_ptr<Sheet>> opened = document.openSheet(indexes[position]);
            // Called on the thread of whichever context took the sheet, so read must bear calls
            // from several threads at once. position is the place in indexes, not the sheet's
            // index.
            if (!read(position, opened, document)) stop = true;
        }
    }
};

// Compares names and view offsets in order. Equal lists mean that an index stands for the same
// sheet in both contexts.
bool sameSheets(const std::vector<SheetInfo> &a, const std::vector<SheetInfo> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].viewOffset != b[i].viewOffset) return false;
    return true;
}

}  // namespace

// Another context of a document: a thread that opens the document over a
// stream of its own, then waits for sheets to read.
struct Document::Impl::Context {
    std::thread thread;
    std::atomic<bool> cancel{false};  // watched by its stream: ends a scan no longer wanted
    std::mutex mutex;
    std::condition_variable wake;
    std::unique_ptr<Document> document;  // null until its open succeeded
    std::shared_ptr<SheetJob> job;       // posted, not yet taken
    bool leave = false;

    void run(std::unique_ptr<Document::Impl> impl, Document::Impl *first);
};

// The life of one thread: scan, compare with the first context, then serve jobs until told to
// leave. A context whose scan failed or differed keeps no document and ends at once; jobs posted
// to it are then never taken, and the others read those sheets.
void Document::Impl::Context::run(std::unique_ptr<Document::Impl> impl, Document::Impl *first) {
    const bool fine = !impl->start();
    // Taken only when it found what the first context found.
    std::unique_ptr<Document> opened;
    // waitForScan has to come first. It blocks until the first context's scan is over, and only
    // then may first->sheets be read from this thread.
    if (first->waitForScan() && fine && sameSheets(impl->sheets, first->sheets) && !cancel)
        opened = detail::Access::make(std::move(impl));
    // Frees a scan that is not wanted before taking the lock; after the move above the pointer is
    // already null.
    impl.reset();
    std::unique_lock<std::mutex> lock(mutex);
    // Set under the mutex, because restartOthers looks at document from another thread.
    document = std::move(opened);
    while (document) {
        wake.wait(lock, [this] { return leave || job != nullptr; });
        if (leave) break;
        std::shared_ptr<SheetJob> taken = std::move(job);
        job.reset();
        // Released while sheets are read, so that restartOthers, stopOthers and the next
        // readSheets need not wait for a whole job.
        lock.unlock();
        bool joined = false;
        {
            std::lock_guard<std::mutex> jobLock(taken->mutex);
            // Testing closed and raising busy under one lock closes the gap in which readSheets
            // could see no reader, return, and have this context start after it.
            if (!taken->closed) {
                ++taken->busy;
                joined = true;
            }
        }
        if (joined) {
            taken->work(*document, std::nullopt);
            std::lock_guard<std::mutex> jobLock(taken->mutex);
            --taken->busy;
            taken->done.notify_all();
        }
        lock.lock();
    }
    // The document goes on this thread, where it was made.
    std::unique_ptr<Document> last = std::move(document);
    lock.unlock();
    last.reset();
}

// Covers an open that failed before a Document was made. After ~Document the list is already
// empty, and the call changes nothing.
Document::Impl::~Impl() { stopOthers(); }

// Starts the further contexts, each with its own environment and stream and a thread that scans
// the same document. The calling context counts as one, so contexts set to 4 starts three threads.
void Document::Impl::startOthers() {
    // An object data sink takes the calls of one thread.
    if (options.contexts <= 1 || options.objectData != nullptr) return;
    // Fixed once, before the options are copied: otherwise each context would count its seconds
    // from its own start.
    if (!deadline) deadline = deadlineOf(options);
    // One cap for all contexts together. Without it each could use maxMemory by itself, and three
    // of them three times the limit.
    if (options.maxMemory > 0) sharedCap = std::make_shared<SharedCap>(options.maxMemory);
    for (size_t i = 1; i < options.contexts; ++i) {
        auto other = std::make_unique<Document::Impl>();
        other->table = table;
        other->name = name;
        other->options = options;
        // Keeps the new context from starting others of its own.
        other->options.contexts = 1;
        other->deadline = deadline;
        other->sharedCap = sharedCap;
        if (file) {
            other->file = file->reopen();
            // A file that cannot be opened again is no error: the document goes on with the
            // contexts it has so far.
            if (!other->file) break;
            other->stream = other->file->host();
        } else {
            other->memory = std::make_unique<MemoryStream>(memory->sharedBytes());
            other->stream = other->memory->host();
        }
        auto waiting = std::make_unique<Context>();
        // Must be set before the thread starts, since the stream is in that thread's hands from
        // then on.
        other->faults()->watch(&waiting->cancel);
        Context *c = waiting.get();
        others.push_back(std::move(waiting));
        // The thread takes the Impl over: release gives up ownership here and the lambda wraps the
        // pointer again. c stays valid while the vector grows, because the Context itself lives on
        // the heap. this stays valid because the destructor joins the thread before the Impl goes.
        c->thread = std::thread([c, other = other.release(), this]() {
            c->run(std::unique_ptr<Document::Impl>(other), this);
        });
    }
}

void Document::Impl::scanEnded(bool fine) {
    std::lock_guard<std::mutex> lock(scanMutex);
    scanOver = true;
    scanFine = fine;
    scanned.notify_all();
}

// The condition is tested under the lock, so a scan that ended before the wait began is not missed
// and a spurious wake-up does no harm.
bool Document::Impl::waitForScan() {
    std::unique_lock<std::mutex> lock(scanMutex);
    scanned.wait(lock, [this] { return scanOver; });
    return scanFine;
}

// Ends and joins the other contexts, wherever they are: waiting for the first scan, scanning, or
// waiting for a job. All are told before the first is joined, so they wind down side by side.
// Calling it again is harmless, as the list is then empty.
void Document::Impl::stopOthers() {
    // Wakes contexts that still wait for the first scan, without changing the result that was
    // recorded.
    scanEnded(scanFine);
    for (const std::unique_ptr<Context> &other : others) {
        other->cancel = true;
        {
            std::lock_guard<std::mutex> lock(other->mutex);
            // Set under the mutex, so that it cannot fall between a thread's test of the condition
            // and its wait, where the wake-up would be lost.
            other->leave = true;
        }
        other->wake.notify_all();
    }
    for (const std::unique_ptr<Context> &other : others)
        if (other->thread.joinable()) other->thread.join();
    others.clear();
}

// Passes the new deadline on to contexts whose open is done. One that is still scanning has no
// document yet and keeps the deadline it started with.
void Document::Impl::restartOthers() {
    for (const std::unique_ptr<Context> &other : others) {
        std::lock_guard<std::mutex> lock(other->mutex);
        if (other->document) {
            Document::Impl &impl = detail::Access::of(*other->document);
            impl.deadline = deadline;
            if (deadline) impl.faults()->setDeadline(*deadline);
        }
    }
}

// Counts the contexts started, including one that ended because its scan failed or differed.
size_t Document::contexts() const { return 1 + impl_->others.size(); }
// Joins the threads; from then on readSheets reads the sheets one after another with this context.
void Document::closeContexts() { impl_->stopOthers(); }

// Reads the sheets named by indexes, on several contexts where there are any, and returns when no
// context is reading for this call any more. With more than one context the order in which sheets
// are finished is open, and position tells read which one it has.
void Document::readSheets(const std::vector<size_t> &indexes, const SheetReader &read) {
    if (indexes.empty()) return;
    // With no other context, or just one sheet, there is nothing to share out. With a sheet
    // already open this context could not take part, so each openSheet here hands read a SheetBusy
    // error instead.
    if (impl_->others.empty() || impl_->openSheet != nullptr || indexes.size() == 1) {
        for (size_t position = 0; position < indexes.size(); ++position) {
            Result<std::unique_ptr<Sheet>> opened = openSheet(indexes[position]);
            if (!read(position, opened, *this)) break;
        }
        return;
    }
    auto job = std::make_shared<SheetJob>();
    job->indexes = indexes;
    job->read = read;
    // Taken before the job is posted, so the caller's context gets the first sheet however quickly
    // the others wake.
    const size_t first = job->next.fetch_add(1);
    for (const std::unique_ptr<Impl::Context> &other : impl_->others) {
        std::lock_guard<std::mutex> lock(other->mutex);
        other->job = job;
        other->wake.notify_all();
    }
    job->work(*this, first);
    // A context still scanning takes part no more; those reading finish.
    std::unique_lock<std::mutex> lock(job->mutex);
    // Contexts that wake later see closed and do not join. The wait then lasts until the ones
    // reading are done, so read and what it refers to are not used after this function returns.
    // The job itself is shared, since a late context may still hold it.
    job->closed = true;
    job->done.wait(lock, [&] { return job->busy == 0; });
}

// ---- Sheet -----------------------------------------------------------------

Sheet::Sheet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Sheet::~Sheet() { impl_->close(); }

const SheetInfo &Sheet::info() const { return impl_->info; }
const SheetTitles &Sheet::titles() const { return impl_->titles; }
Pull Sheet::next() { return impl_->nextView().toPull(); }
// The view points into this sheet's own storage and holds until the next pull or the sheet's
// closing; next makes a copy for callers that keep the record.
PullView Sheet::nextView() { return impl_->nextView(); }

// The title orders are built when the header record is pulled, so the answer counts from then on.
// 0 means that no document row stands at that place.
int32_t Sheet::documentRow(int32_t row) const { return toDocumentOrder(impl_->titleRows, row); }
int32_t Sheet::documentColumn(int32_t column) const {
    return toDocumentOrder(impl_->titleColumns, column);
}

// Pulls what is left of the sheet. An error is added to the grid and the loop goes on, because
// records can still follow one; only the end stops it.
Grid Sheet::readGrid() {
    Grid grid;
    grid.info = impl_->info;
    for (;;) {
        const PullView pull = impl_->nextView();
        if (pull.atEnd()) break;
        if (pull.isError())
            grid.add(pull.error());
        else
            grid.add(pull.record());
    }
    grid.finish(impl_->titles);
    return grid;
}

// Runs from ~Sheet, from ~Document, or from both; the null document makes the second call do
// nothing. The module's context is closed first, while the table can still be reached through
// document.
void Sheet::Impl::close() {
    if (document == nullptr) return;
    if (context != nullptr) document->table->closeSheet(context);
    context = nullptr;
    document->openSheet = nullptr;
    document = nullptr;
}

PullView Sheet::Impl::recordPull() {
    return detail::Access::pull(Pull::Status::Record, &view, nullptr);
}

// The pull holds only a pointer, so the error is kept in the sheet until another replaces it.
PullView Sheet::Impl::errorPull(Error failure) {
    heldError = std::move(failure);
    return detail::Access::pull(Pull::Status::Error, nullptr, &heldError);
}

// Makes one pull: an error, a record or the end. A problem met while a record was made comes out
// first, as an error, and the record itself with the next call. Only a stream failure drops the
// record and ends the sheet.
PullView Sheet::Impl::nextView() {
    // Must come before the text blocks are released: the record waiting here was made by the last
    // call, and its text still lies in one of them.
    if (pendingView) {
        pendingView = false;
        return recordPull();
    }
    if (ended || document == nullptr) return detail::Access::pull(Pull::Status::End, nullptr, nullptr);
    // The last view's texts go with it.
    callback->releaseTextBlocks();
    if (openFailures) {
        // Memory refused while the sheet was opened is reported once, ahead of the first record.
        // The callback was new then, so its refusals are counted from 0.
        const int64_t failuresBefore = *openFailures;
        openFailures.reset();
        if (std::optional<Error> problem = problemSince(failuresBefore, 0))
            return errorPull(std::move(*problem));
    }
    // Work that reads nothing (the format-only walk) counts against the
    // time budget too.
    if (document->window().outOfTime()) document->streamFailure();
    // The failure belongs to the document, so it also ends a sheet that had read without trouble
    // so far.
    if (document->failure) {
        ended = true;
        return errorPull(*document->failure);
    }
    Environment &environment = document->environment;
    // The counts run on over the whole sheet or document; taking them before the call lets a rise
    // afterwards be laid to this pull.
    const int64_t failuresBefore = environment.failures();
    const int64_t refusalsBefore = callback->refusedTexts();
    environment.resetErrorCode();
    // Lets takeObject tell whether the module asked for a linked file during this pull.
    const size_t linksBefore = document->links->requestCount();
    const int32_t result = document->table->nextChunk(context, &chunk);
    bool made = false;
    std::optional<Error> unknown;
    if (result != ZQ_CHUNK_READY) {
        ended = true;
    } else if (chunk.kind == CHUNK_OBJECT) {
        heldObject = takeObject(linksBefore);
        detail::Access::kind(view) = RecordKind::Object;
        detail::Access::object(view) = &heldObject;
        made = true;
    } else if (chunk.kind == CHUNK_SHEET || chunk.kind == CHUNK_SHEET_OPTION ||
               chunk.kind == CHUNK_ROWS || chunk.kind == CHUNK_COLUMNS ||
               chunk.kind == CHUNK_CELL) {
        viewChunk();
        made = true;
    } else {
        unknown = Error{ErrorKind::Damaged, "the reader produced a record of unknown kind " +
                                                std::to_string(chunk.kind)};
    }
    // A stream that failed or ran out of time ends the sheet and the
    // document where it happened; the record the short read made is dropped.
    if (document->streamTimedOut() || document->ioError() != 0) {
        if (std::optional<Error> failure = document->streamFailure(&info.name)) {
            ended = true;
            return errorPull(*failure);
        }
    }
    // Most pulls meet no problem: the counts say so before any error is made.
    if (unknown || environment.errorCode() != 0 || environment.failures() != failuresBefore ||
        callback->refusedTexts() != refusalsBefore) {
        std::optional<Error> problem =
            unknown ? unknown : problemSince(failuresBefore, refusalsBefore);
        if (problem) {
            // The record is not lost: the next call returns it. When none was made, the next call
            // pulls afresh or returns the end.
            pendingView = made;
            return errorPull(std::move(*problem));
        }
    }
    if (made) return recordPull();
    return detail::Access::pull(Pull::Status::End, nullptr, nullptr);
}

// Turns what went wrong since the counts were taken into an error, or nothing. A bad cell address
// is looked at first; memory refused in the same pull is then reported only if a later pull meets
// it again.
std::optional<Error> Sheet::Impl::problemSince(int64_t failuresBefore, int64_t refusalsBefore) {
    Environment &environment = document->environment;
    if (environment.errorCode() == ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS) {
        environment.resetErrorCode();
        return Error{ErrorKind::BadCellAddress,
                     "a cell line of sheet \"" + info.name +
                         "\" addresses a cell outside the sheet's grid (A1:" +
                         cellAddress(lastColumn, lastRow) +
                         "); the sheet's cell lines after it were not read"};
    }
    if ((environment.failures() > failuresBefore ||
         callback->refusedTexts() > refusalsBefore) &&
        !reportedMemory) {
        // A sheet says once that it is incomplete; further refusals in it would repeat the same
        // message for record after record.
        reportedMemory = true;
        Error error = document->outOfMemory();
        error.message += " (sheet \"" + info.name + "\" is incomplete)";
        return error;
    }
    return std::nullopt;
}

void Sheet::Impl::viewChunk() {
    RecordKind &kind = detail::Access::kind(view);
    switch (chunk.kind) {
        case CHUNK_SHEET: {
            const SheetChunkBody &b = chunk.body.sheet;
            // Filled in place and kept by the sheet, so the view needs only a pointer to it.
            SheetHeader &h = heldHeader;
            h.sheetType = b.sheetType;
            h.lastRow = b.lastRow;
            h.lastColumn = b.lastColumn;
            h.sheetFlag1 = b.sheetFlag1;
            h.sheetFlag2 = b.sheetFlag2;
            h.defaultColumnWidth = b.defaultColumnWidth;
            h.defaultFontSize = b.defaultFontSize;
            std::copy(std::begin(b.pageSettings), std::end(b.pageSettings), h.pageSettings.begin());
            h.defaultFontFlag = b.defaultFontFlag;
            h.defaultFont = fontOf(b.defaultFont);
            h.defaultShadingId = b.defaultShadingId;
            h.sheetFlag3 = b.sheetFlag3;
            lastRow = h.lastRow;
            lastColumn = h.lastColumn;
            // Needs lastRow and lastColumn, so it follows them, and must be done before a
            // format-only cell or an object arrives, whose positions are put into sheet order with
            // it. Each axis passes the other's last line, which decides whether it can have marks.
            titleRows = titleOrder(titles.rows, lastRow, lastColumn, titleLines.rows);
            titleColumns = titleOrder(titles.columns, lastColumn, lastRow, titleLines.columns);
            kind = RecordKind::Header;
            detail::Access::header(view) = &heldHeader;
            return;
        }
        case CHUNK_SHEET_OPTION:
            kind = RecordKind::Option;
            detail::Access::option(view) = SheetOption{chunk.body.option.optionValue};
            return;
        case CHUNK_ROWS:
        case CHUNK_COLUMNS: {
            const ExtentChunkBody &b = chunk.body.extent;
            kind = chunk.kind == CHUNK_ROWS ? RecordKind::Rows : RecordKind::Columns;
            detail::Access::extent(view) = Extent{b.first, b.last, b.extent};
            return;
        }
        // nextView lets five kinds through to here and four have their case above, so what remains
        // is a cell.
        default:
            kind = RecordKind::Cell;
            viewCell();
    }
}

// The cell's view over the chunk and its text block, which stays the
// callback's until the next pull.
void Sheet::Impl::viewCell() {
    const CellChunkBody &b = chunk.body.cell;
    // The same view is filled again for cell after cell. Each field must therefore be set on each
    // path, also to its empty value, or it would show what the cell before it had.
    CellView &c = detail::Access::cell(view);
    c.column = b.column;
    c.row = b.row;
    c.lowLevel.textLength = b.textLength;
    if (b.text != nullptr) {
        // A negative length counts as 0, since it would become huge as a size_t. Within the length
        // the text ends at its first zero byte.
        const size_t size = b.textLength > 0 ? static_cast<size_t>(b.textLength) : 0;
        c.text = std::string_view(b.text, strnlen(b.text, size));
        c.textRefused = false;
    } else {
        c.text.reset();
        // No text block but a length above 0 means that the cell has a text and the block for it
        // was refused; with a length of 0 the cell simply has none.
        c.textRefused = b.textLength > 0;
    }
    c.cellFlags = b.cellFlags;
    c.backColour = Colour::of(b.backColour);
    c.textColour = Colour::of(b.textColour);
    c.hasBorders = b.hasBorders != 0;
    if (c.hasBorders) {
        c.left = borderOf(b.leftBorderStyle, b.leftBorderColour);
        c.top = borderOf(b.topBorderStyle, b.topBorderColour);
        c.right = borderOf(b.rightBorderStyle, b.rightBorderColour);
        c.bottom = borderOf(b.bottomBorderStyle, b.bottomBorderColour);
    } else {
        c.left = c.top = c.right = c.bottom = Border{};
    }
    c.fontChanged = b.fontChanged == ZQ_FONT_WRITTEN;
    c.font = c.fontChanged ? fontViewOf(b.font) : FontView{};
    c.source = b.fontChanged == ZQ_FONT_FORMAT_ONLY ? Cell::Source::FormatOnly
                                                    : Cell::Source::CellLine;
    // Only a cell line's record has a value; a format-only cell's fields
    // are those of the record handed back.
    c.stored = c.fontChanged && document->options.storedValues
                   ? readStoredValue(document->lineTap(), document->streamPosition(),
                                     document->defaultFormat, c.text)
                   : StoredValue{};
    // The module numbers a format-only cell by its grid position; every
    // other cell comes in sheet order already.
    if (c.formatOnly()) {
        c.row = toSheetOrder(titleRows, c.row);
        c.column = toSheetOrder(titleColumns, c.column);
    }
    c.shadingId = b.shadingId;
    c.shading.reset();
    // The two ids left out here have no shading to look up. For others the callback may know none,
    // and then shadingId is kept while shading stays empty.
    if (b.shadingId != 0 && b.shadingId != -1) {
        if (const ShadingSpec *spec = callback->shading(b.shadingId))
            c.shading = Shading{spec->pattern, spec->percent, Colour::of(spec->foreground),
                                Colour::of(spec->background)};
    }
    c.lowLevel.trailerFlag = b.trailerFlag;
    c.lowLevel.trailerCode = b.trailerCode;
    c.lowLevel.trailerValue = b.trailerValue;
}

// Copies out an object and frees what came with it. Descriptor and data stream are valid only
// during this pull, so nothing of them is left for the caller to release.
GraphicObject Sheet::Impl::takeObject(size_t linksBefore) {
    const ObjectChunkBody &b = chunk.body.object;
    GraphicObject o;
    o.objectType = b.objectType;
    // Object anchors come in the document's numbering.
    o.fromColumn = toSheetOrder(titleColumns, b.fromColumn);
    o.fromRow = toSheetOrder(titleRows, b.fromRow);
    o.toColumn = toSheetOrder(titleColumns, b.toColumn);
    o.toRow = toSheetOrder(titleRows, b.toRow);
    o.fromX = b.fromX;
    o.fromY = b.fromY;
    o.toX = b.toX;
    o.toY = b.toY;
    o.hasFrame = b.hasFrame != 0;
    for (size_t i = 0; i < o.frame.size(); ++i)
        o.frame[i] = borderOf(b.frame[i].style, b.frame[i].colour);

    LinkedFiles &links = *document->links;
    // The count rose during this pull, so the list is not empty and its last entry is this
    // object's.
    if (links.requestCount() > linksBefore) o.link = links.requests().back();
    Environment &environment = document->environment;
    GraphicObjectInfo *descriptor = b.objectInfo;
    // A descriptor that the environment does not know as a living block is neither read nor
    // released; the object is returned without one.
    if (descriptor == nullptr || !environment.isLive(descriptor)) return o;
    o.hasDescriptor = true;
    o.descriptorTag = descriptor->descriptorTag;
    o.lineStyle = descriptor->lineStyle;
    o.lineColour = Colour::of(descriptor->lineColour);
    o.descriptorFlag = descriptor->descriptorFlag;
    HostStream *data = descriptor->dataStream;
    if (data != nullptr && links.owns(data)) {
        o.data = GraphicObject::Data::Linked;
        const int64_t size = FileStream::from(data)->size();
        o.dataSize = static_cast<int32_t>(size);
        if (document->options.readObjectData) {
            data->begin(data);
            readObjectData(&o, data, size);
        }
        // Closed whether or not its data was read, so linked files do not stay open from one
        // object to the next.
        links.close(data);
    } else if (data != nullptr && environment.isLive(data)) {
        // The stream reads through the document's stream and the sheet's
        // state: it is read and destroyed now, before the next pull moves them.
        auto *embedded = reinterpret_cast<EmbeddedObjectStream *>(data);
        o.data = GraphicObject::Data::Embedded;
        o.dataSize = embedded->dataSize;
        data->begin(data);
        // The size comes from the document and may be negative, which is taken as nothing to read.
        if (document->options.readObjectData) readObjectData(&o, data, std::max(o.dataSize, 0));
        // The buffer carries the property's name in and the answer out, which is why it is larger
        // than the name. The answer is taken up to its zero byte, or 60 characters at most, within
        // the 64 there are.
        char name[kPageSizeCapacity + 4] = "AG_PAGESIZE";
        embedded->queryProperty(data, name, 2);
        o.sizeText.assign(name, strnlen(name, kPageSizeCapacity));
        data->end(data);
        embedded->destroy(data);
    } else if (data != nullptr) {
        o.data = GraphicObject::Data::Foreign;  // not ours to read or free
    }
    // Released last, since the line, the colours and the data stream were all reached through it.
    environment.releaseBlock(descriptor);
    return o;
}

// Reads the object's data piece by piece, into the sink if there is one and otherwise into the
// object. At most maxObjectBytes are read: 100000 bytes under a higher limit are asked for as
// 65536 and then 34464.
void Sheet::Impl::readObjectData(GraphicObject *object, HostStream *stream, int64_t expected) {
    const DocumentOptions &options = document->options;
    ObjectDataSink *sink = options.objectData;
    const int64_t wanted = std::min(expected, options.maxObjectBytes);
    // Held in bytes, the data counts with the reader's memory against the cap.
    if (sink == nullptr && options.maxMemory > 0 &&
        document->environment.stats().heldBytes + wanted > options.maxMemory) {
        // Decided before anything is read, from the size expected, so the object keeps no partial
        // data.
        object->limitedBy = GraphicObject::DataLimit::MaxMemory;
        return;
    }
    // A sink that declines the object gets neither pieces nor an end call for it.
    if (sink != nullptr && !sink->begin(*object)) return;
    std::string bytes;
    int64_t read = 0;
    std::vector<char> piece(kObjectReadPiece);
    while (read < wanted) {
        const uint32_t ask =
            static_cast<uint32_t>(std::min<int64_t>(kObjectReadPiece, wanted - read));
        // A linked file is read through a stream of its own: the document's
        // time budget is looked at once a piece.
        if (document->faults()->outOfTimeNow()) break;
        int32_t n = stream->read(stream, piece.data(), ask);
        if (n <= 0) break;
        // Cuts a count above what was asked for, so that the copy cannot run past the end of
        // piece.
        if (static_cast<uint32_t>(n) > ask) n = static_cast<int32_t>(ask);
        read += n;
        if (sink == nullptr)
            bytes.append(piece.data(), static_cast<size_t>(n));
        else if (!sink->piece(piece.data(), static_cast<size_t>(n)))
            break;
        // Less than was asked for is taken as the end of the data, which saves a further read.
        if (static_cast<uint32_t>(n) < ask) break;
    }
    // Measured against the expected size, not the limited one. With 100 bytes expected and a limit
    // of 40, 40 are read: the data is incomplete and ObjectBytes is named as the reason. If the
    // stream stops at 30, it is incomplete and no limit is blamed.
    object->bytesComplete = read == expected;
    if (expected > options.maxObjectBytes && read == wanted)
        object->limitedBy = GraphicObject::DataLimit::ObjectBytes;
    if (sink != nullptr)
        sink->end(*object);
    else
        object->bytes = std::move(bytes);
}

// ---- Grid ------------------------------------------------------------------

bool inRanges(const std::vector<std::pair<int32_t, int32_t>> &ranges, int32_t n) {
    // Both ends of a range belong to it: the range 3 to 5 holds 3, 4 and 5.
    for (const auto &range : ranges)
        if (n >= range.first && n <= range.second) return true;
    return false;
}

// Settles two cells at one place. A cell line replaces all that was there, shading and borders of
// an earlier format-only cell included, so the order of arrival counts. A format-only cell never
// touches text or font and only fills in a look that is lacking.
void mergeAtPlace(Cell &there, const Cell &added) {
    if (!added.formatOnly()) {
        there = added;
        return;
    }
    if (!there.shading && added.shading) there.shading = added.shading;
    // The four borders go over together or not at all; single sides are not mixed from two cells.
    if (!there.hasBorders && added.hasBorders) {
        there.hasBorders = true;
        there.left = added.left;
        there.top = added.top;
        there.right = added.right;
        there.bottom = added.bottom;
    }
}

bool Grid::rowHidden(int32_t row) const { return inRanges(hiddenRows, row); }
bool Grid::columnHidden(int32_t column) const { return inRanges(hiddenColumns, column); }

const Cell *Grid::cell(int32_t row, int32_t column) const {
    auto it = cells.find({row, column});
    return it == cells.end() ? nullptr : &it->second;
}

const std::string &Grid::text(int32_t row, int32_t column) const {
    // Static, so that the reference returned stays valid. A place without a cell and a cell
    // without text give the same empty string; cell tells them apart.
    static const std::string kNone;
    const Cell *found = cell(row, column);
    return found != nullptr && found->text ? *found->text : kNone;
}

void Grid::add(const Record &record) { add(RecordView(record)); }

void Grid::add(const RecordView &record) {
    switch (record.kind()) {
        case RecordKind::Header:
            header = record.header();
            break;
        case RecordKind::Option:
            option = record.option().optionValue;
            break;
        case RecordKind::Rows:
        case RecordKind::Columns: {
            const Extent &extent = record.extent();
            const bool rows = record.kind() == RecordKind::Rows;
            // A hidden extent is kept as a range, for rowHidden and columnHidden to search; any
            // other leaves its size under its first number.
            if (extent.hidden())
                (rows ? hiddenRows : hiddenColumns).emplace_back(extent.first, extent.last);
            else
                (rows ? rowHeights : columnWidths)[extent.first] = extent.extent;
            break;
        }
        case RecordKind::Object:
            objects.push_back(record.object());
            break;
        case RecordKind::Cell: {
            const Cell added = record.cell().toCell();
            // emplace leaves a cell that is already there unchanged and says so in second; the two
            // are then merged instead of the later one being lost.
            auto placed = cells.emplace(std::make_pair(added.row, added.column), added);
            if (!placed.second) mergeAtPlace(placed.first->second, added);
            usedRows = std::max(usedRows, added.row);
            usedColumns = std::max(usedColumns, added.column);
            // The used area counts format-only cells too, while the text area counts cells that
            // have a text, even an empty one.
            if (added.text) {
                textRows = std::max(textRows, added.row);
                textColumns = std::max(textColumns, added.column);
            }
            break;
        }
    }
}

// Called after the last record, because the title counts depend on the sheet's last row and column
// from the header. A sheet that failed before its header leaves them as they were.
void Grid::finish(const SheetTitles &titles) {
    if (!header) return;
    titleRows = titles.rowCount(header->lastRow);
    titleColumns = titles.columnCount(header->lastColumn);
}

}  // namespace zqhost
