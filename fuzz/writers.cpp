// Feeds record sequences built from the input to every output writer of
// zqdump, as the reading loop feeds them, and checks what each one wrote:
//   - CSV is RFC 4180 (CR LF line ends, quoted fields with doubled quotes)
//     and parses back to the cells' texts, in UTF-8, where they were;
//   - every JSON line (records and listing) parses and validates against
//     docs/zqdump-jsonl.schema.json, and its cells carry the input's texts;
//   - the HTML page parses without an error, holds only the writer's own
//     elements and attributes (no markup of the input), and shows the texts;
//   - the text grid and the listing hold no control character but LF.
// Texts take every byte value but NUL (the module's texts end at a NUL),
// numbers the ends of int32 and the values around them, sheet names
// anything. Cell rows and columns stay small, as an output of every row up
// to the last is what the formats promise.
//
// Input: byte 0 the mode (bit 0: cells in row order without titles, so that
// CSV must give back every cell; bit 1: the document failed to open; bits
// 2-3: the grid formats' look-ahead of 1, 2, 3 or 1000 rows), then the
// document, its sheets and their records, each taken from the bytes that
// follow as far as they go.
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats.h"
#include "zqread/convert.h"
#include "reading.h"
#include "text_utils.h"
#include "zqread/host.h"

