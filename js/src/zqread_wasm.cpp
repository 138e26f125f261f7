// The WebAssembly module's C API, which the JavaScript package (js/lib)
// calls: documents opened from bytes, a sheet's records pulled in batches of
// one binary layout, and zqdump's outputs of a document streamed out through
// the page's callback as they are written. The module is linked in (no
// dlopen); the reader, the host layer and the writers are the native ones.
//
// Every call returns at once with what it has: nothing here keeps a thread,
// and nothing but the document bytes and the open sheet outlives a call.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reading.h"
#include "text_utils.h"
#include "zqread/convert.h"
#include "zqread/host.h"

// The page's side (js/lib/core.js installs these on the module). zqJsEmit
// answers 0 when the page's receiver failed (it threw), which fails the
// output and ends the reading, so that no JavaScript exception unwinds
// through the module.
EM_JS(int, zqJsEmit, (int sink, const char *bytes, size_t size),
      { return Module["zqEmit"](sink, bytes, size); });
EM_JS(void, zqJsOutOfMemory, (), { Module["zqOutOfMemory"](); });

// Without exceptions a refused operator new cannot be caught: the page is
// told that memory ran out before the module stops, so that it reports out
// of memory (as zqdump does for a failure of its own memory) rather than a
// crash.
void *operator new(size_t size) {
    if (void *block = std::malloc(size == 0 ? 1 : size)) return block;
    zqJsOutOfMemory();
    std::abort();
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, size_t) noexcept { std::free(block); }
void operator delete[](void *block, size_t) noexcept { std::free(block); }

namespace {

const zqhost::Reader &reader() {
    static const zqhost::Reader linked =
        zqhost::Reader::fromInterface(zqGetSSReaderInterface).value();
    return linked;
}

// The last failure of a call, for the page to turn into an exception.
struct Failure {
    std::string kind;
    std::string message;
    std::vector<std::string> errors;  // every sentence, the first one as message
    std::vector<std::string> warnings;
};
Failure lastFailure;

// Messages as zqdump prints them: UTF-8, control characters written \xHH.
void fail(const zqhost::Error &error) {
    const std::string message = zqconvert::printable(error.message);
    lastFailure = Failure{zqhost::errorKindName(error.kind), message, {message}, {}};
}

// ---- A binary batch of records ---------------------------------------------
// Little-endian words. Each record starts with its tag byte:
//   kHeader, kOption, kObject, kError: u32 length, JSON text (UTF-8);
//     an object then has i32 data length (-1: no data) and the data bytes
//   kRows, kColumns: i32 first, i32 last, i32 extent (twips; 0: hidden)
//   kStyle: u32 id, u32 length, JSON text; before the first cell that uses it
//   kCell: i32 row, i32 column, u32 style id (bit 31: the text reads as a
//     number), i32 text length (-1: no text), the text (UTF-8); the stored
//     value: u8 kind (zqhost::ValueKind), then for a number or a boolean
//     f64, for a date or a time u32 length and its ISO 8601 text, for the
//     other kinds nothing; u32 number format id
//   kFormat: u32 id, u32 length, a workbook number format's text; before the
//     first cell that uses it
enum Tag : uint8_t { kHeader = 1, kOption, kRows, kColumns, kObject, kCell, kStyle, kError, kFormat };

class Batch {
  public:
    void clear() { used_ = 0; }
    void release() {
        std::vector<char>().swap(bytes_);
        used_ = 0;
    }
    size_t size() const { return used_; }
    const char *data() const { return bytes_.data(); }
    void tag(Tag t) { *room(1) = static_cast<char>(t); }
    void word(int64_t value) {
        const uint32_t v = static_cast<uint32_t>(value);
        char *at = room(4);
        at[0] = static_cast<char>(v);
        at[1] = static_cast<char>(v >> 8);
        at[2] = static_cast<char>(v >> 16);
        at[3] = static_cast<char>(v >> 24);
    }
    void text(std::string_view t) {
        word(static_cast<int64_t>(t.size()));
        if (!t.empty()) std::memcpy(room(t.size()), t.data(), t.size());
    }
    void byte(uint8_t b) { *room(1) = static_cast<char>(b); }
    void number(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        word(static_cast<int64_t>(bits & 0xFFFFFFFFu));
        word(static_cast<int64_t>(bits >> 32));
    }

