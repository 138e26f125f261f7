// The writers target's checks (writers_checks.h).
#include "writers_checks.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>

namespace writercheck {

void fail(const std::string &what, const std::string &output) {
    std::fprintf(stderr, "writers: %s\n--- output (%zu bytes) ---\n%.4000s\n", what.c_str(),
                 output.size(), output.c_str());
    std::abort();
}

namespace {

// C0 but LF, DEL, and the C1 controls as UTF-8.
bool isControl(const std::string &text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    return (c < 0x20 && c != '\n') || c == 0x7F || c1;
}

std::string address(const std::pair<int32_t, int32_t> &place) {
    std::string letters;
    for (int32_t n = place.second; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters + std::to_string(place.first);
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
        collectEnumerated(schema);
        whole_ = std::make_unique<Kind>(schema);
        // One schema per line kind: the whole one with only that kind among
        // its alternatives, for the lines whose type names it. A line goes
        // through one kind's rules instead of every kind's (the oneOf), which
        // says the same of it: the kinds' types differ.
        const rapidjson::Value &kinds = schema["oneOf"];
        for (rapidjson::SizeType k = 0; k < kinds.Size(); ++k) {
            const std::string ref = kinds[k]["$ref"].GetString();
            const rapidjson::Value &definition =
                schema["definitions"][ref.substr(ref.rfind('/') + 1).c_str()];
            const rapidjson::Value &type = definition["properties"]["type"]["enum"];
            rapidjson::Document one;
            one.CopyFrom(schema, one.GetAllocator());
            one["oneOf"].Clear();
            one["oneOf"].PushBack(rapidjson::Value(kinds[k], one.GetAllocator()),
                                  one.GetAllocator());
            auto kind = std::make_shared<Kind>(one);
            for (const auto &name : type.GetArray()) byType_[name.GetString()] = kind;
        }
    }
    // Parses one line into value (one document for every line: its memory
    // pool is kept); aborts when it is no JSON.
    void parse(std::string_view line, rapidjson::Document *value) const {
        if (value->Parse(line.data(), line.size()).HasParseError())
            fail(std::string("jsonl: a line that is no JSON: ") +
                     rapidjson::GetParseError_En(value->GetParseError()) + " at byte " +
                     std::to_string(value->GetErrorOffset()),
                 std::string(line));
    }
    // Validates a parsed line; aborts when it does not follow the schema.
    void validate(const rapidjson::Document &value, std::string_view line,
                  const std::string &out) const {
        const auto found = byType_.find(value["type"].GetString());
        rapidjson::SchemaValidator &validator =
            *(found != byType_.end() ? found->second : whole_)->validator;
        validator.Reset();
        if (!value.Accept(validator)) {
            rapidjson::StringBuffer where;
            validator.GetInvalidSchemaPointer().StringifyUriFragment(where);
            fail(std::string("jsonl: a line against the schema at ") + where.GetString() + " (" +
                     validator.GetInvalidSchemaKeyword() + "): " + std::string(line),
                 out);
        }
    }

    // Whether some property of this name has its values listed (an enum).
    bool enumerated(std::string_view name) const {
        return enumerated_.count(std::string(name)) != 0;
    }

  private:
    // The properties whose values are listed: by an enum of their own, or
    // by a definition that is one.
    void collectEnumerated(const rapidjson::Value &schema) {
        std::set<std::string> listed;
        const auto definitions = schema.FindMember("definitions");
        if (definitions != schema.MemberEnd() && definitions->value.IsObject())
            for (const auto &definition : definitions->value.GetObject())
                if (definition.value.IsObject() && definition.value.HasMember("enum"))
                    listed.insert(std::string("#/definitions/") + definition.name.GetString());
        walkProperties(schema, listed);
    }
    void walkProperties(const rapidjson::Value &node, const std::set<std::string> &listed) {
        if (node.IsArray()) {
            for (const auto &item : node.GetArray()) walkProperties(item, listed);
            return;
        }
        if (!node.IsObject()) return;
        const auto properties = node.FindMember("properties");
        if (properties != node.MemberEnd() && properties->value.IsObject())
            for (const auto &property : properties->value.GetObject()) {
                if (!property.value.IsObject()) continue;
                const auto ref = property.value.FindMember("$ref");
                if (property.value.HasMember("enum") ||
                    (ref != property.value.MemberEnd() && ref->value.IsString() &&
                     listed.count(ref->value.GetString()) != 0))
                    enumerated_.insert(property.name.GetString());
            }
        for (const auto &member : node.GetObject()) walkProperties(member.value, listed);
    }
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
    struct Kind {
        explicit Kind(const rapidjson::Document &schema)
            : document(schema), validator(std::make_unique<rapidjson::SchemaValidator>(document)) {}
        rapidjson::SchemaDocument document;
        std::unique_ptr<rapidjson::SchemaValidator> validator;  // reset for every line
    };
    std::shared_ptr<Kind> whole_;
    std::map<std::string, std::shared_ptr<Kind>> byType_;
    std::set<std::string> enumerated_;
};

const JsonSchema &schema() {
    static const JsonSchema kSchema;
    return kSchema;
}

std::vector<std::string_view> linesOf(const std::string &out) {
    std::vector<std::string_view> lines;
    size_t from = 0;
    for (size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(std::string_view(out).substr(from, end - from));
    if (from != out.size()) fail("a last line without its LF", out);
    return lines;
}

// The page must parse as HTML without an error, and every element and
// attribute in it be one the writer makes: an input text that got through
// unescaped shows up as markup of its own.
const std::set<std::string> kElements = {
    "html",   "head",    "meta",  "title",    "style", "body",    "h1",      "h2",     "p",
    "a",      "section", "table", "colgroup", "col",   "thead",   "tbody",   "tr",     "th",
    "td",     "div",     "span",  "sup",      "ol",    "ul",      "li",      "br",     "nav",
    "header", "footer",  "main",  "small",    "code",  "details", "summary", "figure", "img"};
const std::set<std::string> kAttributes = {
    "lang",     "charset", "class",   "id",   "style",   "href", "title", "data-row",
    "data-col", "colspan", "rowspan", "name", "content", "open", "src",   "alt"};

// "data:image/png;base64," and base64 after it: the page fetches nothing.
bool isPictureData(std::string_view source) {
    for (const char *prefix :
         {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/gif;base64,"}) {
        const std::string_view start(prefix);
        if (source.substr(0, start.size()) != start) continue;
        for (char c : source.substr(start.size()))
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
                return false;
        return true;
    }
    return false;
}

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
                if (attributeName == "src" && attribute->children != nullptr &&
                    attribute->children->content != nullptr &&
                    !isPictureData(reinterpret_cast<const char *>(attribute->children->content)))
                    fail("html: an image that is no data: picture", out);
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

void checkHtmlFully(const std::string &out) {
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

// The page as the writer makes it, in one pass: no control character but
// white space, the doctype first, then only the writer's elements, each
// closed in order (but the void ones), with the writer's attributes, every
// value quoted, every '&' an entity, no '<' or '>' in text or values, style
// text without markup, images of data: pictures only.
void checkHtmlLightly(const std::string &out) {
    static const std::set<std::string> kVoid = {"meta", "col", "br", "img"};
    for (size_t i = 0; i < out.size(); ++i)
        if (isControl(out, i) && out[i] != '\t' && out[i] != '\r')
            fail("html: a control character at byte " + std::to_string(i), out);
    const std::string_view page(out);
    const std::string_view doctype = "<!DOCTYPE html>";
    if (page.substr(0, doctype.size()) != doctype) fail("html: no doctype first", out);
    const auto entityAt = [&](size_t at) {
        size_t end = at + 1;
        if (end < page.size() && page[end] == '#') {
            ++end;
            const bool hex = end < page.size() && (page[end] == 'x' || page[end] == 'X');
            if (hex) ++end;
            const size_t digits = end;
            while (end < page.size() &&
                   (hex ? std::isxdigit(static_cast<unsigned char>(page[end])) != 0
                        : std::isdigit(static_cast<unsigned char>(page[end])) != 0))
                ++end;
            if (end == digits) return std::string_view::npos;
        } else {
            const size_t letters = end;
            while (end < page.size() && std::isalnum(static_cast<unsigned char>(page[end]))) ++end;
            if (end == letters) return std::string_view::npos;
        }
        return end < page.size() && page[end] == ';' ? end + 1 : std::string_view::npos;
    };
    const auto nameAt = [&](size_t at) {
        size_t end = at;
        while (end < page.size() &&
               (std::isalnum(static_cast<unsigned char>(page[end])) || page[end] == '-'))
            ++end;
        return end;
    };
    std::vector<std::string> open;
    for (size_t i = doctype.size(); i < page.size();) {
        const char c = page[i];
        if (c == '&') {
            const size_t end = entityAt(i);
            if (end == std::string_view::npos)
                fail("html: a bare '&' at byte " + std::to_string(i), out);
            i = end;
            continue;
        }
        if (c == '>') fail("html: a '>' in text at byte " + std::to_string(i), out);
        if (c != '<') {
            ++i;
            continue;
        }
        if (page.substr(i, 2) == "</") {
            const size_t end = nameAt(i + 2);
            const std::string name(page.substr(i + 2, end - i - 2));
            if (end >= page.size() || page[end] != '>')
                fail("html: a broken end tag at byte " + std::to_string(i), out);
            if (open.empty() || open.back() != name)
                fail("html: </" + name + "> closes <" + (open.empty() ? "" : open.back()) + ">",
                     out);
            open.pop_back();
            i = end + 1;
            continue;
        }
        size_t at = nameAt(i + 1);
        const std::string name(page.substr(i + 1, at - i - 1));
        if (kElements.count(name) == 0) fail("html: an element <" + name + ">", out);
        for (;;) {
            if (at >= page.size()) fail("html: an unfinished tag <" + name + ">", out);
            if (page[at] == '>') break;
            if (page[at] != ' ') fail("html: a broken tag <" + name + ">", out);
            const size_t end = nameAt(at + 1);
            const std::string attribute(page.substr(at + 1, end - at - 1));
            if (kAttributes.count(attribute) == 0)
                fail("html: an attribute " + attribute + " of <" + name + ">", out);
            if (page.substr(end, 2) != "=\"") fail("html: an unquoted " + attribute, out);
            const size_t close = page.find('"', end + 2);
            if (close == std::string_view::npos) fail("html: an unfinished " + attribute, out);
            const std::string_view value = page.substr(end + 2, close - end - 2);
            for (size_t k = 0; k < value.size(); ++k) {
                if (value[k] == '<' || value[k] == '>') fail("html: markup in " + attribute, out);
                if (value[k] == '&' && entityAt(end + 2 + k) == std::string_view::npos)
                    fail("html: a bare '&' in " + attribute, out);
            }
            if (attribute == "src" && !isPictureData(value))
                fail("html: an image that is no data: picture", out);
            at = close + 1;
        }
        i = at + 1;
        if (name == "style") {
            const size_t end = page.find("</style>", i);
            if (end == std::string_view::npos ||
                page.substr(i, end - i).find('<') != std::string_view::npos)
                fail("html: style text with markup", out);
            i = end + 8;
            continue;
        }
        if (kVoid.count(name) == 0) open.push_back(name);
    }
    if (!open.empty()) fail("html: <" + open.back() + "> is not closed", out);
}

}  // namespace

void initialize() {
    xmlInitParser();
    schema();
}

// Every page lightly; one in eight (by the page's bytes, so a run is
// repeatable) also through libxml2's HTML parser.
void html(const std::string &out) {
    if (out.empty()) return;  // a document that could not be opened has no page
    checkHtmlLightly(out);
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : out) hash = (hash ^ c) * 1099511628211ull;
    if (hash % 8 == 0) checkHtmlFully(out);
}

void noControls(const std::string &out, const char *what) {
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        const bool c1 = c == 0xC2 && i + 1 < out.size() &&
                        static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(out[i + 1]) <= 0x9F;
        if ((c < 0x20 && c != '\n') || c == 0x7F || c1)
            fail(std::string(what) + ": a control character at byte " + std::to_string(i), out);
    }
}

// Sheets in the CSV of one output: every sheet's lines, one after the other.
void csv(const std::string &out, const Grid *expected) {
    const auto records = parseCsv(out);
    if (expected == nullptr) return;
    // One sheet with its cells in row order: the CSV is its grid.
    const Grid &texts = *expected;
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
                fail("csv: cell " + address(entry.first) + " does not read back", out);
        }
        fail("csv: a field that no cell wrote", out);
    }
}

