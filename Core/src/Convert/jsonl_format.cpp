// JSON lines: one object per line, the document with its sheet list first,
// then every record and every error as it comes, each written at once with
// a streaming writer into one reused buffer. Every field a record kind
// carries is under the record's own name; colours are #rrggbb. Cell fields
// that hold their usual value are left out (docs/zqdump-jsonl.schema.json
// gives each one's value when absent). A cell's line, the one there are a
// million of, is put together by hand: the members its sheet's lines share
// made once per sheet, the names as written, only the text scanned for what
// needs escaping, exactly as the streaming writer escapes it.
// Not RAPIDJSON_SSE2: RapidJSON 1.1's 16-byte string scan compares bytes as
// signed, so a control character among bytes of 0x80 and more in one block
// went into the line unescaped.
#include <rapidjson/internal/dtoa.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "formats.h"
#include "text_utils.h"

namespace zqconvert {

using zqhost::CellView;
using zqhost::GraphicObject;
using zqhost::RecordView;
using zqhost::RecordKind;

namespace {

// A cell whose background has this value gets no backColour member, so white is what its absence
// means to a reader.
constexpr uint32_t kWhite = 0xFFFFFF;

// The writer is passed in because two callers need the same members in the same order: a header
// record writes into its open line, fontJson into a buffer of its own.
void writeFont(rapidjson::Writer<rapidjson::StringBuffer> &json, const zqhost::Font &f) {
    const std::string face = toUtf8(f.face);
    json.StartObject();
    // The number is the length of the name, counted by hand here and below, so the two must be
    // changed together: too small cuts the name short, too large reads past it.
    json.Key("face", 4);
    json.String(face.data(), static_cast<rapidjson::SizeType>(face.size()));
    json.Key("size", 4);
    json.Int(f.size);
    json.Key("bold", 4);
    json.Bool(f.bold);
    json.Key("italic", 6);
    json.Bool(f.italic);
    json.Key("underline", 9);
    json.Bool(f.underline);
    json.Key("familyFlags", 11);
    json.Int(f.familyFlags);
    json.EndObject();
}

// Compares each field that writeFont writes. A field added there must be added here too, or two
// fonts that differ only in it would share one cached JSON text.
bool sameFont(const zqhost::Font &a, const zqhost::Font &b) {
    return a.face == b.face && a.size == b.size && a.bold == b.bold && a.italic == b.italic &&
           a.underline == b.underline && a.familyFlags == b.familyFlags;
}

// A line put together member by member, as RapidJSON's writer would write it.
class LineBuilder {
  public:
    // A view into the run, not a copy: use it before the next start or append.
    std::string_view line() const { return run_.view(); }
    void start(std::string_view prefix) {
        run_.clear();
        run_.append(prefix);
    }
    void append(std::string_view bytes) { run_.append(bytes); }
    // N counts the terminating zero of the literal, so N - 1 bytes are copied. The length is known
    // when compiling, with no strlen for each member of each cell.
    template <size_t N>
    void literal(const char (&bytes)[N]) {
        std::memcpy(run_.room(N - 1), bytes, N - 1);
        run_.wrote(N - 1);
    }
    void put(char c) {
        *run_.room(1) = c;
        run_.wrote(1);
    }
    void number(int64_t value) {
        // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run
        // out of room. It writes no terminating zero, and its end pointer gives the length.
        char *at = run_.room(24);
        run_.wrote(static_cast<size_t>(std::to_chars(at, at + 24, value).ptr - at));
    }
    // As RapidJSON writes a double: its shortest form.
    void real(double value) {
        char *at = run_.room(32);
        run_.wrote(static_cast<size_t>(rapidjson::internal::dtoa(value, at) - at));
    }
    void colour(zqhost::Colour colour) {
        static const char kHex[] = "0123456789abcdef";
        // Nine bytes: two quotes, the # and six hex digits.
        char *hex = run_.room(9);
        hex[0] = '"';
        hex[1] = '#';
        const int parts[] = {colour.red(), colour.green(), colour.blue()};
        for (int i = 0; i < 3; ++i) {
            // The high four bits give the first digit and the low four the second: a red of 26 is
            // 1 * 16 + 10 and becomes 1a. Each part must lie in 0 to 255 for the index to stay
            // inside kHex.
            hex[2 + 2 * i] = kHex[parts[i] >> 4];
            hex[3 + 2 * i] = kHex[parts[i] & 15];
        }
        hex[8] = '"';
        run_.wrote(9);
    }
    // Writes the quoted address, letters then row number. A column below 1 has no letters and
    // becomes a question mark, so column 0 and row 5 give "?5".
    void address(int32_t column, int32_t row) {
        put('"');
        if (column < 1) {
            put('?');
        } else {
            char letters[8];
            size_t n = 0;
            // Base 26 without a zero digit, hence the c - 1, with the last letter found first.
            // Column 28: 27 % 26 = 1 gives B, 27 / 26 = 1 gives A, then 0 ends the loop; read
            // backwards that is AB. The largest int32_t needs seven letters, so eight places are
            // enough.
            for (int64_t c = column; c > 0 && n < sizeof letters; c = (c - 1) / 26)
                letters[n++] = static_cast<char>('A' + (c - 1) % 26);
            char *at = run_.room(n);
            for (size_t i = 0; i < n; ++i) at[i] = letters[n - 1 - i];
            run_.wrote(n);
        }
        number(row);
        put('"');
    }
    // A string of UTF-8 text: quotes, backslashes and control characters
    // escaped, every other byte as it is.
    void string(std::string_view utf8) {
        // Room for the worst case is taken once, so the loop below writes through a bare pointer
        // with no checks. Three control characters, for instance, need 3 * 6 + 2 = 20 bytes.
        char *const start = run_.room(utf8.size() * 6 + 2);  // every byte \u00XX at most
        char *out = start;
        *out++ = '"';
        // Start of the bytes not copied yet. They go out in one piece when an escape interrupts
        // them or the text ends.
        size_t from = 0;
        // Only the plain start of the text is skipped by eights; from the first block with a hit
        // on, each byte is looked at.
        for (size_t i = plainRun(utf8, 0); i < utf8.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(utf8[i]);
            // The byte is unsigned here, so the parts of a multi-byte UTF-8 character, 0x80 and
            // more, count as plain and are not taken for control characters.
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            std::memcpy(out, utf8.data() + from, i - from);
            out += i - from;
            // The escaped byte itself is left out of the next run, since its escape stands for it.
            // For a"b the first run is a, the escape follows, and the tail copied after the loop
            // is b.
            from = i + 1;
            static const char kShort[] = "uuuuuuuubtnufruuuuuuuuuuuuuuuuuu";
            static const char kHex[] = "0123456789ABCDEF";
            const char escape = c == '"' || c == '\\' ? static_cast<char>(c) : kShort[c];
            *out++ = '\\';
            *out++ = escape;
            if (escape == 'u') {
                *out++ = '0';
                *out++ = '0';
                *out++ = kHex[c >> 4];
                *out++ = kHex[c & 15];
            }
        }
        // The test keeps memcpy from being called for an empty text, whose data pointer may be
        // null.
        if (utf8.size() > from) std::memcpy(out, utf8.data() + from, utf8.size() - from);
        out += utf8.size() - from;
        *out++ = '"';
        run_.wrote(static_cast<size_t>(out - start));
    }