  private:
    // n bytes at the end, the buffer grown (by half again) when it must.
    char *room(size_t n) {
        if (used_ + n > bytes_.size()) bytes_.resize(std::max(used_ + n, bytes_.size() * 3 / 2 + 4096));
        char *at = bytes_.data() + used_;
        used_ += n;
        return at;
    }
    std::vector<char> bytes_;
    size_t used_ = 0;
};

// Just enough JSON for the records' descriptions.
class Json {
  public:
    Json &open() { return put('{'); }
    Json &close() {
        out_ += '}';
        first_ = false;
        return *this;
    }
    Json &key(const char *name) {
        if (!first_) out_ += ',';
        first_ = true;
        string(name);
        out_ += ':';
        return *this;
    }
    Json &field(const char *name, int64_t value) {
        key(name);
        out_ += std::to_string(value);
        first_ = false;
        return *this;
    }
    Json &field(const char *name, bool value) {
        key(name);
        out_ += value ? "true" : "false";
        first_ = false;
        return *this;
    }
    Json &field(const char *name, const std::string &value) {
        key(name);
        string(value);
        first_ = false;
        return *this;
    }
    Json &field(const char *name, const char *value) { return field(name, std::string(value)); }
    Json &null(const char *name) {
        key(name);
        out_ += "null";
        first_ = false;
        return *this;
    }
    Json &objectField(const char *name) {
        key(name);
        first_ = false;
        return open();
    }
    Json &arrayField(const char *name) {
        key(name);
        out_ += '[';
        first_ = true;
        return *this;
    }
    Json &closeArray() {
        out_ += ']';
        first_ = false;
        return *this;
    }
    Json &element(int64_t value) {
        if (!first_) out_ += ',';
        out_ += std::to_string(value);
        first_ = false;
        return *this;
    }
    Json &elementObject() {
        if (!first_) out_ += ',';
        first_ = false;
        return open();
    }
    const std::string &text() const { return out_; }

  private:
    Json &put(char c) {
        out_ += c;
        first_ = true;
        return *this;
    }
    // Document text as the writers show it (valid UTF-8 as it is, other
    // bytes as Latin-1), escaped.
    void string(const std::string &bytes) {
        std::string scratch;
        const std::string &utf8 = zqconvert::utf8Of(bytes, &scratch);
        out_ += '"';
        for (unsigned char c : utf8) {
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += static_cast<char>(c);
            } else if (c < 0x20) {
                static const char kHex[] = "0123456789abcdef";
                out_ += "\\u00";
                out_ += kHex[c >> 4];
                out_ += kHex[c & 15];
            } else {
                out_ += static_cast<char>(c);
            }
        }
        out_ += '"';
    }
    std::string out_;
    bool first_ = true;
};

void font(Json &json, const char *name, const zqhost::Font &f) {
    json.objectField(name)
        .field("face", f.face)
        .field("size", int64_t{f.size})
        .field("bold", f.bold)
        .field("italic", f.italic)
        .field("underline", f.underline)
        .field("familyFlags", int64_t{f.familyFlags})
        .close();
}

void border(Json &json, const char *name, const zqhost::Border &b) {
    json.objectField(name)
        .field("style", int64_t{b.style})
        .field("name", zqhost::borderStyleName(b.style))
        .field("colour", b.colour.hex())
        .close();
}

void headerJson(Json &json, const zqhost::SheetHeader &h, const zqhost::Sheet &sheet) {
    json.open()
        .field("sheetType", int64_t{h.sheetType})
        .field("lastRow", int64_t{h.lastRow})
        .field("lastColumn", int64_t{h.lastColumn})
        .field("defaultColumnWidth", int64_t{h.defaultColumnWidth})
        .field("defaultFontSize", int64_t{h.defaultFontSize})
        .field("defaultFontFlag", int64_t{h.defaultFontFlag});
    font(json, "defaultFont", h.defaultFont);
    json.field("defaultShadingId", int64_t{h.defaultShadingId})
        .field("sheetFlag1", int64_t{h.sheetFlag1})
        .field("sheetFlag2", int64_t{h.sheetFlag2})
        .field("sheetFlag3", int64_t{h.sheetFlag3})
        .arrayField("pageSettings");
    for (int32_t v : h.pageSettings) json.element(v);
    json.closeArray()
        .field("titleRows", int64_t{sheet.titles().rowCount(h.lastRow)})
        .field("titleColumns", int64_t{sheet.titles().columnCount(h.lastColumn)})
        .close();
}