// Plain text: no control character but the tabs and line ends it is made
// of; for one sheet in row order, line r after the sheet's name holds row r,
// field c column c, for every cell whose text has no control character of
// its own (those become blanks or \xHH).
void plain(const std::string &out, const Grid *expected) {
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
    if (expected == nullptr) return;
    std::map<std::pair<int32_t, int32_t>, std::string> parsed;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // the sheet's name
    for (int32_t row = 1; std::getline(lines, line); ++row) {
        int32_t column = 1;
        size_t from = 0;
        for (size_t tab; (tab = line.find('\t', from)) != std::string::npos;
             from = tab + 1, ++column)
            if (tab > from) parsed[{row, column}] = line.substr(from, tab - from);
        if (from < line.size()) parsed[{row, column}] = line.substr(from);
    }
    for (const auto &entry : *expected) {
        bool plainText = !entry.second.empty();
        for (size_t i = 0; plainText && i < entry.second.size(); ++i)
            plainText = !control(entry.second, i);
        if (!plainText) continue;
        const auto found = parsed.find(entry.first);
        if (found == parsed.end() || found->second != entry.second)
            fail("plain: cell " + address(entry.first) + " does not read back", out);
    }
}

void jsonLines(const std::string &out, const std::vector<std::string> *cellTexts) {
    size_t cell = 0;
    // Each line parses. Each line of a kind this process has not validated
    // yet (its type and its members, with their JSON types and, for the
    // members whose values the schema lists, their values) is validated
    // against the schema, and so is a sample of the others (one in sixteen,
    // by the line's bytes, so that a run is repeatable): the schema says
    // what members a record has and what each holds, and a line like one
    // validated differs from it only in the values of those members.
    static std::set<std::string> validated;
    rapidjson::Document value;
    std::string shape;
    for (const std::string_view line : linesOf(out)) {
        schema().parse(line, &value);
        if (!value.IsObject() || !value.HasMember("type") || !value["type"].IsString())
            fail("jsonl: a line without a type: " + std::string(line), out);
        shape.clear();
        for (const auto &member : value.GetObject()) {
            shape.append(member.name.GetString(), member.name.GetStringLength());
            shape += ':';
            shape += static_cast<char>('0' + member.value.GetType());
            // Members whose values the schema names one by one (a kind, an
            // outcome, a border's name): each value is a kind of its own.
            if (member.value.IsString() &&
                schema().enumerated(
                    std::string_view(member.name.GetString(), member.name.GetStringLength())))
                shape.append(member.value.GetString(), member.value.GetStringLength());
            shape += ',';
        }
        uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : line) hash = (hash ^ c) * 1099511628211ull;
        if (validated.insert(shape).second || hash % 16 == 0) schema().validate(value, line, out);
        if (cellTexts == nullptr) continue;
        if (std::string(value["type"].GetString()) != "cell") continue;
        auto text = value.FindMember("text");
        if (text == value.MemberEnd() || text->value.IsNull()) continue;  // no text
        if (cell >= cellTexts->size() ||
            std::string(text->value.GetString(), text->value.GetStringLength()) !=
                (*cellTexts)[cell])
            fail("jsonl: cell text " + std::to_string(cell) + " is not the record's", out);
        ++cell;
    }
    if (cellTexts != nullptr && cell != cellTexts->size())
        fail("jsonl: cells with text missing", out);
}

}  // namespace writercheck