  private:
    // Where the first byte that needs an escape may be, from at on: eight
    // bytes at a time are passed over while none of them is a control
    // character, a quote or a backslash.
    static size_t plainRun(std::string_view text, size_t at) {
        // One byte repeated eight times, so that a single 64-bit operation works on eight
        // characters together.
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        // Nonzero exactly when some byte of w is zero: taking 1 from a zero byte borrows and sets
        // its high bit, while & ~w drops bytes whose high bit was set already. A borrow can mark
        // the byte above a real zero as well, which does no harm as only "any or none" is asked.
        const auto zeroIn = [](uint64_t w) { return (w - kOnes) & ~w & kHigh; };
        for (uint64_t w; at + 8 <= text.size(); at += 8) {
            // Copied rather than read through a cast pointer, because the text may start at any
            // address.
            std::memcpy(&w, text.data() + at, 8);
            // The first test finds bytes below 0x20: 0x1F - 0x20 leaves 0xFF, and the high bit of
            // ~0x1F is set, so it hits; 0xC3 is dropped by ~w. The other two turn the wanted
            // character into a zero byte by xor and look for that.
            if (((w - 0x20 * kOnes) & ~w & kHigh) != 0 || zeroIn(w ^ ('"' * kOnes)) != 0 ||
                zeroIn(w ^ ('\\' * kOnes)) != 0)
                break;
        }
        // Either the start of the block with a hit or the start of a tail shorter than eight
        // bytes. The caller has to examine everything from here on.
        return at;
    }
    ByteRun run_;
};

// Lines are made in two ways: cells through line_, the other records, the document and errors
// through json_ into buffer_. document() has to come first, since each line carries the name it
// stores, and beginSheet() before a sheet's records, since the prefixes carry the sheet's name and
// number.
class JsonLinesWriter : public DocumentSink {
  public:
    // apart: a writer of sheets apart (sheetWriter), which writes no line of
    // the document's own.
    explicit JsonLinesWriter(Output *out, bool apart = false)
        : out_(out), apart_(apart), json_(buffer_) {}