void objectJson(Json &json, const zqhost::GraphicObject &o) {
    json.open()
        .field("objectType", int64_t{o.objectType})
        .field("fromColumn", int64_t{o.fromColumn})
        .field("fromRow", int64_t{o.fromRow})
        .field("toColumn", int64_t{o.toColumn})
        .field("toRow", int64_t{o.toRow})
        .field("fromX", int64_t{o.fromX})
        .field("fromY", int64_t{o.fromY})
        .field("toX", int64_t{o.toX})
        .field("toY", int64_t{o.toY})
        .field("hasFrame", o.hasFrame)
        .arrayField("frame");
    for (const zqhost::Border &b : o.frame)
        json.elementObject()
            .field("style", int64_t{b.style})
            .field("name", zqhost::borderStyleName(b.style))
            .field("colour", b.colour.hex())
            .close();
    json.closeArray()
        .field("hasDescriptor", o.hasDescriptor)
        .field("lineStyle", int64_t{o.lineStyle})
        .field("lineColour", o.lineColour.hex())
        .field("kind", zqhost::objectDataName(o.data))
        .field("dataSize", int64_t{o.dataSize})
        .field("complete", o.bytesComplete)
        .field("sizeText", o.sizeText);
    if (o.link)
        json.objectField("link")
            .field("path", o.link->path)
            .field("outcome", zqhost::linkOutcomeName(o.link->outcome))
            .field("reason", o.link->reason)
            .close();
    else
        json.null("link");
    json.close();
}

void styleJson(Json &json, const zqhost::Cell &c) {
    json.open()
        .field("cellFlags", int64_t{c.cellFlags})
        .field("formatOnly", c.formatOnly())
        .field("textRefused", c.textRefused)
        .field("textColour", c.textColour.hex())
        .field("backColour", c.backColour.hex())
        .field("horizontal", zqhost::horizontalName(c.horizontal()))
        .field("vertical", zqhost::verticalName(c.vertical()))
        .field("wraps", c.wraps());
    if (c.fontChanged)
        font(json, "font", c.font);
    else
        json.null("font");
    if (c.hasBorders) {
        json.objectField("borders");
        border(json, "left", c.left);
        border(json, "top", c.top);
        border(json, "right", c.right);
        border(json, "bottom", c.bottom);
        json.close();
    } else {
        json.null("borders");
    }
    json.field("shadingId", int64_t{c.shadingId});
    if (c.shading)
        json.objectField("shading")
            .field("pattern", int64_t{c.shading->pattern})
            .field("percent", int64_t{c.shading->percent})
            .field("foreground", c.shading->foreground.hex())
            .field("background", c.shading->background.hex())
            .close();
    else
        json.null("shading");
    json.close();
}

// What makes two cells look the same: every field but the place and the
// text, as bytes, into key (whose room is kept from cell to cell).
void styleKey(const zqhost::Cell &c, std::string &key) {
    key.clear();
    auto add = [&key](int64_t v) { key.append(reinterpret_cast<const char *>(&v), sizeof(v)); };
    add(c.cellFlags);
    add(c.formatOnly() | (c.textRefused << 1) | (c.hasBorders << 2) | (c.fontChanged << 3) |
        (c.shading.has_value() << 4));
    add(c.textColour.value);
    add(c.backColour.value);
    add(c.shadingId);
    if (c.hasBorders)
        for (const zqhost::Border *b : {&c.left, &c.top, &c.right, &c.bottom})
            add((int64_t{b->style} << 32) | b->colour.value);
    if (c.shading) {
        add((int64_t{c.shading->pattern} << 32) | static_cast<uint32_t>(c.shading->percent));
        add((int64_t{c.shading->foreground.value} << 32) | c.shading->background.value);
    }
    if (c.fontChanged) {
        add(c.font.size);
        add(c.font.bold | (c.font.italic << 1) | (c.font.underline << 2) |
            (int64_t{c.font.familyFlags} << 8));
        key += c.font.face;
    }
}