namespace {

using zqhost::Record;
using zqhost::RecordKind;

[[noreturn]] void fail(const std::string &what, const std::string &output) {
    std::fprintf(stderr, "writers: %s\n--- output (%zu bytes) ---\n%.4000s\n", what.c_str(),
                 output.size(), output.c_str());
    std::abort();
}

// ---- The input as values ---------------------------------------------------

class Bytes {
  public:
    Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool flag() { return (byte() & 1) != 0; }
    // Small numbers mostly; now and then the ends of int32 and their
    // neighbours.
    int32_t number() {
        static const int32_t kEdges[] = {0,         1,         -1,        2147483647, -2147483647 - 1,
                                         2147483646, -2147483647, 143165576, 65535,      32767,
                                         -32768,     1440,       20,        255,        100};
        const uint8_t pick = byte();
        if (pick < 128) return pick;
        if (pick < 192) return kEdges[pick % (sizeof(kEdges) / sizeof(kEdges[0]))];
        int32_t value = 0;
        for (int i = 0; i < 4; ++i) value = static_cast<int32_t>((uint32_t(value) << 8) | byte());
        return value;
    }
    // 1 to limit.
    int32_t position(int32_t limit) { return 1 + byte() % limit; }
    // Up to 40 bytes of any value but NUL.
    std::string text() {
        const size_t length = byte() % 41;
        std::string out;
        for (size_t i = 0; i < length && !empty(); ++i) {
            const uint8_t b = byte();
            out += static_cast<char>(b == 0 ? 0x1B : b);
        }
        return out;
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

zqhost::Font fontOf(Bytes &in) {
    zqhost::Font font;
    font.face = in.text();
    font.size = in.number();
    font.bold = in.flag();
    font.italic = in.flag();
    font.underline = in.flag();
    font.familyFlags = static_cast<uint16_t>(in.number());
    return font;
}

zqhost::Border borderOf(Bytes &in) {
    zqhost::Border border;
    border.style = in.byte();
    border.colour = zqhost::Colour::of(in.number());
    return border;
}

zqhost::SheetHeader headerOf(Bytes &in) {
    zqhost::SheetHeader h;
    h.sheetType = in.number();
    h.lastRow = in.number();
    h.lastColumn = in.number();
    h.sheetFlag1 = in.number();
    h.sheetFlag2 = in.number();
    h.defaultColumnWidth = in.number();
    h.defaultFontSize = in.number();
    for (int32_t &setting : h.pageSettings) setting = in.number();
    h.defaultFontFlag = in.number();
    h.defaultFont = fontOf(in);
    h.defaultShadingId = in.number();
    h.sheetFlag3 = in.number();
    return h;
}

zqhost::GraphicObject objectOf(Bytes &in) {
    zqhost::GraphicObject o;
    o.objectType = in.number();
    o.fromColumn = in.number();
    o.fromRow = in.number();
    o.toColumn = in.number();
    o.toRow = in.number();
    o.fromX = in.number();
    o.fromY = in.number();
    o.toX = in.number();
    o.toY = in.number();
    o.hasFrame = in.flag();
    for (auto &border : o.frame) border = borderOf(in);
    o.hasDescriptor = in.flag();
    o.descriptorTag = in.number();
    o.lineStyle = in.number();
    o.lineColour = zqhost::Colour::of(in.number());
    o.descriptorFlag = in.number();
    o.data = static_cast<zqhost::GraphicObject::Data>(in.byte() % 4);
    o.dataSize = in.number();
    if (in.flag()) o.bytes = in.text();
    o.bytesComplete = in.flag();
    o.sizeText = in.text();
    // As the API makes them: a linked file's object has its link request,
    // an embedded one none.
    const bool asked = o.data == zqhost::GraphicObject::Data::Linked ||
                       (o.data != zqhost::GraphicObject::Data::Embedded && in.flag());
    if (asked) {
        zqhost::LinkRequest link;
        link.path = in.text();
        link.resolved = in.text();
        link.outcome = static_cast<zqhost::LinkRequest::Outcome>(in.byte() % 3);
        link.reason = in.text();
        o.link = link;
    }
    return o;
}

zqhost::Cell cellOf(Bytes &in, int32_t row, int32_t column) {
    zqhost::Cell c;
    c.row = row;
    c.column = column;
    const uint8_t kind = in.byte();
    if (kind % 4 != 0) c.text = in.text();
    c.textRefused = kind % 4 == 0 && (kind & 4) != 0;
    c.cellFlags = static_cast<uint16_t>(in.number());
    c.backColour = zqhost::Colour::of(in.number());
    c.textColour = zqhost::Colour::of(in.number());
    c.hasBorders = in.flag();
    if (c.hasBorders) {
        c.left = borderOf(in);
        c.top = borderOf(in);
        c.right = borderOf(in);
        c.bottom = borderOf(in);
    }
    c.fontChanged = in.flag();
    if (c.fontChanged) c.font = fontOf(in);
    // As the reader makes them: a cell without a font is format-only, without text.
    if (!c.fontChanged) {
        c.source = zqhost::Cell::Source::FormatOnly;
        c.text.reset();
    }
    c.shadingId = in.number();
    if (in.flag())
        c.shading = zqhost::Shading{in.number(), in.number(), zqhost::Colour::of(in.number()),
                                    zqhost::Colour::of(in.number())};
    c.lowLevel.textLength = in.number();
    return c;
}

zqhost::Error errorOf(Bytes &in) {
    return zqhost::Error{static_cast<zqhost::ErrorKind>(in.byte() % 10), in.text()};
}

// ---- One document's events ---------------------------------------------------

struct SheetEvents {
    zqhost::SheetInfo info;
    zqhost::SheetTitles titles;
    // A record or an error, in order.
    std::vector<std::pair<std::optional<Record>, std::optional<zqhost::Error>>> events;
};

struct Script {
    bool inOrder = false;
    int32_t lookAhead = 1000;
    zqconvert::DocumentData document;
    std::vector<SheetEvents> sheets;
};

Script scriptOf(Bytes &in) {
    Script s;
    const uint8_t mode = in.byte();
    s.inOrder = (mode & 1) != 0;
    const int32_t lookAheads[] = {1, 2, 3, 1000};
    s.lookAhead = lookAheads[(mode >> 2) & 3];
    zqconvert::DocumentData &d = s.document;
    d.name = in.text();
    if ((mode & 2) != 0) {
        d.openError = errorOf(in);
        return s;
    }
    d.complete = in.flag();
    d.longLines = in.byte() % 3;
    const int sheetCount = in.byte() % 4;
    for (int i = 0; i < sheetCount; ++i) {
        zqhost::SheetInfo info;
        info.number = i + 1;
        info.name = in.text();
        info.nameLength = in.number();
        info.viewOffset = in.number();
        d.sheets.push_back(info);
        d.chosen.push_back(static_cast<size_t>(i));
    }
    for (int i = 0, n = in.byte() % 3; i < n; ++i) d.errors.push_back(in.text());
    for (int i = 0, n = in.byte() % 3; i < n; ++i) d.warnings.push_back(in.text());

    for (const zqhost::SheetInfo &info : d.sheets) {
        SheetEvents sheet;
        sheet.info = info;
        if (!s.inOrder) {
            for (int i = 0, n = in.byte() % 3; i < n; ++i) sheet.titles.rows.insert(in.number());
            for (int i = 0, n = in.byte() % 3; i < n; ++i) sheet.titles.columns.insert(in.number());
        }
        sheet.events.push_back({Record(RecordKind::Header, headerOf(in)), std::nullopt});
        int32_t row = 1, column = 0;
        for (int count = 0; count < 200 && !in.empty(); ++count) {
            const uint8_t what = in.byte() % 16;
            if (what == 0) {
                sheet.events.push_back({std::nullopt, errorOf(in)});
            } else if (what == 1) {
                sheet.events.push_back(
                    {Record(RecordKind::Option, zqhost::SheetOption{in.number()}), std::nullopt});
            } else if (what <= 3) {
                const RecordKind kind = what == 2 ? RecordKind::Rows : RecordKind::Columns;
                sheet.events.push_back(
                    {Record(kind, zqhost::Extent{in.number(), in.number(), in.number()}),
                     std::nullopt});
            } else if (what == 4) {
                sheet.events.push_back({Record(RecordKind::Object, objectOf(in)), std::nullopt});
            } else if (s.inOrder) {
                // Right along the row, or down to a later one.
                const uint8_t step = in.byte();
                if (step < 200 || column >= 60) {
                    column += 1 + step % 3;
                } else {
                    row += 1 + step % 4;
                    column = 1;
                }
                if (column > 64) {
                    ++row;
                    column = 1;
                }
                sheet.events.push_back(
                    {Record(RecordKind::Cell, cellOf(in, row, column)), std::nullopt});
            } else {
                const int32_t r = in.position(40), c = in.position(30);
                sheet.events.push_back({Record(RecordKind::Cell, cellOf(in, r, c)), std::nullopt});
            }
        }
        s.sheets.push_back(std::move(sheet));
    }
    return s;
}

void drive(const Script &s, zqconvert::DocumentSink &sink) {
    sink.document(s.document);
    if (s.document.openError) {
        sink.endDocument();
        return;
    }
    for (const SheetEvents &sheet : s.sheets) {
        sink.beginSheet(sheet.info, sheet.titles);
        for (const auto &event : sheet.events) {
            if (event.first)
                sink.record(zqhost::RecordView(*event.first), std::string());
            else
                sink.error(*event.second);
        }
        sink.endSheet();
    }
    sink.endDocument();
}

// The texts the cells of a sheet leave at each place, the last one winning.
std::map<std::pair<int32_t, int32_t>, std::string> textsOf(const SheetEvents &sheet) {
    std::map<std::pair<int32_t, int32_t>, std::string> texts;
    for (const auto &event : sheet.events) {
        if (!event.first || event.first->kind() != RecordKind::Cell) continue;
        const zqhost::Cell &cell = event.first->cell();
        if (cell.text) texts[{cell.row, cell.column}] = zqconvert::toUtf8(*cell.text);
    }
    return texts;
}

// ---- Checks --------------------------------------------------------------

void checkNoControls(const std::string &out, const char *what) {
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        const bool c1 = c == 0xC2 && i + 1 < out.size() &&
                        static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(out[i + 1]) <= 0x9F;
        if ((c < 0x20 && c != '\n') || c == 0x7F || c1)
            fail(std::string(what) + ": a control character at byte " + std::to_string(i), out);
    }
}

// RFC 4180, strictly: fields of a record separated by commas, records ended
// by CR LF, a field quoted when it holds a comma, quote, CR or LF, quotes
// inside doubled. Returns the records' fields.
std::vector<std::vector<std::string>> parseCsv(const std::string &out) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    std::string field;
    size_t i = 0;
    while (i < out.size()) {
        if (out[i] == '"') {
            if (!field.empty()) fail("csv: a quote inside an unquoted field", out);
            for (++i;; ++i) {
                if (i >= out.size()) fail("csv: a quoted field without its closing quote", out);
                if (out[i] == '"') {
                    if (i + 1 < out.size() && out[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += out[i];
            }
            if (i < out.size() && out[i] != ',' && out[i] != '\r')
                fail("csv: text after a closing quote", out);
            continue;
        }
        if (out[i] == ',') {
            fields.push_back(std::move(field));
            field.clear();
            ++i;
        } else if (out[i] == '\r') {
            if (i + 1 >= out.size() || out[i + 1] != '\n') fail("csv: CR without LF", out);
            fields.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(fields));
            fields.clear();
            i += 2;
        } else if (out[i] == '\n') {
            fail("csv: LF without CR", out);
        } else {
            field += out[i++];
        }
    }
    if (!field.empty() || !fields.empty()) fail("csv: the last record has no CR LF", out);
    return records;
}

// Sheets in the CSV of one output: every sheet's lines, one after the other.
void checkCsv(const Script &s, const std::string &out) {
    const auto records = parseCsv(out);
    if (!s.inOrder || s.sheets.size() != 1) return;
    // One sheet with its cells in row order: the CSV is its grid.
    const auto texts = textsOf(s.sheets[0]);
    std::map<std::pair<int32_t, int32_t>, std::string> parsed;
    for (size_t r = 0; r < records.size(); ++r)
        for (size_t c = 0; c < records[r].size(); ++c)
            if (!records[r][c].empty())
                parsed[{static_cast<int32_t>(r + 1), static_cast<int32_t>(c + 1)}] = records[r][c];
    std::map<std::pair<int32_t, int32_t>, std::string> wanted;
    for (const auto &entry : texts)
        if (!entry.second.empty()) wanted.insert(entry);
    if (parsed != wanted) {
        for (const auto &entry : wanted) {
            auto found = parsed.find(entry.first);
            if (found == parsed.end() || found->second != entry.second)
                fail("csv: cell " + zqhost::cellAddress(entry.first.second, entry.first.first) +
                         " does not read back",
                     out);
        }
        fail("csv: a field that no cell wrote", out);
    }
}

// Plain text: no control character but the tabs and line ends it is made
// of; for one sheet in row order, line r after the sheet's name holds row r,
// field c column c, for every cell whose text has no control character of
// its own (those become blanks or \xHH).
void checkPlain(const Script &s, const std::string &out) {
    const auto control = [](const std::string &text, size_t i) {
        const auto c = static_cast<unsigned char>(text[i]);
        return c < 0x20 || c == 0x7F ||
               (c == 0xC2 && i + 1 < text.size() &&
                static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                static_cast<unsigned char>(text[i + 1]) <= 0x9F);
    };
    for (size_t i = 0; i < out.size(); ++i)
        if (control(out, i) && out[i] != '\n' && out[i] != '\t')
            fail("plain: a control character at byte " + std::to_string(i), out);
    if (!s.inOrder || s.sheets.size() != 1) return;
    std::map<std::pair<int32_t, int32_t>, std::string> parsed;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // the sheet's name
    for (int32_t row = 1; std::getline(lines, line); ++row) {
        int32_t column = 1;
        size_t from = 0;
        for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1, ++column)
            if (tab > from) parsed[{row, column}] = line.substr(from, tab - from);
        if (from < line.size()) parsed[{row, column}] = line.substr(from);
    }
    for (const auto &entry : textsOf(s.sheets[0])) {
        bool plainText = !entry.second.empty();
        for (size_t i = 0; plainText && i < entry.second.size(); ++i)
            plainText = !control(entry.second, i);
        if (!plainText) continue;
        const auto found = parsed.find(entry.first);
        if (found == parsed.end() || found->second != entry.second)
            fail("plain: cell " + zqhost::cellAddress(entry.first.second, entry.first.first) +
                     " does not read back",
                 out);
    }
}

class JsonSchema {
  public:
    JsonSchema() {
        std::ifstream in(ZQ_JSONL_SCHEMA);
        std::stringstream text;
        text << in.rdbuf();
        rapidjson::Document schema;
        if (schema.Parse(text.str().c_str()).HasParseError()) {
            std::fprintf(stderr, "writers: cannot read the schema %s\n", ZQ_JSONL_SCHEMA);
            std::abort();
        }
        constToEnum(schema, schema.GetAllocator());
        schema_ = std::make_unique<rapidjson::SchemaDocument>(schema);
    }
    // Parses one line and validates it; aborts on either failing.
    rapidjson::Document check(const std::string &line, const std::string &out) const {
        rapidjson::Document value;
        if (value.Parse(line.c_str(), line.size()).HasParseError())
            fail(std::string("jsonl: a line that is no JSON: ") +
                     rapidjson::GetParseError_En(value.GetParseError()) + " at byte " +
                     std::to_string(value.GetErrorOffset()),
                 line);
        rapidjson::SchemaValidator validator(*schema_);
        if (!value.Accept(validator)) {
            rapidjson::StringBuffer where;
            validator.GetInvalidSchemaPointer().StringifyUriFragment(where);
            fail(std::string("jsonl: a line against the schema at ") + where.GetString() + " (" +
                     validator.GetInvalidSchemaKeyword() + "): " + line,
                 out);
        }
        return value;
    }

