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

#include <algorithm>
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
#include "writers_checks.h"
#include "zqread/host.h"

namespace {

using zqhost::Record;
using zqhost::RecordKind;


// ---- The input as values ---------------------------------------------------

constexpr size_t kMostInput = 1024;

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
    // The byte's high bits: a document cut inside a line, by how much.
    const uint8_t lines = in.byte();
    d.longLines = lines % 3;
    d.truncatedBytes = (lines >> 5) == 0 ? 0 : int64_t{lines >> 5} << (lines & 31);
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
            if (!event.first) {
                sink.error(*event.second);
                continue;
            }
            // An object's data as the reading hands a writer its picture:
            // behind a picture's signature (by its first byte), when the
            // writer shows pictures of that size.
            std::string picture;
            const zqhost::Record &record = *event.first;
            if (record.kind() == RecordKind::Object && record.object().bytes &&
                !record.object().bytes->empty()) {
                static const std::string kSignatures[] = {"\x89PNG\r\n\x1a\n", "\xFF\xD8\xFF",
                                                          "GIF89a"};
                const std::string &bytes = *record.object().bytes;
                picture = kSignatures[static_cast<unsigned char>(bytes[0]) % 3] + bytes;
                if (sink.showsPicture(picture) &&
                    static_cast<int64_t>(picture.size()) <= sink.pictureLimit())
                    sink.picture = &picture;
            }
            sink.record(zqhost::RecordView(record), std::string());
            sink.picture = nullptr;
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    writercheck::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A kilobyte makes a document of some dozens of records over its sheets,
    // which is every interplay the writers have; more only costs time.
    Bytes in(data, std::min(size, kMostInput));
    const Script script = scriptOf(in);
    // What the outputs must give back: one sheet of cells in row order is
    // the CSV's and the plain text's grid; the JSON lines have every cell
    // text in record order.
    writercheck::Grid grid;
    const bool oneGrid = script.inOrder && script.sheets.size() == 1;
    if (oneGrid) grid = textsOf(script.sheets[0]);
    std::vector<std::string> cellTexts;
    for (const SheetEvents &sheet : script.sheets)
        for (const auto &event : sheet.events)
            if (event.first && event.first->kind() == RecordKind::Cell && event.first->cell().text)
                cellTexts.push_back(zqconvert::toUtf8(*event.first->cell().text));
    zqconvert::WriterSettings settings;
    settings.lookAheadRows = script.lookAhead;
    // A page shows the grid's rows up to the last the header gives, which
    // may be two billion: fewer keep a run fast and reach the cut as well.
    settings.htmlMaxRows = 6;
    settings.htmlMaxPageCells = 360;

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
        if (!output->flush()) writercheck::fail("the output failed", out);
        switch (format) {
            case zqconvert::Format::Text:
                writercheck::noControls(out, "text");
                break;
            case zqconvert::Format::Plain:
                writercheck::plain(out, oneGrid ? &grid : nullptr);
                break;
            case zqconvert::Format::Jsonl:
                writercheck::jsonLines(out, &cellTexts);
                break;
            case zqconvert::Format::Csv:
                writercheck::csv(out, oneGrid ? &grid : nullptr);
                break;
            case zqconvert::Format::Html:
                writercheck::html(out);
                break;
            case zqconvert::Format::Xlsx:  // not among the formats fed here
                break;
        }
        // What a writer has to say goes to standard error, which may be a
        // terminal: the tool prints it through printable().
        for (const auto *said : {&writer->errors, &writer->warnings})
            for (const std::string &line : *said)
                writercheck::noControls(zqconvert::printable(line), "message");
    }
    for (bool json : {false, true}) {
        std::string out;
        auto output = zqconvert::Output::toText(&out);
        std::unique_ptr<zqconvert::DocumentSink> writer = zqconvert::makeListingWriter(output.get(), json);
        drive(script, *writer);
        if (!output->flush()) writercheck::fail("the output failed", out);
        if (json)
            writercheck::jsonLines(out, nullptr);
        else
            writercheck::noControls(out, "listing");
    }
    return 0;
}