    bool splitsSheets() const override { return true; }
    // The new writer still needs its own document() call for the name its lines carry; being
    // apart, it writes nothing for it.
    std::unique_ptr<DocumentSink> sheetWriter(Output *out, size_t) override {
        return std::make_unique<JsonLinesWriter>(out, true);
    }
    void takeSheet(DocumentSink &writer, Output *out) override {
        // A copy can fail on either side. The sheet's output is reported here only if this
        // writer's own output is sound; a failure of the latter shows in wantsMore().
        if (!out->copyTo(out_) && !out_->failed()) errors.push_back(out->failure());
        takeMessages(writer);
    }

    void document(const DocumentData &document) override;
    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &) override {
        sheetName_ = toUtf8(info.name);
        sheetNumber_ = info.number;
        inSheet_ = true;
        objects_ = 0;
        // Until the sheet's header record arrives, cell fonts are compared with a default Font,
        // not with the font of the sheet before.
        sheetFont_ = zqhost::Font{};
        // The prefixes hold the last sheet's name and number. Clearing them makes prefix() build
        // each one again when first needed.
        for (std::string &prefix : prefixes_) prefix.clear();
    }
    void record(const RecordView &record, const std::string &extracted) override;
    void error(const zqhost::Error &error) override;
    void endSheet() override { inSheet_ = false; }
    // Once the output has failed, further lines would be lost, so this tells the caller to stop.
    bool wantsMore() const override { return !out_->failed(); }

  private:
    void begin(const char *type) {
        buffer_.Clear();
        // Clearing the buffer is not enough: the writer also remembers that it has finished a root
        // object and must be reset before it starts another.
        json_.Reset(buffer_);
        json_.StartObject();
        key("type");
        text(type);
        key("document");
        text(document_);
    }
    void end() {
        json_.EndObject();
        out_->write(std::string_view(buffer_.GetString(), buffer_.GetSize()));
        out_->put('\n');
    }
    // A record's line: the members every line of the sheet shares, made
    // once per kind and sheet, then the record's own, written as an object
    // of their own whose "{" becomes the ",".
    const std::string &prefix(zqhost::RecordKind kind) {
        std::string &prefix = prefixes_[static_cast<size_t>(kind)];
        // Empty means not made yet for this sheet; a finished prefix holds at least its opening
        // brace.
        if (prefix.empty()) {
            begin(zqhost::recordKindName(kind));
            key("sheet");
            text(sheetName_);
            key("sheetNumber");
            json_.Int(sheetNumber_);
            json_.EndObject();
            // The closing brace is dropped so that the record's own members can follow:
            // {"type":...,"sheetNumber":1} is kept up to the 1.
            prefix.assign(buffer_.GetString(), buffer_.GetSize() - 1);
        }
        return prefix;
    }
    void beginRecord(zqhost::RecordKind kind) {
        // The prefix goes out before the buffer is cleared, because making it may use that same
        // buffer.
        out_->write(prefix(kind));
        buffer_.Clear();
        json_.Reset(buffer_);
        json_.StartObject();
    }
    void endRecord() {
        json_.EndObject();
        // A size of 2 is the bare {}: no members of its own, so only the brace that closes the
        // prefix is written. A record of {"first":1} goes out as a comma and "first":1}, joining
        // the prefix into one object.
        if (buffer_.GetSize() > 2) {
            out_->put(',');
            out_->write(std::string_view(buffer_.GetString() + 1, buffer_.GetSize() - 1));
        } else {
            out_->put('}');
        }
        out_->put('\n');
    }
    void key(const char *name) {
        json_.Key(name, static_cast<rapidjson::SizeType>(std::strlen(name)));
    }
    template <size_t N>
    void key(const char (&name)[N]) {
        json_.Key(name, N - 1);
    }
    // A member whose value is JSON written before (a font, an alignment).
    void raw(const std::string &json) {
        json_.RawValue(json.data(), json.size(), rapidjson::kObjectType);
    }
    void text(std::string_view utf8) {
        json_.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
    }
    void text(const char *value) { json_.String(value); }
    // Callers wrap narrower integers as int64_t{...}: a plain int converts equally well to int64_t
    // and to bool, so the call would be ambiguous. The braces also refuse a type that would not
    // fit.
    template <class Name>
    void field(const Name &name, int64_t value) {
        key(name);
        json_.Int64(value);
    }
    template <class Name>
    void field(const Name &name, bool value) {
        key(name);
        json_.Bool(value);
    }
    template <class Name>
    void field(const Name &name, const std::string &utf8) {
        key(name);
        text(utf8);
    }
    // Needed beside the std::string overload: without it a char pointer would convert to bool
    // first, and the member would be written as true.
    template <class Name>
    void field(const Name &name, const char *value) {
        key(name);
        text(value);
    }
    template <class Name>
    void colour(const Name &name, const zqhost::Colour &colour) {
        field(name, colour.hex());
    }
    // The JSON of a cell's font and alignment, made once for each one met.
    const std::string &fontJson(const zqhost::Font &f);
    // Looks a view up without making a Font of it. The reference returned points into fonts_ and
    // holds only until the next font not found there, so it is used at once.
    const std::string &fontJson(const zqhost::FontView &f);
    const std::string &alignmentJson(const CellView &c);
    void font(const zqhost::Font &font);
    void border(const zqhost::Border &border);
    void cell(const CellView &cell);
    void object(const GraphicObject &object, const std::string &extracted);