// ---- Documents -------------------------------------------------------------

struct Doc {
    std::unique_ptr<zqhost::Document> document;
    std::unique_ptr<zqhost::Sheet> sheet;
    std::unordered_map<std::string, uint32_t> styles;  // of the open sheet
    std::vector<zqhost::Cell> looks;                   // a cell of each style, by its id
    std::string key;                                   // the last cell's style key
    std::unordered_map<std::string, uint32_t> formats;  // number formats of the open sheet
    Batch batch;
    bool sheetEnded = false;
    double budgetLeft = 0;  // seconds of reading the open sheet has left
};

// The id of a cell's look in the open sheet, made (and *made set) when the
// sheet had none like it.
uint32_t styleOf(Doc *doc, const zqhost::Cell &c, bool *made) {
    styleKey(c, doc->key);
    auto found = doc->styles.find(doc->key);
    if (found != doc->styles.end()) return found->second;
    const uint32_t id = static_cast<uint32_t>(doc->looks.size());
    doc->styles.emplace(doc->key, id);
    zqhost::Cell look = c;
    look.text.reset();
    doc->looks.push_back(std::move(look));
    *made = true;
    return id;
}

// The id of a number format in the open sheet; a new one goes into the
// batch first.
uint32_t formatOf(Doc *doc, const std::string &format) {
    auto found = doc->formats.find(format);
    if (found != doc->formats.end()) return found->second;
    const uint32_t id = static_cast<uint32_t>(doc->formats.size());
    doc->formats.emplace(format, id);
    doc->batch.tag(kFormat);
    doc->batch.word(id);
    doc->batch.text(format);
    return id;
}

std::string lookJson(const zqhost::Cell &look) {
    Json json;
    styleJson(json, look);
    return json.text();
}

zqhost::DocumentOptions optionsOf(double maxMemory, double timeoutSeconds, int64_t bytes) {
    zqhost::DocumentOptions options;
    options.maxMemory = maxMemory < 0 ? zqhost::DocumentOptions::kDefaultMaxMemory
                                      : static_cast<int64_t>(maxMemory);
    options.timeoutSeconds = timeoutSeconds < 0 ? zqconvert::defaultTimeout(bytes) : timeoutSeconds;
    return options;
}

// A whole sheet's records as far as one batch of about maxBytes goes.
void pullInto(Doc *doc, size_t maxBytes) {
    doc->batch.clear();
    while (!doc->sheetEnded && doc->batch.size() < maxBytes) {
        zqhost::Pull pull = doc->sheet->next();
        if (pull.atEnd()) {
            doc->sheetEnded = true;
            break;
        }
        if (pull.isError()) {
            Json json;
            json.open()
                .field("kind", zqhost::errorKindName(pull.error().kind))
                .field("message", zqconvert::printable(pull.error().message))
                .close();
            doc->batch.tag(kError);
            doc->batch.text(json.text());
            continue;
        }
        const zqhost::Record &record = pull.record();
        switch (record.kind()) {
            case zqhost::RecordKind::Header: {
                Json json;
                headerJson(json, record.header(), *doc->sheet);
                doc->batch.tag(kHeader);
                doc->batch.text(json.text());
                break;
            }
            case zqhost::RecordKind::Option: {
                Json json;
                json.open().field("optionValue", int64_t{record.option().optionValue}).close();
                doc->batch.tag(kOption);
                doc->batch.text(json.text());
                break;
            }
            case zqhost::RecordKind::Rows:
            case zqhost::RecordKind::Columns: {
                const zqhost::Extent &e = record.extent();
                doc->batch.tag(record.kind() == zqhost::RecordKind::Rows ? kRows : kColumns);
                doc->batch.word(e.first);
                doc->batch.word(e.last);
                doc->batch.word(e.extent);
                break;
            }
            case zqhost::RecordKind::Object: {
                const zqhost::GraphicObject &o = record.object();
                Json json;
                objectJson(json, o);
                doc->batch.tag(kObject);
                doc->batch.text(json.text());
                if (o.bytes) {
                    doc->batch.text(*o.bytes);
                } else {
                    doc->batch.word(-1);
                }
                break;
            }
            case zqhost::RecordKind::Cell: {
                const zqhost::Cell &c = record.cell();
                bool made = false;
                const uint32_t style = styleOf(doc, c, &made);
                if (made) {
                    doc->batch.tag(kStyle);
                    doc->batch.word(style);
                    doc->batch.text(lookJson(doc->looks[style]));
                }
                // Its number format's record, when new, comes before the cell.
                const uint32_t format = formatOf(doc, c.numberFormat());
                doc->batch.tag(kCell);
                doc->batch.word(c.row);
                doc->batch.word(c.column);
                // Bit 31: a text the page shows right-aligned when the cell
                // leaves its alignment to the reader, as the HTML writer does.
                const bool numeric = c.text && zqconvert::looksNumeric(*c.text);
                doc->batch.word(style | (numeric ? 0x80000000u : 0u));
                if (c.text) {
                    std::string scratch;
                    doc->batch.text(zqconvert::utf8Of(*c.text, &scratch));
                } else {
                    doc->batch.word(-1);
                }
                const zqhost::Value value = c.value();
                doc->batch.byte(static_cast<uint8_t>(value.kind()));
                switch (value.kind()) {
                    case zqhost::ValueKind::Number:
                    case zqhost::ValueKind::Boolean:
                        doc->batch.number(value.number());
                        break;
                    case zqhost::ValueKind::Date:
                    case zqhost::ValueKind::Time:
                    case zqhost::ValueKind::DateTime:
                        doc->batch.text(value.iso());
                        break;
                    case zqhost::ValueKind::Empty:
                    case zqhost::ValueKind::Text:
                        break;
                }
                doc->batch.word(format);
                break;
            }
        }
    }
}