  private:
    // The validator knows the schema keywords of draft 4; "const" (a later
    // draft) says the same as an enum of one value.
    static void constToEnum(rapidjson::Value &node, rapidjson::Document::AllocatorType &memory) {
        if (node.IsArray()) {
            for (auto &item : node.GetArray()) constToEnum(item, memory);
            return;
        }
        if (!node.IsObject()) return;
        for (auto &member : node.GetObject()) constToEnum(member.value, memory);
        auto found = node.FindMember("const");
        if (found != node.MemberEnd()) {
            rapidjson::Value values(rapidjson::kArrayType);
            values.PushBack(rapidjson::Value(found->value, memory), memory);
            node.RemoveMember("const");
            node.AddMember("enum", values, memory);
        }
    }
    std::unique_ptr<rapidjson::SchemaDocument> schema_;
};

const JsonSchema &schema() {
    static const JsonSchema kSchema;
    return kSchema;
}

std::vector<std::string> linesOf(const std::string &out) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(out.substr(from, end - from));
    if (from != out.size()) fail("a last line without its LF", out);
    return lines;
}

void checkJsonLines(const Script &s, const std::string &out) {
    std::vector<std::string> texts;  // every cell text, in record order
    for (const SheetEvents &sheet : s.sheets)
        for (const auto &event : sheet.events)
            if (event.first && event.first->kind() == RecordKind::Cell && event.first->cell().text)
                texts.push_back(zqconvert::toUtf8(*event.first->cell().text));
    size_t cell = 0;
    for (const std::string &line : linesOf(out)) {
        const rapidjson::Document value = schema().check(line, out);
        if (std::string(value["type"].GetString()) != "cell") continue;
        auto text = value.FindMember("text");
        if (text == value.MemberEnd() || text->value.IsNull()) continue;  // no text
        if (cell >= texts.size() ||
            std::string(text->value.GetString(), text->value.GetStringLength()) != texts[cell])
            fail("jsonl: cell text " + std::to_string(cell) + " is not the record's", out);
        ++cell;
    }
    if (cell != texts.size()) fail("jsonl: cells with text missing", out);
}

void checkListingJson(const std::string &out) {
    for (const std::string &line : linesOf(out)) schema().check(line, out);
}

// The page must parse as HTML without an error, and every element and
// attribute in it be one the writer makes: an input text that got through
// unescaped shows up as markup of its own.
const std::set<std::string> kElements = {
    "html", "head", "meta", "title", "style", "body", "h1", "h2", "p", "a", "section", "table",
    "colgroup", "col", "thead", "tbody", "tr", "th", "td", "div", "span", "sup", "ol", "ul", "li",
    "br", "nav", "header", "footer", "main", "small", "code", "details", "summary", "figure"};
const std::set<std::string> kAttributes = {"lang",    "charset", "class",   "id",       "style",
                                           "href",    "title",   "data-row", "data-col", "colspan",
                                           "rowspan", "name",    "content", "open"};

void walkHtml(xmlNode *node, const std::string &out) {
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            const std::string name = reinterpret_cast<const char *>(node->name);
            if (kElements.count(name) == 0) fail("html: an element <" + name + ">", out);
            for (xmlAttr *attribute = node->properties; attribute != nullptr;
                 attribute = attribute->next) {
                const std::string attributeName = reinterpret_cast<const char *>(attribute->name);
                if (kAttributes.count(attributeName) == 0)
                    fail("html: an attribute " + attributeName + " of <" + name + ">", out);
            }
        }
        walkHtml(node->children, out);
    }
}