    Output *out_;
    bool apart_;
    // Must stay declared before json_, which is constructed with a reference to it.
    rapidjson::StringBuffer buffer_;
    rapidjson::Writer<rapidjson::StringBuffer> json_;
    std::string document_;
    std::string sheetName_;
    int sheetNumber_ = 0;
    bool inSheet_ = false;
    int objects_ = 0;
    zqhost::Font sheetFont_;
    // One place for each of the six kinds record() handles. A further kind needs a further place,
    // as the kind is used directly as the index.
    std::string prefixes_[6];  // by record kind
    std::string scratch_;
    LineBuilder line_;
    // The JSON of the fonts met last, a few of them: cells take turns
    // among a handful of fonts.
    std::vector<std::pair<zqhost::Font, std::string>> fonts_;
    size_t nextFont_ = 0;  // the entry a font not among them takes
    // One place for each mix of five horizontal and three vertical alignments with wrap on or off,
    // filled on first use. Nothing in them depends on the sheet, so they outlast it, as the fonts
    // do.
    std::string alignments_[5 * 3 * 2];
};

void JsonLinesWriter::font(const zqhost::Font &f) { writeFont(json_, f); }

const std::string &JsonLinesWriter::fontJson(const zqhost::FontView &f) {
    for (const auto &font : fonts_)
        if (f == font.first) return font.second;
    // Not among the fonts held: only now is the view turned into a Font, which the other overload
    // writes and stores.
    return fontJson(f.toFont());
}

const std::string &JsonLinesWriter::fontJson(const zqhost::Font &f) {
    constexpr size_t kFonts = 16;
    for (const auto &font : fonts_)
        if (sameFont(f, font.first)) return font.second;
    // A buffer of its own leaves json_ and any line begun in it untouched.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writeFont(writer, f);
    std::pair<zqhost::Font, std::string> made(f, std::string(buffer.GetString(), buffer.GetSize()));
    if (fonts_.size() < kFonts) {
        fonts_.push_back(std::move(made));
        return fonts_.back().second;
    }
    // With sixteen held, the new font replaces the one that has been in the list longest, used
    // lately or not: the 17th font takes entry 0, the 18th entry 1, and after entry 15 it is entry
    // 0 again.
    std::pair<zqhost::Font, std::string> &taken = fonts_[nextFont_];
    nextFont_ = (nextFont_ + 1) % kFonts;
    taken = std::move(made);
    return taken.second;
}

const std::string &JsonLinesWriter::alignmentJson(const CellView &c) {
    // Numbers the mixes without gaps: horizontal 4, vertical 2 and wrap give (4 * 3 + 2) * 2 + 1 =
    // 29, the last of the 30 places. It relies on the enum values running from 0 to 4 and from 0
    // to 2.
    const size_t index =
        (static_cast<size_t>(c.horizontal()) * 3 + static_cast<size_t>(c.vertical())) * 2 +
        (c.wraps() ? 1 : 0);
    std::string &json = alignments_[index];
    if (json.empty()) {
        json = std::string("{\"horizontal\":\"") + zqhost::horizontalName(c.horizontal()) +
               "\",\"vertical\":\"" + zqhost::verticalName(c.vertical()) +
               "\",\"wrap\":" + (c.wraps() ? "true" : "false") + "}";
    }
    return json;
}

void JsonLinesWriter::border(const zqhost::Border &b) {
    json_.StartObject();
    field("style", int64_t{b.style});
    field("name", zqhost::borderStyleName(b.style));
    colour("colour", b.colour);
    json_.EndObject();
}

void JsonLinesWriter::document(const DocumentData &document) {
    // Stored before the test for apart_, because a writer of sheets apart needs the name in its
    // lines as well.
    document_ = toUtf8(document.name);
    if (apart_) return;
    begin("document");
    // A document that could not be opened gets the error in place of the completeness members and
    // the sheet list.
    if (document.openError) {
        key("error");
        json_.StartObject();
        field("kind", zqhost::errorKindName(document.openError->kind));
        field("message", toUtf8(document.openError->message));
        json_.EndObject();
    } else {
        field("complete", document.complete);
        if (document.longLines > 0) field("longLines", document.longLines);
        if (document.truncatedBytes > 0) {
            field("truncated", true);
            field("truncatedBytes", document.truncatedBytes);
        }
        field("sheetCount", static_cast<int64_t>(document.sheets.size()));
        key("sheets");
        json_.StartArray();
        for (const zqhost::SheetInfo &sheet : document.sheets) {
            json_.StartObject();
            field("number", int64_t{sheet.number});
            field("name", toUtf8(sheet.name));
            field("nameLength", int64_t{sheet.nameLength});
            field("viewOffset", int64_t{sheet.viewOffset});
            json_.EndObject();
        }
        json_.EndArray();
    }
    end();
    // A reader gets the sheet list, or the reason for failing, without waiting for the records to
    // fill the output's buffer.
    out_->flush();  // the first line at once
}

// The member names are written with their commas, colons and quotes inside the literals, so each
// literal has to start with the comma that parts it from the member before. The prefix has no
// closing brace; the last literal supplies it.
void JsonLinesWriter::cell(const CellView &c) {
    LineBuilder &l = line_;
    l.start(prefix(RecordKind::Cell));
    l.literal(",\"column\":");
    l.number(c.column);
    l.literal(",\"row\":");
    l.number(c.row);
    l.literal(",\"address\":");
    l.address(c.column, c.row);
    l.literal(",\"text\":");
    // No text at all gives null, while a text of length zero gives an empty string, so a reader
    // can tell them apart.
    if (c.text)
        l.string(utf8Of(*c.text, &scratch_));
    else
        l.literal("null");
    // The stored value: a number, true or false, or an ISO 8601 date or
    // time; a text's value is its text and an empty cell has none.
    const zqhost::Value value = c.value();
    l.literal(",\"valueType\":\"");
    l.append(zqhost::valueKindName(value.kind()));
    l.put('"');
    switch (value.kind()) {
        case zqhost::ValueKind::Number:
            l.literal(",\"value\":");
            l.real(value.number());
            break;
        case zqhost::ValueKind::Date:
        case zqhost::ValueKind::Time:
        case zqhost::ValueKind::DateTime:
            l.literal(",\"value\":");
            l.string(value.iso());
            break;
        case zqhost::ValueKind::Boolean:
            if (value.boolean())
                l.literal(",\"value\":true");
            else
                l.literal(",\"value\":false");
            break;
        case zqhost::ValueKind::Empty:
        case zqhost::ValueKind::Text:
            break;
    }
    // The usual stored length is one more than the text's own: a text of 3 units usually has 4, an
    // empty one 1, and no text 0. Only another length is written.
    const int32_t usualLength = c.text ? static_cast<int32_t>(c.text->size()) + 1 : 0;
    if (c.lowLevel.textLength != usualLength) {
        l.literal(",\"textLength\":");
        l.number(c.lowLevel.textLength);
    }
    if (c.textRefused) l.literal(",\"textRefused\":true");
    l.literal(",\"cellFlags\":");
    l.number(c.cellFlags);
    // The three settings go together: if one differs from the usual general, bottom and no wrap,
    // the whole alignment object is written.
    if (c.horizontal() != zqhost::HorizontalAlignment::General ||
        c.vertical() != zqhost::VerticalAlignment::Bottom || c.wraps()) {
        l.literal(",\"alignment\":");
        l.append(alignmentJson(c));
    }
    if (c.backColour.value != kWhite) {
        l.literal(",\"backColour\":");
        l.colour(c.backColour);
    }
    if (c.textColour.value != 0) {
        l.literal(",\"textColour\":");
        l.colour(c.textColour);
    }
    if (c.hasBorders) {
        l.literal(",\"hasBorders\":true");
        // Each string passed in carries the punctuation around its value; the one for the name
        // ends in an opening quote, which put closes. With hasBorders set, all four sides are
        // written, whatever their styles.
        const auto side = [&l](std::string_view style, std::string_view colour,
                               std::string_view name, const zqhost::Border &border) {
            l.append(style);
            l.number(border.style);
            l.append(colour);
            l.colour(border.colour);
            l.append(name);
            l.append(zqhost::borderStyleName(border.style));
            l.put('"');
        };
        side(",\"leftBorderStyle\":", ",\"leftBorderColour\":", ",\"leftBorder\":\"", c.left);
        side(",\"topBorderStyle\":", ",\"topBorderColour\":", ",\"topBorder\":\"", c.top);
        side(",\"rightBorderStyle\":", ",\"rightBorderColour\":", ",\"rightBorder\":\"",
             c.right);
        side(",\"bottomBorderStyle\":", ",\"bottomBorderColour\":", ",\"bottomBorder\":\"",
             c.bottom);
    }
    // Left out as well when the changed font equals the sheet's default, which the header record
    // has put into sheetFont_. Header first, then cells, is therefore the order this relies on.
    if (c.fontChanged && c.font != sheetFont_) {
        l.literal(",\"font\":");
        l.append(fontJson(c.font));
    }
    // The ids 0 and -1 are left out as usual values, but not when the cell has a shading: then its
    // id is written whatever it is.
    if (c.shading || (c.shadingId != 0 && c.shadingId != -1)) {
        l.literal(",\"shadingId\":");
        l.number(c.shadingId);
    }
    if (c.shading) {
        l.literal(",\"shading\":{\"pattern\":");
        l.number(c.shading->pattern);
        l.literal(",\"percent\":");
        l.number(c.shading->percent);
        l.literal(",\"foreground\":");
        l.colour(c.shading->foreground);
        l.literal(",\"background\":");
        l.colour(c.shading->background);
        l.literal("}");
    }
    if (c.lowLevel.trailerFlag != 0) {
        l.literal(",\"trailerFlag\":");
        l.number(c.lowLevel.trailerFlag);
    }
    // The usual value here is 7, not 0, so a code of 0 is written.
    if (c.lowLevel.trailerCode != 7) {
        l.literal(",\"trailerCode\":");
        l.number(c.lowLevel.trailerCode);
    }
    if (c.lowLevel.trailerValue != 0) {
        l.literal(",\"trailerValue\":");
        l.number(c.lowLevel.trailerValue);
    }
    if (c.formatOnly()) l.literal(",\"formatOnly\":true");
    // Brace and newline are part of the same run, so a cell's line reaches the output in a single
    // write.
    l.literal("}\n");
    out_->write(l.line());
}

void JsonLinesWriter::object(const GraphicObject &o, const std::string &extracted) {
    field("objectType", int64_t{o.objectType});
    field("fromColumn", int64_t{o.fromColumn});
    field("fromRow", int64_t{o.fromRow});
    field("toColumn", int64_t{o.toColumn});
    field("toRow", int64_t{o.toRow});
    field("from", zqhost::cellAddress(o.fromColumn, o.fromRow));
    field("to", zqhost::cellAddress(o.toColumn, o.toRow));
    field("fromX", int64_t{o.fromX});
    field("fromY", int64_t{o.fromY});
    field("toX", int64_t{o.toX});
    field("toY", int64_t{o.toY});
    field("hasFrame", o.hasFrame);
    // The frame's sides are written even when hasFrame is false; a reader must look at that member
    // to know whether they count.
    key("frame");
    json_.StartArray();
    for (const zqhost::Border &side : o.frame) border(side);
    json_.EndArray();
    key("objectInfo");
    if (o.hasDescriptor) {
        json_.StartObject();
        field("descriptorTag", int64_t{o.descriptorTag});
        field("lineStyle", int64_t{o.lineStyle});
        colour("lineColour", o.lineColour);
        field("descriptorFlag", int64_t{o.descriptorFlag});
        // Null here means a descriptor without data; a null objectInfo means there was no
        // descriptor.
        key("dataStream");
        if (o.data != GraphicObject::Data::None)
            text(zqhost::objectDataName(o.data));
        else
            json_.Null();
        json_.EndObject();
    } else {
        json_.Null();
    }
    // Kept outside objectInfo, so the size is written for an object that has data but no
    // descriptor.
    if (o.data != GraphicObject::Data::None) field("dataSize", int64_t{o.dataSize});
    if (o.data == GraphicObject::Data::Embedded) field("sizeText", toUtf8(o.sizeText));
    if (o.link) {
        key("link");
        json_.StartObject();
        field("path", toUtf8(o.link->path));
        field("status", zqhost::linkOutcomeName(o.link->outcome));
        field("reason", toUtf8(o.link->reason));
        json_.EndObject();
    }
    // An empty name means there is no file to point to, and the member is left out.
    if (!extracted.empty()) field("extractedTo", toUtf8(extracted));
}

void JsonLinesWriter::record(const RecordView &record, const std::string &extracted) {
    // Cells leave before beginRecord(), which would write the prefix to the output; cell() puts
    // the prefix into its own line instead.
    if (record.kind() == RecordKind::Cell) {
        cell(record.cell());
        return;
    }
    beginRecord(record.kind());
    switch (record.kind()) {
        case RecordKind::Header: {
            const zqhost::SheetHeader &h = record.header();
            // Kept for the cells that follow: cell() leaves out a font equal to this one.
            sheetFont_ = h.defaultFont;
            field("sheetType", int64_t{h.sheetType});
            field("lastRow", int64_t{h.lastRow});
            field("lastColumn", int64_t{h.lastColumn});
            field("sheetFlag1", int64_t{h.sheetFlag1});
            field("sheetFlag2", int64_t{h.sheetFlag2});
            field("defaultColumnWidth", int64_t{h.defaultColumnWidth});
            field("defaultFontSize", int64_t{h.defaultFontSize});
            key("pageSettings");
            json_.StartArray();
            for (int32_t setting : h.pageSettings) json_.Int(setting);
            json_.EndArray();
            field("defaultFontFlag", int64_t{h.defaultFontFlag});
            key("defaultFont");
            font(h.defaultFont);
            field("defaultShadingId", int64_t{h.defaultShadingId});
            field("sheetFlag3", int64_t{h.sheetFlag3});
            break;
        }
        case RecordKind::Option:
            field("optionValue", int64_t{record.option().optionValue});
            break;
        case RecordKind::Rows:
        // Rows and columns have the same members; the type in the line's prefix tells them apart.
        case RecordKind::Columns: {
            const zqhost::Extent &e = record.extent();
            field("first", int64_t{e.first});
            field("last", int64_t{e.last});
            field("extent", int64_t{e.extent});
            field("hidden", e.hidden());
            break;
        }
        case RecordKind::Object:
            // Counted before it is written, so the objects of each sheet are numbered from 1.
            field("object", int64_t{++objects_});
            object(record.object(), extracted);
            break;
        case RecordKind::Cell:
            break;
    }
    endRecord();
}

void JsonLinesWriter::error(const zqhost::Error &error) {
    // Does not use the sheet's prefix, because an error may also come outside a sheet; its sheet
    // is then null and there is no sheetNumber. It starts buffer_ afresh, so it must not come
    // between beginRecord() and endRecord().
    begin("error");
    key("sheet");
    if (inSheet_) {
        text(sheetName_);
        field("sheetNumber", int64_t{sheetNumber_});
    } else {
        json_.Null();
    }
    field("kind", zqhost::errorKindName(error.kind));
    field("message", toUtf8(error.message));
    end();
}

}  // namespace

// The writer keeps the pointer without owning the output, so the output must outlive it. This one
// is not apart and so writes the document's line.
std::unique_ptr<DocumentSink> makeJsonLinesWriter(Output *out) {
    return std::make_unique<JsonLinesWriter>(out);
}

}  // namespace zqconvert