// ---- Outputs ---------------------------------------------------------------

zqconvert::Format formatOf(int32_t format) {
    switch (format) {
        case 1:
            return zqconvert::Format::Jsonl;
        case 2:
            return zqconvert::Format::Csv;
        case 3:
            return zqconvert::Format::Html;
        default:
            return zqconvert::Format::Text;
    }
}

}  // namespace

extern "C" {

// The last failure: its kind ("not-this-format", ...), its sentence, and
// every error and warning of a write.
EMSCRIPTEN_KEEPALIVE const char *zq_failure_kind() { return lastFailure.kind.c_str(); }
EMSCRIPTEN_KEEPALIVE const char *zq_failure_message() { return lastFailure.message.c_str(); }
EMSCRIPTEN_KEEPALIVE int32_t zq_failure_errors() {
    return static_cast<int32_t>(lastFailure.errors.size());
}
EMSCRIPTEN_KEEPALIVE const char *zq_failure_error(int32_t i) {
    return lastFailure.errors[static_cast<size_t>(i)].c_str();
}
EMSCRIPTEN_KEEPALIVE int32_t zq_failure_warnings() {
    return static_cast<int32_t>(lastFailure.warnings.size());
}
EMSCRIPTEN_KEEPALIVE const char *zq_failure_warning(int32_t i) {
    return lastFailure.warnings[static_cast<size_t>(i)].c_str();
}

// The error kinds of the host layer, by their names.
EMSCRIPTEN_KEEPALIVE int32_t zq_error_kind_count() {
    return static_cast<int32_t>(std::size(zqhost::kErrorKinds));
}
EMSCRIPTEN_KEEPALIVE const char *zq_error_kind_name(int32_t i) {
    return zqhost::errorKindName(zqhost::kErrorKinds[static_cast<size_t>(i)]);
}

// The kinds of stored value, by their names ("empty", "number", ...).
EMSCRIPTEN_KEEPALIVE int32_t zq_value_kind_count() {
    return static_cast<int32_t>(zqhost::ValueKind::Text) + 1;
}
EMSCRIPTEN_KEEPALIVE const char *zq_value_kind_name(int32_t kind) {
    return zqhost::valueKindName(static_cast<zqhost::ValueKind>(kind));
}

// A size as zqdump's --max-memory reads it ("64M", "1.5G"), -1 for none.
EMSCRIPTEN_KEEPALIVE double zq_parse_size(const char *text) {
    int64_t bytes = 0;
    return zqconvert::parseSize(text, &bytes) ? static_cast<double>(bytes) : -1;
}

// Room for a document's bytes, which the page fills in place (at
// zq_bytes_data) and hands to zq_open, which takes it over.
EMSCRIPTEN_KEEPALIVE std::string *zq_bytes_new(int32_t size) {
    auto *bytes = new (std::nothrow) std::string();
    if (bytes == nullptr) return nullptr;
    bytes->resize(static_cast<size_t>(size));
    return bytes;
}
EMSCRIPTEN_KEEPALIVE char *zq_bytes_data(std::string *bytes) { return bytes->data(); }
EMSCRIPTEN_KEEPALIVE void zq_bytes_free(std::string *bytes) { delete bytes; }

// Opens a document. maxMemory < 0: the default cap (1 GiB), 0: none;
// timeoutSeconds < 0: the default budget for its size (zqdump's), 0: none.
// Null on failure.
EMSCRIPTEN_KEEPALIVE Doc *zq_open(std::string *bytes, const char *name, double maxMemory,
                                  double timeoutSeconds) {
    std::unique_ptr<std::string> data(bytes);
    const int64_t size = static_cast<int64_t>(data->size());
    auto opened =
        reader().openBytes(std::move(*data), name, optionsOf(maxMemory, timeoutSeconds, size));
    data.reset();
    if (!opened) {
        fail(opened.error());
        return nullptr;
    }
    Doc *doc = new (std::nothrow) Doc();
    if (doc == nullptr) {
        fail({zqhost::ErrorKind::OutOfMemory, "out of memory"});
        return nullptr;
    }
    doc->document = std::move(opened.value());
    return doc;
}

EMSCRIPTEN_KEEPALIVE void zq_close(Doc *doc) { delete doc; }
EMSCRIPTEN_KEEPALIVE int32_t zq_complete(Doc *doc) { return doc->document->complete() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int32_t zq_sheet_count(Doc *doc) {
    return static_cast<int32_t>(doc->document->sheets().size());
}
// The sheet's name as UTF-8 (the writers' reading of its bytes).
EMSCRIPTEN_KEEPALIVE const char *zq_sheet_name(Doc *doc, int32_t index) {
    static std::string name;
    name = zqconvert::toUtf8(doc->document->sheets()[static_cast<size_t>(index)].name);
    return name.c_str();
}
// The sheet zqdump's --sheet would take for this text (the exact name, the
// number, the name with letter case ignored), as an index from 0; -1 for
// none.
EMSCRIPTEN_KEEPALIVE int32_t zq_find_sheet(Doc *doc, const char *nameOrNumber) {
    std::vector<std::string> warnings;
    const auto found = zqconvert::chooseSheet(*doc->document, nameOrNumber, &warnings);
    return found ? static_cast<int32_t>(*found) : -1;
}
// How the reading goes: [size, position, memory in use, long lines].
EMSCRIPTEN_KEEPALIVE const double *zq_reading(Doc *doc) {
    static double figures[4];
    const zqhost::Document::Reading r = doc->document->reading();
    figures[0] = static_cast<double>(r.size);
    figures[1] = static_cast<double>(r.position);
    figures[2] = static_cast<double>(r.memoryInUse);
    figures[3] = static_cast<double>(r.longLines);
    return figures;
}

// Opens a sheet for pulling (the one before it is closed); 0 on failure.
EMSCRIPTEN_KEEPALIVE int32_t zq_sheet_open(Doc *doc, int32_t index) {
    doc->sheet.reset();
    doc->styles.clear();
    doc->looks.clear();
    doc->formats.clear();
    doc->sheetEnded = false;
    // Each reading has the document's whole time budget, however long the
    // document has been open, and counts only the time of its own pulls.
    doc->budgetLeft = doc->document->options().timeoutSeconds;
    doc->document->restartClock(doc->budgetLeft);
    const auto started = std::chrono::steady_clock::now();
    auto opened = doc->document->openSheet(static_cast<size_t>(index));
    doc->budgetLeft -= std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!opened) {
        fail(opened.error());
        return 0;
    }
    doc->sheet = std::move(opened.value());
    return 1;
}
// The next batch of the open sheet's records, of about maxBytes; its size is
// zq_batch_size() (0: the sheet has ended).
EMSCRIPTEN_KEEPALIVE const char *zq_sheet_pull(Doc *doc, int32_t maxBytes) {
    if (!doc->sheet) {
        doc->batch.clear();
        return doc->batch.data();
    }
    // The page pauses between batches (to draw): only the pulls count.
    doc->document->restartClock(doc->budgetLeft);
    const auto started = std::chrono::steady_clock::now();
    pullInto(doc, static_cast<size_t>(maxBytes));
    doc->budgetLeft -= std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return doc->batch.data();
}
EMSCRIPTEN_KEEPALIVE int32_t zq_batch_size(Doc *doc) {
    return static_cast<int32_t>(doc->batch.size());
}
EMSCRIPTEN_KEEPALIVE void zq_sheet_close(Doc *doc) {
    doc->sheet.reset();
    doc->styles.clear();
    doc->looks.clear();
    doc->formats.clear();
    doc->batch.release();
}

// Two records of the open sheet for one grid place, by their looks and
// whether each has a text, joined by the host's rule (mergeAtPlace): the
// look of the result (its JSON at zq_look_json when it is a new one) in the
// low 30 bits, and whose text it keeps in the top two: 0 none, 1 the first
// record's, 2 the second's.
EMSCRIPTEN_KEEPALIVE uint32_t zq_merge_at_place(Doc *doc, uint32_t there, int32_t thereText,
                                                uint32_t added, int32_t addedText) {
    zqhost::Cell merged = doc->looks[there];
    zqhost::Cell second = doc->looks[added];
    if (thereText) merged.text = "1";
    if (addedText) second.text = "2";
    zqhost::mergeAtPlace(merged, second);
    const uint32_t textFrom = !merged.text ? 0u : *merged.text == "1" ? 1u : 2u;
    bool made = false;
    return styleOf(doc, merged, &made) | (textFrom << 30);
}
EMSCRIPTEN_KEEPALIVE const char *zq_look_json(Doc *doc, uint32_t id) {
    static std::string text;
    text = lookJson(doc->looks[id]);
    return text.c_str();
}

// Writes the open document as zqdump does (format 0 text, 1 JSON lines, 2
// CSV, 3 HTML; name as the outputs call it): the sheets named in sheets
// (names or numbers from 1, one per line; empty: every sheet), through the
// page's callback for sink as the output fills. Its tables are not read
// again. 1 when it was read without failure; the failure's errors and
// warnings otherwise (warnings also on success).
EMSCRIPTEN_KEEPALIVE int32_t zq_write(Doc *doc, const char *name, int32_t format,
                                      const char *sheets, int32_t htmlMaxRows, int32_t sink) {
    zqconvert::Input input;
    input.path = name;
    input.document = doc->document.get();
    zqconvert::RunSettings settings;
    settings.format = formatOf(format);
    for (const char *line = sheets; *line != '\0';) {
        const char *end = std::strchr(line, '\n');
        if (end == nullptr) end = line + std::strlen(line);
        settings.sheets.emplace_back(line, static_cast<size_t>(end - line));
        line = *end == '\0' ? end : end + 1;
    }
    settings.maxMemory = doc->document->options().maxMemory;
    if (htmlMaxRows >= 0) settings.htmlMaxRows = htmlMaxRows;
    // Rows held above a title row far down stay in the module's memory, under
    // the memory cap: this build has no temporary file to put them in (past
    // this bound the output fails, saying it could not make one).
    settings.mostHeldBytes = int64_t{512} << 20;
    std::unique_ptr<zqconvert::Output> out = zqconvert::Output::toCallback(
        [sink](std::string_view chunk) { return zqJsEmit(sink, chunk.data(), chunk.size()) != 0; },
        "the output");
    zqconvert::DocumentResult result =
        zqconvert::runDocument(reader(), input, "document", settings, nullptr, out.get());
    out->close();
    lastFailure = Failure{};
    lastFailure.kind = result.errorKind;
    for (const std::string &error : result.errors)
        lastFailure.errors.push_back(zqconvert::printable(error));
    for (const std::string &warning : result.warnings)
        lastFailure.warnings.push_back(zqconvert::printable(warning));
    if (!lastFailure.errors.empty()) lastFailure.message = lastFailure.errors.front();
    if (result.usageError && lastFailure.kind.empty()) lastFailure.kind = "usage";
    return result.failed || result.usageError ? 0 : 1;
}

}  // extern "C"