struct HtmlErrors {
    std::string first;
};

void htmlError(void *context, xmlErrorPtr error) {
    auto *errors = static_cast<HtmlErrors *>(context);
    // HTML5 elements are unknown to the HTML 4 parser; the walk checks them.
    if (error->code == XML_HTML_UNKNOWN_TAG) return;
    if (errors->first.empty())
        errors->first = std::to_string(error->code) + " line " + std::to_string(error->line) +
                        ": " + (error->message != nullptr ? error->message : "");
}

void checkHtml(const std::string &out) {
    if (out.empty()) return;  // a document that could not be opened has no page
    HtmlErrors errors;
    htmlParserCtxtPtr parser = htmlNewParserCtxt();
    xmlSetStructuredErrorFunc(&errors, htmlError);
    htmlDocPtr page = htmlCtxtReadMemory(parser, out.data(), static_cast<int>(out.size()), "page",
                                         "UTF-8", HTML_PARSE_NONET | HTML_PARSE_NOBLANKS);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (page == nullptr) fail("html: the page does not parse", out);
    if (!errors.first.empty()) {
        xmlFreeDoc(page);
        htmlFreeParserCtxt(parser);
        fail("html: " + errors.first, out);
    }
    walkHtml(xmlDocGetRootElement(page), out);
    xmlFreeDoc(page);
    htmlFreeParserCtxt(parser);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    xmlInitParser();
    schema();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bytes in(data, size);
    const Script script = scriptOf(in);
    zqconvert::WriterSettings settings;
    settings.lookAheadRows = script.lookAhead;
    // A page shows the grid's rows up to the last the header gives, which
    // may be two billion: fewer keep a run fast and reach the cut as well.
    settings.htmlMaxRows = 12;

    const zqconvert::Format formats[] = {zqconvert::Format::Text, zqconvert::Format::Jsonl,
                                      zqconvert::Format::Csv, zqconvert::Format::Html,
                                      zqconvert::Format::Plain};
    for (zqconvert::Format format : formats) {
        std::string out;
        auto output = zqconvert::Output::toText(&out);
        zqconvert::Destination destination;
        destination.main = output.get();
        settings.format = format;
        std::unique_ptr<zqconvert::DocumentSink> writer = zqconvert::makeWriter(settings, destination);
        drive(script, *writer);
        if (!output->flush()) fail("the output failed", out);
        switch (format) {
            case zqconvert::Format::Text:
                checkNoControls(out, "text");
                break;
            case zqconvert::Format::Plain:
                checkPlain(script, out);
                break;
            case zqconvert::Format::Jsonl:
                checkJsonLines(script, out);
                break;
            case zqconvert::Format::Csv:
                checkCsv(script, out);
                break;
            case zqconvert::Format::Html:
                checkHtml(out);
                break;
            case zqconvert::Format::Xlsx:  // not among the formats fed here
                break;
        }
        // What a writer has to say goes to standard error, which may be a
        // terminal: the tool prints it through printable().
        for (const auto *said : {&writer->errors, &writer->warnings})
            for (const std::string &line : *said) checkNoControls(zqconvert::printable(line), "message");
    }
    for (bool json : {false, true}) {
        std::string out;
        auto output = zqconvert::Output::toText(&out);
        std::unique_ptr<zqconvert::DocumentSink> writer = zqconvert::makeListingWriter(output.get(), json);
        drive(script, *writer);
        if (!output->flush()) fail("the output failed", out);
        if (json)
            checkListingJson(out);
        else
            checkNoControls(out, "listing");
    }
    return 0;
}
