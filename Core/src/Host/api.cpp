// The API over the table: a document owns its stream, environment, linked
// files and context; a sheet copies each record out and frees what the module
// handed over (text blocks, descriptors, object streams, linked files) before
// the next pull.
#include "api.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace zqhost {

namespace {

constexpr char kSignature[] = "*BEGIN SPREADSHEETS VERSION=";
constexpr size_t kSignatureLength = sizeof(kSignature) - 1;
constexpr size_t kVersionLength = 7;
constexpr char kEncoding[] = " ENCODING";  // the tenth byte of the field is not compared
constexpr size_t kEncodingLength = sizeof(kEncoding) - 1;
constexpr size_t kEncodingField = 10;
constexpr const char *kVersions[] = {"440", "441", "430", "420", "400"};
constexpr size_t kPageSizeCapacity = 60;
constexpr uint32_t kObjectReadPiece = 64 * 1024;

bool sameIgnoringCase(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string printable(const std::string &text) {
    std::string out;
    for (unsigned char c : text) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
}

std::string folderOf(const std::string &path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

Border borderOf(uint8_t style, int32_t colour) { return Border{style, Colour::of(colour)}; }

}  // namespace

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
    }
    return "unknown";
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

std::string Colour::hex() const {
    char text[8];
    std::snprintf(text, sizeof(text), "#%02x%02x%02x", red(), green(), blue());
    return text;
}

Font Font::of(const FontSpec &spec) {
    Font font;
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
HorizontalAlignment Cell::horizontal() const {
    if (cellFlags & 0x0400) return HorizontalAlignment::Left;
    if (cellFlags & 0x0008) return HorizontalAlignment::Right;
    if (cellFlags & 0x0004) return HorizontalAlignment::Centre;
    if (cellFlags & 0x0010) return HorizontalAlignment::Justify;
    return HorizontalAlignment::General;
}

VerticalAlignment Cell::vertical() const {
    if (cellFlags & 0x0200) return VerticalAlignment::Top;
    if (cellFlags & 0x0001) return VerticalAlignment::Middle;
    return VerticalAlignment::Bottom;
}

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

// ---- Reader ----------------------------------------------------------------

Result<std::unique_ptr<Document>> Reader::open(const std::string &path,
                                               DocumentOptions options) const {
    std::string why;
    std::unique_ptr<FileStream> file = FileStream::open(path, &why);
    if (!file) return Error{ErrorKind::Unreadable, "cannot open it: " + why};
    if (!options.linkedRoot) options.linkedRoot = folderOf(path);
    std::unique_ptr<Document> document(new Document(table_, path, std::move(options)));
    document->file_ = std::move(file);
    document->stream_ = document->file_->host();
    if (std::optional<Error> error = document->start()) return *error;
    return Result<std::unique_ptr<Document>>(std::move(document));
}

Result<std::unique_ptr<Document>> Reader::openBytes(std::string bytes, std::string name,
                                                    DocumentOptions options) const {
    std::unique_ptr<Document> document(new Document(table_, std::move(name), std::move(options)));
    document->memory_ = std::make_unique<MemoryStream>(std::move(bytes));
    document->stream_ = document->memory_->host();
    if (std::optional<Error> error = document->start()) return *error;
    return Result<std::unique_ptr<Document>>(std::move(document));
}

// ---- Document --------------------------------------------------------------

Document::Document(const SSReaderInterface &table, std::string name, DocumentOptions options)
    : table_(table), name_(std::move(name)), options_(std::move(options)) {}

Document::~Document() {
    if (openSheet_ != nullptr) openSheet_->close();
    if (context_ != nullptr) table_.destroyDocument(context_);
}

int Document::ioError() const { return file_ ? file_->ioError() : 0; }

Error Document::outOfMemory() const {
    if (options_.maxMemory > 0)
        return Error{ErrorKind::OutOfMemory,
                     "out of memory: reading it needs more than the limit of " +
                         std::to_string(options_.maxMemory) + " bytes"};
    return Error{ErrorKind::OutOfMemory, "out of memory"};
}

std::optional<Error> Document::start() {
    if (options_.maxMemory > 0) environment_.capBytes(options_.maxMemory);
    links_ = std::make_unique<LinkedFiles>(options_.linkedRoot.value_or(""));
    LinkedFiles *links = links_.get();
    environment_.setOpenFile(
        [links](const char *path, const char *mode) { return links->open(path, mode); });

    context_ = table_.createDocument(0, 0, stream_, environment_.host(), 0, options_.optionFlags);
    if (context_ == nullptr) return outOfMemory();
    std::memset(&info_, 0, sizeof(info_));
    environment_.resetErrorCode();
    const int32_t result = table_.openDocument(context_, &info_, 0);
    if (info_.sheets != nullptr) {
        for (int32_t i = 0; i < info_.sheetCount; ++i) {
            const SheetEntry &entry = info_.sheets[i];
            SheetInfo sheet;
            sheet.number = i + 1;
            sheet.name.assign(entry.name, strnlen(entry.name, sizeof(entry.name)));
            sheet.nameLength = entry.nameLength;
            sheet.viewOffset = entry.viewOffset;
            sheets_.push_back(std::move(sheet));
        }
    }
    if (result == 1 && !sheets_.empty()) return std::nullopt;
    if (environment_.stats().failures > 0) return outOfMemory();
    if (const int error = ioError())
        return Error{ErrorKind::Unreadable, std::string("read error: ") + std::strerror(error)};
    if (!sheets_.empty()) {
        complete_ = false;
        return std::nullopt;
    }
    return classifyOpenFailure(result);
}

// The module reports a failed open only as 0 (and errorCode 4); the signature
// line, read again here, tells the user which part is wrong.
Error Document::classifyOpenFailure(int32_t result) {
    char head[kSignatureLength + kVersionLength + kEncodingField];
    size_t have = 0;
    if (stream_->begin(stream_) != 0) {
        while (have < sizeof(head)) {
            const int32_t n =
                stream_->read(stream_, head + have, static_cast<uint32_t>(sizeof(head) - have));
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        if (stream_->end != nullptr) stream_->end(stream_);
    }
    if (have == 0)
        return Error{ErrorKind::NotThisFormat, "not a document of this format: the file is empty"};
    if (have < kSignatureLength || !sameIgnoringCase(head, kSignature, kSignatureLength))
        return Error{ErrorKind::NotThisFormat,
                     std::string("not a document of this format: it does not begin with \"") +
                         kSignature + "\""};
    const std::string version(head + kSignatureLength,
                              std::min(have - kSignatureLength, size_t{3}));
    bool known = false;
    for (const char *v : kVersions) known = known || version == v;
    if (!known)
        return Error{ErrorKind::NotThisFormat,
                     "format version \"" + printable(version) +
                         "\" is not one this reader knows (400, 420, 430, 440, 441)"};
    const size_t encodingAt = kSignatureLength + kVersionLength;
    if (have < encodingAt + kEncodingLength ||
        !sameIgnoringCase(head + encodingAt, kEncoding, kEncodingLength))
        return Error{
            ErrorKind::NotThisFormat,
            "not a document of this format: its first line has no \"ENCODING=\" after the version"};
    if (result == 1) return Error{ErrorKind::NoSheets, "the document has no sheets"};
    return Error{ErrorKind::Damaged,
                 "the document is damaged: its sheet tables name a sheet that does not exist"};
}

std::optional<size_t> Document::findSheet(const std::string &nameOrNumber) const {
    for (size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i].name == nameOrNumber) return i;
    if (nameOrNumber.empty() || nameOrNumber.size() > 9 ||
        !std::all_of(nameOrNumber.begin(), nameOrNumber.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const long number = std::stol(nameOrNumber);
    if (number < 1 || static_cast<size_t>(number) > sheets_.size()) return std::nullopt;
    return static_cast<size_t>(number - 1);
}

Result<std::unique_ptr<Sheet>> Document::openSheet(size_t index) {
    if (openSheet_ != nullptr)
        return Error{ErrorKind::SheetBusy, "another sheet of this document is open"};
    if (index >= sheets_.size())
        return Error{ErrorKind::NoSuchSheet, "there is no sheet " + std::to_string(index + 1) +
                                                 " (the document has " +
                                                 std::to_string(sheets_.size()) + ")"};
    const SheetInfo &info = sheets_[index];
    SheetTitles titles = readSheetTitles(stream_, info.viewOffset);
    auto callback = std::make_unique<SheetCallback>();
    callback->keepRequests(false);
    const int64_t failuresBefore = environment_.stats().failures;
    SheetContext *context = table_.openSheet(context_, callback->cookie(), info.viewOffset,
                                             &SheetCallback::callback, options_.openFlags);
    if (context == nullptr) {
        if (environment_.stats().failures > failuresBefore) {
            Error error = outOfMemory();
            error.message += " (opening sheet \"" + info.name + "\")";
            return error;
        }
        if (const int error = ioError())
            return Error{ErrorKind::Unreadable,
                         "read error in sheet \"" + info.name + "\": " + std::strerror(error)};
        return Error{ErrorKind::Damaged, "sheet \"" + info.name +
                                             "\" cannot be opened: its view block or the "
                                             "document's sheet tables are damaged"};
    }
    std::unique_ptr<Sheet> sheet(
        new Sheet(this, info, context, std::move(callback), std::move(titles)));
    openSheet_ = sheet.get();
    return Result<std::unique_ptr<Sheet>>(std::move(sheet));
}

// ---- Sheet -----------------------------------------------------------------

Sheet::Sheet(Document *document, SheetInfo info, SheetContext *context,
             std::unique_ptr<SheetCallback> callback, SheetTitles titles)
    : document_(document),
      info_(std::move(info)),
      context_(context),
      callback_(std::move(callback)),
      titles_(std::move(titles)) {
    std::memset(&chunk_, 0, sizeof(chunk_));
}

Sheet::~Sheet() { close(); }

void Sheet::close() {
    if (document_ == nullptr) return;
    if (context_ != nullptr) document_->table_.closeSheet(context_);
    context_ = nullptr;
    document_->openSheet_ = nullptr;
    document_ = nullptr;
}

Pull Sheet::next() {
    if (pending_) {
        Record record = std::move(*pending_);
        pending_.reset();
        return Pull::of(std::move(record));
    }
    if (ended_ || document_ == nullptr) return Pull::end();
    Environment &environment = document_->environment_;
    const int64_t failuresBefore = environment.stats().failures;
    environment.resetErrorCode();
    const size_t linksBefore = document_->links_->requestCount();
    const int32_t result = document_->table_.nextChunk(context_, &chunk_);
    std::optional<Record> record;
    std::optional<Error> unknown;
    if (result != ZQ_CHUNK_READY) {
        ended_ = true;
    } else if (chunk_.kind == CHUNK_OBJECT) {
        ReaderChunk raw = chunk_;
        raw.body.object.objectInfo = nullptr;
        record.emplace(RecordKind::Object, takeObject(linksBefore), raw);
    } else if (chunk_.kind == CHUNK_SHEET || chunk_.kind == CHUNK_SHEET_OPTION ||
               chunk_.kind == CHUNK_ROWS || chunk_.kind == CHUNK_COLUMNS ||
               chunk_.kind == CHUNK_CELL) {
        record = makeRecord();
    } else {
        unknown = Error{ErrorKind::Damaged, "the reader produced a record of unknown kind " +
                                                std::to_string(chunk_.kind)};
    }
    std::optional<Error> problem = unknown ? unknown : problemSince(failuresBefore);
    if (problem) {
        pending_ = std::move(record);
        return Pull::failure(std::move(*problem));
    }
    if (record) return Pull::of(std::move(*record));
    return Pull::end();
}

std::optional<Error> Sheet::problemSince(int64_t failuresBefore) {
    Environment &environment = document_->environment_;
    if (environment.errorCode() == ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS) {
        environment.resetErrorCode();
        return Error{ErrorKind::BadCellAddress,
                     "a cell line of sheet \"" + info_.name +
                         "\" addresses a cell outside the sheet's grid (A1:" +
                         cellAddress(lastColumn_, lastRow_) +
                         "); the sheet's cell lines after it were not read"};
    }
    if (environment.stats().failures > failuresBefore && !reportedMemory_) {
        reportedMemory_ = true;
        Error error = document_->outOfMemory();
        error.message += " (sheet \"" + info_.name + "\" is incomplete)";
        return error;
    }
    if (ended_ && !reportedIo_ && document_->ioError() != 0) {
        reportedIo_ = true;
        return Error{ErrorKind::Unreadable, "read error in sheet \"" + info_.name +
                                                "\": " + std::strerror(document_->ioError())};
    }
    return std::nullopt;
}

Record Sheet::makeRecord() {
    ReaderChunk raw = chunk_;
    switch (chunk_.kind) {
        case CHUNK_SHEET: {
            const SheetChunkBody &b = chunk_.body.sheet;
            SheetHeader h;
            h.sheetType = b.sheetType;
            h.lastRow = b.lastRow;
            h.lastColumn = b.lastColumn;
            h.sheetFlag1 = b.sheetFlag1;
            h.sheetFlag2 = b.sheetFlag2;
            h.defaultColumnWidth = b.defaultColumnWidth;
            h.defaultFontSize = b.defaultFontSize;
            std::copy(std::begin(b.pageSettings), std::end(b.pageSettings), h.pageSettings.begin());
            h.defaultFontFlag = b.defaultFontFlag;
            h.defaultFont = Font::of(b.defaultFont);
            h.defaultShadingId = b.defaultShadingId;
            h.sheetFlag3 = b.sheetFlag3;
            lastRow_ = h.lastRow;
            lastColumn_ = h.lastColumn;
            return Record(RecordKind::Header, h, raw);
        }
        case CHUNK_SHEET_OPTION:
            return Record(RecordKind::Option, SheetOption{chunk_.body.option.optionValue}, raw);
        case CHUNK_ROWS:
        case CHUNK_COLUMNS: {
            const ExtentChunkBody &b = chunk_.body.extent;
            return Record(chunk_.kind == CHUNK_ROWS ? RecordKind::Rows : RecordKind::Columns,
                          Extent{b.first, b.last, b.extent}, raw);
        }
        default: {
            Cell cell = takeCell(&raw);
            return Record(RecordKind::Cell, std::move(cell), raw);
        }
    }
}

Cell Sheet::takeCell(ReaderChunk *raw) {
    const CellChunkBody &b = chunk_.body.cell;
    Cell c;
    c.column = b.column;
    c.row = b.row;
    c.textLength = b.textLength;
    if (b.text != nullptr) {
        const size_t size = b.textLength > 0 ? static_cast<size_t>(b.textLength) : 0;
        c.text = std::string(b.text, strnlen(b.text, size));
    } else {
        c.textRefused = b.textLength > 0;
    }
    raw->body.cell.text = nullptr;
    callback_->releaseTextBlocks();
    c.cellFlags = b.cellFlags;
    c.backColour = Colour::of(b.backColour);
    c.textColour = Colour::of(b.textColour);
    c.hasBorders = b.hasBorders != 0;
    if (c.hasBorders) {
        c.left = borderOf(b.leftBorderStyle, b.leftBorderColour);
        c.top = borderOf(b.topBorderStyle, b.topBorderColour);
        c.right = borderOf(b.rightBorderStyle, b.rightBorderColour);
        c.bottom = borderOf(b.bottomBorderStyle, b.bottomBorderColour);
    }
    c.fontChanged = b.fontChanged == 1;
    if (c.fontChanged) c.font = Font::of(b.font);
    c.shadingId = b.shadingId;
    if (b.shadingId != 0 && b.shadingId != -1) {
        if (const ShadingSpec *spec = callback_->shading(b.shadingId))
            c.shading = Shading{spec->pattern, spec->percent, Colour::of(spec->foreground),
                                Colour::of(spec->background)};
    }
    c.trailerFlag = b.trailerFlag;
    c.trailerCode = b.trailerCode;
    c.trailerValue = b.trailerValue;
    return c;
}

GraphicObject Sheet::takeObject(size_t linksBefore) {
    const ObjectChunkBody &b = chunk_.body.object;
    GraphicObject o;
    o.objectType = b.objectType;
    o.fromColumn = b.fromColumn;
    o.fromRow = b.fromRow;
    o.toColumn = b.toColumn;
    o.toRow = b.toRow;
    o.fromX = b.fromX;
    o.fromY = b.fromY;
    o.toX = b.toX;
    o.toY = b.toY;
    o.hasFrame = b.hasFrame != 0;
    for (size_t i = 0; i < o.frame.size(); ++i)
        o.frame[i] = borderOf(b.frame[i].style, b.frame[i].colour);

    LinkedFiles &links = *document_->links_;
    if (links.requestCount() > linksBefore) o.link = links.requests().back();
    Environment &environment = document_->environment_;
    GraphicObjectInfo *info = b.objectInfo;
    if (info == nullptr || !environment.isLive(info)) return o;
    o.hasDescriptor = true;
    o.descriptorTag = info->descriptorTag;
    o.lineStyle = info->lineStyle;
    o.lineColour = Colour::of(info->lineColour);
    o.descriptorFlag = info->descriptorFlag;
    HostStream *data = info->dataStream;
    if (data != nullptr && links.owns(data)) {
        o.data = GraphicObject::Data::Linked;
        const int64_t size = FileStream::from(data)->size();
        o.dataSize = static_cast<int32_t>(size);
        if (document_->options_.readObjectData) {
            data->begin(data);
            readObjectData(&o, data, size);
        }
        links.close(data);
    } else if (data != nullptr && environment.isLive(data)) {
        // The stream reads through the document's stream and the sheet's
        // state: it is read and destroyed now, before the next pull moves them.
        auto *embedded = reinterpret_cast<EmbeddedObjectStream *>(data);
        o.data = GraphicObject::Data::Embedded;
        o.dataSize = embedded->dataSize;
        data->begin(data);
        if (document_->options_.readObjectData) readObjectData(&o, data, std::max(o.dataSize, 0));
        char name[kPageSizeCapacity + 4] = "AG_PAGESIZE";
        embedded->queryProperty(data, name, 2);
        o.sizeText.assign(name, strnlen(name, kPageSizeCapacity));
        data->end(data);
        embedded->destroy(data);
    } else if (data != nullptr) {
        o.data = GraphicObject::Data::Foreign;  // not ours to read or free
    }
    environment.releaseBlock(info);
    return o;
}

void Sheet::readObjectData(GraphicObject *object, HostStream *stream, int64_t expected) {
    const int64_t wanted = std::min(expected, document_->options_.maxObjectBytes);
    std::string bytes;
    std::vector<char> piece(kObjectReadPiece);
    while (static_cast<int64_t>(bytes.size()) < wanted) {
        const uint32_t ask = static_cast<uint32_t>(
            std::min<int64_t>(kObjectReadPiece, wanted - static_cast<int64_t>(bytes.size())));
        int32_t n = stream->read(stream, piece.data(), ask);
        if (n <= 0) break;
        if (static_cast<uint32_t>(n) > ask) n = static_cast<int32_t>(ask);
        bytes.append(piece.data(), static_cast<size_t>(n));
        if (static_cast<uint32_t>(n) < ask) break;
    }
    object->bytesComplete = static_cast<int64_t>(bytes.size()) == expected;
    object->bytes = std::move(bytes);
}

}  // namespace zqhost
