// JSON lines: every field a record kind carries under the record's own name,
// colours as #rrggbb, fonts, borders and shadings as small objects.
#include <nlohmann/json.hpp>

#include "formats.h"
#include "text_utils.h"

namespace zqdump {

using json = nlohmann::ordered_json;
using zqhost::Cell;
using zqhost::GraphicObject;
using zqhost::Record;
using zqhost::RecordKind;

namespace {

// Both a cell's changed font and a sheet's default font are written through here, so the two
// objects carry the same keys. The face passes through toUtf8() because the JSON library takes its
// strings as UTF-8.
json fontJson(const zqhost::Font &font) {
    return json{{"face", toUtf8(font.face)},   {"size", font.size},
                {"bold", font.bold},           {"italic", font.italic},
                {"underline", font.underline}, {"familyFlags", font.familyFlags}};
}

// Used for the frame of a graphic object, one object per side. The borders of a cell don't come
// through here: addCell() writes them as flat keys of the line.
json borderJson(const zqhost::Border &border) {
    return json{{"style", border.style},
                {"name", borderStyleName(border.style)},
                {"colour", border.colour.hex()}};
}

// Returns null for an object without data, which addObject() turns into a JSON null. The switch
// has no default label, so a compiler can point out an enumerator added later; the return after it
// serves a value outside the enumeration.
const char *dataName(GraphicObject::Data data) {
    switch (data) {
        case GraphicObject::Data::None:
            return nullptr;
        case GraphicObject::Data::Embedded:
            return "embedded";
        case GraphicObject::Data::Linked:
            return "linked";
        case GraphicObject::Data::Foreign:
            return "unknown";
    }
    return nullptr;
}

const char *linkOutcome(zqhost::LinkRequest::Outcome outcome) {
    switch (outcome) {
        case zqhost::LinkRequest::Outcome::Opened:
            return "opened";
        case zqhost::LinkRequest::Outcome::Refused:
            return "refused";
        case zqhost::LinkRequest::Outcome::Unreadable:
            return "unreadable";
    }
    return "unknown";
}

// Adds to a line that record() has already begun with its type, document and sheet. The JSON type
// keeps keys in the order they are inserted, so moving a statement here moves the key in the
// output.
void addCell(json &line, const Cell &c) {
    line["column"] = c.column;
    line["row"] = c.row;
    line["address"] = zqhost::cellAddress(c.column, c.row);
    // A cell without text gives null, while a cell whose text is empty gives "", so a consumer can
    // tell the two apart.
    line["text"] = c.text ? json(toUtf8(*c.text)) : json(nullptr);
    line["textLength"] = c.lowLevel.textLength;
    // This key is present only when it is true; its absence means the text was not refused.
    if (c.textRefused) line["textRefused"] = true;
    line["cellFlags"] = c.cellFlags;
    line["alignment"] = json{{"horizontal", horizontalName(c.horizontal())},
                             {"vertical", verticalName(c.vertical())},
                             {"wrap", c.wraps()}};
    line["backColour"] = c.backColour.hex();
    line["textColour"] = c.textColour.hex();
    line["hasBorders"] = c.hasBorders;
    if (c.hasBorders) {
        // Pointers to the four borders, so that one loop writes them without copying. For the left
        // side the keys are leftBorderStyle, leftBorderColour and leftBorder, the last one being
        // the style's name. Without borders these twelve keys are left out and hasBorders alone
        // says so.
        const std::pair<const char *, const zqhost::Border *> sides[] = {
            {"left", &c.left}, {"top", &c.top}, {"right", &c.right}, {"bottom", &c.bottom}};
        for (const auto &side : sides) {
            // Made a std::string because two plain character pointers cannot be joined with +.
            const std::string name = side.first;
            line[name + "BorderStyle"] = side.second->style;
            line[name + "BorderColour"] = side.second->colour.hex();
            line[name + "Border"] = borderStyleName(side.second->style);
        }
    }
    line["fontChanged"] = c.fontChanged;
    if (c.fontChanged) line["font"] = fontJson(c.font);
    line["shadingId"] = c.shadingId;
    // The id above is written for each cell, the shading itself only when the cell has one to
    // show.
    if (c.shading)
        line["shading"] = json{{"pattern", c.shading->pattern},
                               {"percent", c.shading->percent},
                               {"foreground", c.shading->foreground.hex()},
                               {"background", c.shading->background.hex()}};
    line["trailerFlag"] = c.lowLevel.trailerFlag;
    line["trailerCode"] = c.lowLevel.trailerCode;
    line["trailerValue"] = c.lowLevel.trailerValue;
    line["formatOnly"] = c.formatOnly();
}

// An empty extracted means that there is no file to name, and the extractedTo key is then left
// out.
void addObject(json &line, const GraphicObject &o, const std::string &extracted) {
    line["objectType"] = o.objectType;
    line["fromColumn"] = o.fromColumn;
    line["fromRow"] = o.fromRow;
    line["toColumn"] = o.toColumn;
    line["toRow"] = o.toRow;
    line["from"] = zqhost::cellAddress(o.fromColumn, o.fromRow);
    line["to"] = zqhost::cellAddress(o.toColumn, o.toRow);
    line["fromX"] = o.fromX;
    line["fromY"] = o.fromY;
    line["toX"] = o.toX;
    line["toY"] = o.toY;
    line["hasFrame"] = o.hasFrame;
    // Begun as an explicit array so that a frame without sides would be [] and not null. The sides
    // are written whatever hasFrame says.
    json frame = json::array();
    for (const zqhost::Border &side : o.frame) frame.push_back(borderJson(side));
    line["frame"] = frame;
    // Without a descriptor objectInfo is null rather than missing. The keys that follow this block
    // depend on the kind of data and on the link, not on the descriptor.
    if (o.hasDescriptor) {
        const char *data = dataName(o.data);
        line["objectInfo"] = json{{"descriptorTag", o.descriptorTag},
                                  {"lineStyle", o.lineStyle},
                                  {"lineColour", o.lineColour.hex()},
                                  {"descriptorFlag", o.descriptorFlag},
                                  {"dataStream", data ? json(data) : json(nullptr)}};
    } else {
        line["objectInfo"] = nullptr;
    }
    if (o.data != GraphicObject::Data::None) line["dataSize"] = o.dataSize;
    if (o.data == GraphicObject::Data::Embedded) line["sizeText"] = toUtf8(o.sizeText);
    if (o.link)
        line["link"] = json{{"path", toUtf8(o.link->path)},
                            {"status", linkOutcome(o.link->outcome)},
                            {"reason", toUtf8(o.link->reason)}};
    if (!extracted.empty()) line["extractedTo"] = toUtf8(extracted);
}

// An indent of -1 keeps the object on one line, and a line break inside a string is escaped, so
// the only raw one is the "\n" added here. Characters beyond ASCII stay as they are. The replace
// handler puts U+FFFD for bytes that are not valid UTF-8, where the default handler would throw
// and lose the record.
std::string dumpLine(const json &line) {
    return line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

// Keeps the converted name in document_, which record() and error() repeat on their lines, so this
// has to run before them for each document. A document that could not be opened gets an error
// object in place of the sheet keys.
void JsonLinesWriter::document(const DocumentData &document) {
    document_ = toUtf8(document.name);
    json line{{"type", "document"}, {"document", document_}};
    if (document.openError) {
        line["error"] = json{{"kind", zqhost::errorKindName(document.openError->kind)},
                             {"message", toUtf8(document.openError->message)}};
    } else {
        line["complete"] = document.complete;
        line["sheetCount"] = document.sheets.size();
        json sheets = json::array();
        for (const zqhost::SheetInfo &sheet : document.sheets)
            sheets.push_back(json{{"number", sheet.number},
                                  {"name", toUtf8(sheet.name)},
                                  {"nameLength", sheet.nameLength},
                                  {"viewOffset", sheet.viewOffset}});
        line["sheets"] = sheets;
    }
    output_ += dumpLine(line);
}

// Keeps a copy and points sheet_ at it, so the caller's info need not outlive the call. The object
// count starts again with each sheet.
void JsonLinesWriter::beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &) {
    current_ = info;
    sheet_ = &current_;
    objects_ = 0;
}

// From here on error() reports outside a sheet. record() reads through sheet_ unchecked, so it may
// be called only between beginSheet() and endSheet().
void JsonLinesWriter::endSheet() { sheet_ = nullptr; }

void JsonLinesWriter::record(const Record &record, const std::string &extracted) {
    json line{{"type", zqhost::recordKindName(record.kind())},
              {"document", document_},
              {"sheet", toUtf8(sheet_->name)},
              {"sheetNumber", sheet_->number}};
    switch (record.kind()) {
        case RecordKind::Header: {
            const zqhost::SheetHeader &h = record.header();
            line["sheetType"] = h.sheetType;
            line["lastRow"] = h.lastRow;
            line["lastColumn"] = h.lastColumn;
            line["sheetFlag1"] = h.sheetFlag1;
            line["sheetFlag2"] = h.sheetFlag2;
            line["defaultColumnWidth"] = h.defaultColumnWidth;
            line["defaultFontSize"] = h.defaultFontSize;
            line["pageSettings"] = h.pageSettings;
            line["defaultFontFlag"] = h.defaultFontFlag;
            line["defaultFont"] = fontJson(h.defaultFont);
            line["defaultShadingId"] = h.defaultShadingId;
            line["sheetFlag3"] = h.sheetFlag3;
            break;
        }
        case RecordKind::Option:
            line["optionValue"] = record.option().optionValue;
            break;
        // Rows and columns share one layout; the type key at the start of the line tells them
        // apart.
        case RecordKind::Rows:
        case RecordKind::Columns: {
            const zqhost::Extent &e = record.extent();
            line["first"] = e.first;
            line["last"] = e.last;
            line["extent"] = e.extent;
            line["hidden"] = e.hidden();
            break;
        }
        case RecordKind::Object:
            // Incremented before it is written, so the first object of a sheet is number 1.
            line["object"] = ++objects_;
            addObject(line, record.object(), extracted);
            break;
        case RecordKind::Cell:
            addCell(line, record.cell());
            break;
    }
    output_ += dumpLine(line);
}

void JsonLinesWriter::error(const zqhost::Error &error) {
    json line{{"type", "error"}, {"document", document_}};
    // Outside a sheet the sheet key is null, and sheetNumber is left out altogether.
    line["sheet"] = sheet_ ? json(toUtf8(sheet_->name)) : json(nullptr);
    if (sheet_) line["sheetNumber"] = sheet_->number;
    line["kind"] = zqhost::errorKindName(error.kind);
    line["message"] = toUtf8(error.message);
    output_ += dumpLine(line);
}

}  // namespace zqdump
