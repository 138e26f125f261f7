// The HTML page: one table per sheet with the sheet's column widths, row
// heights, fonts, colours, alignment, borders and shading; hidden rows and
// columns collapsed, title rows and columns marked, graphic objects marked at
// their anchor cells and listed below the table. Self-contained: styles are
// inline, nothing is fetched.
//
// The page's head is written at once. A sheet's table is written at the
// sheet's end: the cells that have a format but no cell line come last of
// all its records, and they colour cells anywhere in the table. So the
// writer holds the rows it shows (the first --max-rows rows, within the
// memory budget) and leaves every later cell out, with a note.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "formats.h"
#include "grid_stream.h"
#include "text_utils.h"

namespace zqconvert {

namespace {

// Bounds three things: the table's width, the cells and column records kept, and how far right of
// its anchor a picture's far corner is followed.
constexpr int32_t kMostColumns = 702;   // ZZ
constexpr int32_t kTwipsPerPixel = 15;  // 1440 twips an inch, 96 pixels an inch
// Width of the column of row numbers; it is part of the table's total width, beside the sheet's
// own columns.
constexpr int32_t kRowHeaderPixels = 56;
// Used when the sheet has no header record, or one whose default column width is not positive.
constexpr int32_t kFallbackColumnPixels = 64;
// Used only to place and size pictures. A row without a stored height gets no height style, so the
// browser sizes it.
constexpr int64_t kDefaultRowPixels = 20;
// The most data of one picture the page embeds.
constexpr int64_t kMostPictureBytes = int64_t{4} << 20;
// The page's own background, so cellStyle writes no background for a cell of this colour.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int32_t kLargestFont = 1638;  // points, as the largest font size the format stores

// Goes into the page unescaped. The fixed table layout makes the col widths hold whatever the
// cells contain, and the relative position of td.picture makes an image's left and top count from
// its anchor cell.
constexpr char kStyle[] =
    R"(body { font-family: sans-serif; margin: 16px; color: #000; background: #fff; }
h1 { font-size: 20px; }
h2 { font-size: 17px; margin-top: 28px; }
table.sheet { border-collapse: collapse; table-layout: fixed; }
table.sheet th, table.sheet td { border: 1px solid #d9d9d9; padding: 1px 3px; overflow: hidden;
  white-space: nowrap; vertical-align: bottom; }
table.sheet th { background: #efefef; color: #444; font: 12px sans-serif; text-align: center; }
table.sheet th.title { background: #cfe0f7; color: #123; font-weight: bold; }
table.sheet tr.hidden-row, table.sheet .hidden-col { display: none; }
table.sheet td.spill { overflow: visible; }
table.sheet div.spill { overflow: hidden; white-space: nowrap; }
table.sheet td.object-area { background-image: repeating-linear-gradient(135deg,
  transparent 0 7px, rgba(90, 60, 180, 0.13) 7px 9px); }
sup.object a { color: #b00; text-decoration: none; font: bold 10px sans-serif; }
table.sheet td.picture { position: relative; overflow: visible; }
img.picture { position: absolute; z-index: 1; }
p.note, ol.objects { color: #444; font-size: 13px; }
p.error { color: #b00; font-size: 13px; }
)";

// The type of a picture the page shows (PNG, JPEG, GIF), else null.
const char *pictureType(std::string_view bytes) {
    // Asks for more bytes than the signature itself, so a picture that ends right after its
    // signature does not count.
    const auto startsWith = [&](const char *magic, size_t length) {
        return bytes.size() > length && bytes.compare(0, length, magic, length) == 0;
    };
    if (startsWith("\x89PNG\r\n\x1a\n", 8)) return "image/png";
    if (startsWith("\xFF\xD8\xFF", 3)) return "image/jpeg";
    if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6)) return "image/gif";
    return nullptr;
}

// Twips to whole pixels, at least 1; computed in 64 bits and clamped, since
// a document may give any 32-bit width or height.
constexpr int64_t kMostPixels = 100000;
// Rounds to the nearest pixel: 960 twips give 967 / 15 = 64, and 8 twips give 15 / 15 = 1. Zero
// and negative input come out as 1, so callers can rely on a positive size.
int32_t pixels(int32_t twips) {
    const int64_t px = (int64_t{twips} + kTwipsPerPixel / 2) / kTwipsPerPixel;
    return static_cast<int32_t>(std::clamp<int64_t>(px, 1, kMostPixels));
}

// A patterned fill has no single colour; it shows as the half tone of its two.
zqhost::Colour shadingColour(const zqhost::Shading &shading) {
    // The percentage is the foreground's share and counts only when there is no pattern.
    const int32_t percent = shading.pattern == 0 ? std::clamp(shading.percent, 0, 100) : 50;
    const auto mix = [&](int fore, int back) {
        // Adding 50 before the division rounds to nearest: a 25 percent black foreground on white
        // gives (255 * 75 + 0 + 50) / 100 = 191 for each channel.
        return static_cast<uint32_t>((back * (100 - percent) + fore * percent + 50) / 100);
    };
    const zqhost::Colour &f = shading.foreground, &b = shading.background;
    // Red goes into the lowest byte, green into the next and blue into the third.
    return zqhost::Colour{mix(f.red(), b.red()) | mix(f.green(), b.green()) << 8 |
                          mix(f.blue(), b.blue()) << 16};
}

// Builds a CSS font list of the quoted face and a generic family for readers who lack that face.
// The result is meant for a style attribute in double quotes, which is why its own quotes are
// written as entities.
std::string fontFamily(const std::string &face) {
    std::string generic = "sans-serif";
    std::string lower;
    // The lower-case copy serves only the matching below; the face is written with its own
    // spelling.
    for (char c : face) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("times") != std::string::npos || lower.find("roman") != std::string::npos ||
        lower.find("serif") != std::string::npos)
        generic = "serif";
    // Tested after the serif names and overwrites their result, so a face that matches both
    // becomes monospace.
    if (lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos)
        generic = "monospace";
    // Characters that could end the quoted name, the declaration or the tag are dropped. A face
    // with nothing left gives the generic family alone.
    std::string quoted;
    for (char c : toUtf8(face))
        if (c != '"' && c != '\\' && c != ';' && c != '<' && c != '>') quoted += c;
    return quoted.empty() ? generic : "&quot;" + htmlEscape(quoted) + "&quot;, " + generic;
}

// Serves both the table, with the sheet's default font, and the cells that depart from it. A size
// of 0 or less writes no font-size, so the inherited size stays.
std::string fontStyle(const zqhost::Font &font) {
    std::string style = "font-family: " + fontFamily(font.face) + ";";
    if (font.size > 0) style += fmt::format(" font-size: {}pt;", std::min(font.size, kLargestFont));
    return style;
}

// Returns a declaration with a leading space, or nothing for no border, so that cellStyle can
// append the four sides without separators.
std::string borderCss(const char *side, const zqhost::Border &border) {
    const char *line;
    int width;
    switch (border.style) {
        case ZQ_BORDER_NONE:
            return "";
        case ZQ_BORDER_DOTTED:
            line = "dotted", width = 1;
            break;
        case ZQ_BORDER_MEDIUM:
            line = "solid", width = 2;
            break;
        case ZQ_BORDER_THICK:
            line = "solid", width = 3;
            break;
        // A style not named above still shows, as a thin solid line.
        default:
            line = "solid", width = 1;
            break;
    }
    return fmt::format(" border-{}: {}px {} {};", side, width, line, border.colour.hex());
}

// Collects only what differs from the page's and the table's own look, to keep the cell's inline
// style short. Each piece starts with a space and the last line drops the first one; an empty
// result tells renderTable to write no style attribute.
std::string cellStyle(const zqhost::Cell &cell, const zqhost::Font &sheetFont) {
    std::string style;
    // Shading wins over the plain background colour; the two are never written together.
    if (cell.shading)
        style += " background: " + shadingColour(*cell.shading).hex() + ";";
    else if (cell.backColour.value != kWhite)
        style += " background: " + cell.backColour.hex() + ";";
    // Black is the page's own text colour and needs no declaration.
    if (cell.textColour.value != 0) style += " color: " + cell.textColour.hex() + ";";
    if (cell.fontChanged) {
        const zqhost::Font &font = cell.font;
        // The table already carries the sheet's font. When either face or size differs both are
        // written, because fontStyle produces them together.
        if (font.face != sheetFont.face || font.size != sheetFont.size)
            style += " " + fontStyle(font);
        if (font.bold) style += " font-weight: bold;";
        if (font.italic) style += " font-style: italic;";
        if (font.underline) style += " text-decoration: underline;";
    }
    // General alignment depends on the content: text that looks numeric goes right, other text
    // keeps the browser's left. An explicit left alignment is not touched by this and reaches the
    // default case, which writes nothing.
    zqhost::HorizontalAlignment horizontal = cell.horizontal();
    if (horizontal == zqhost::HorizontalAlignment::General && cell.text && looksNumeric(*cell.text))
        horizontal = zqhost::HorizontalAlignment::Right;
    switch (horizontal) {
        case zqhost::HorizontalAlignment::Right:
            style += " text-align: right;";
            break;
        case zqhost::HorizontalAlignment::Centre:
            style += " text-align: center;";
            break;
        case zqhost::HorizontalAlignment::Justify:
            style += " text-align: justify;";
            break;
        default:
            break;
    }
    // Only middle and top need a declaration, since the stylesheet aligns cells to the bottom.
    if (cell.vertical() == zqhost::VerticalAlignment::Middle) style += " vertical-align: middle;";
    if (cell.vertical() == zqhost::VerticalAlignment::Top) style += " vertical-align: top;";
    // Being inline, this overrides the stylesheet's nowrap for the cell.
    if (cell.wraps()) style += " white-space: pre-line;";  // wrapped text keeps its line breaks
    if (cell.hasBorders) {
        style += borderCss("left", cell.left);
        style += borderCss("top", cell.top);
        style += borderCss("right", cell.right);
        style += borderCss("bottom", cell.bottom);
    }
    return style.empty() ? style : style.substr(1);
}

// An object's picture, held from its record to the sheet's end.
struct HtmlPicture {
    std::string bytes;  // empty: none
    // Points at one of pictureType's string literals, so nothing has to be freed or kept alive.
    const char *type = "";  // "image/png", ...
    std::string leftOut;    // why a picture is not shown, when it is one
};

// The part of a sheet the page shows: the grid of its records with the
// cells of the rows shown.
struct HtmlSheet {
    SheetLayout layout;
    // Grown before a cell is tested against the limits, so the note about a cut can give the
    // sheet's full size.
    int32_t usedRows = 0, usedColumns = 0;  // of every cell, held or not
    int64_t leftOut = 0;                    // cells past the rows shown
    bool budgetReached = false;
    int32_t budgetRow = 0;  // with budgetReached: the last row held whole
    // Runs parallel to the grid's objects: entry i belongs to object i.
    std::vector<HtmlPicture> pictures;  // by object

    const zqhost::Grid &grid() const { return layout.grid; }
    // May be null where no cell is held; callers test for it.
    const zqhost::Cell *cell(int32_t row, int32_t column) const {
        return layout.grid.cell(row, column);
    }
};

// The id written here is the target of the marker that renderTable puts at the anchor cell, so
// both must be formed alike: sheet 2, index 0 gives s2-object-1 in both places.
std::string objectItem(const HtmlSheet &sheet, size_t index) {
    const zqhost::GraphicObject &object = sheet.layout.grid.objects[index];
    std::string item = fmt::format("<li id=\"s{}-object-{}\">Object {}: from {} to {}",
                                   sheet.layout.grid.info.number, index + 1, index + 1,
                                   zqhost::cellAddress(object.fromColumn, object.fromRow),
                                   zqhost::cellAddress(object.toColumn, object.toRow));
    if (object.data == zqhost::GraphicObject::Data::Embedded) {
        item += fmt::format(", embedded data of {} bytes", object.dataSize);
        if (!object.sizeText.empty()) item += ", size " + htmlEscape(toUtf8(object.sizeText));
    } else if (object.data == zqhost::GraphicObject::Data::Linked) {
        // Reads the link without a test, so an object with linked data must have its link set.
        item += ", linked file " + htmlEscape(toUtf8(object.link->path)) +
                fmt::format(" of {} bytes", object.dataSize);
    } else if (object.link) {
        // Here the link is known but no data came with it; the reason tells the reader why.
        item += ", linked file " + htmlEscape(toUtf8(object.link->path)) +
                " not opened: " + htmlEscape(toUtf8(object.link->reason));
    } else {
        item += ", no data";
    }
    item += object.hasFrame ? ", framed" : ", no frame";
    if (index < sheet.pictures.size() && !sheet.pictures[index].bytes.empty())
        item += ", shown as a picture at its anchor";
    else if (index < sheet.pictures.size() && !sheet.pictures[index].leftOut.empty())
        item += "; its picture is left out: " + htmlEscape(sheet.pictures[index].leftOut);
    // Read without a bounds check: the layout must hold one entry for each object, empty when
    // nothing was written to disk.
    if (!sheet.layout.extracted[index].empty())
        item += ", written to " + htmlEscape(toUtf8(sheet.layout.extracted[index]));
    return item + "</li>\n";
}

// Both corners belong to the area, so an object from B2 to D5 covers B2 and D5 themselves.
bool insideObject(const HtmlSheet &sheet, int32_t row, int32_t column) {
    for (const zqhost::GraphicObject &object : sheet.layout.grid.objects)
        if (row >= object.fromRow && row <= object.toRow && column >= object.fromColumn &&
            column <= object.toColumn)
            return true;
    return false;
}

// A missing cell, a cell with only a format and a cell with an empty text are all treated alike: a
// neighbour's text may run over them.
bool hasText(const zqhost::Cell *cell) {
    return cell != nullptr && cell->text && !cell->text->empty();
}

// As in a spreadsheet, a left-aligned text runs on over empty neighbours, up
// to the next cell with text: the pixels it may take, 0 when it stays in its
// own cell.
int32_t spillWidth(const HtmlSheet &sheet, int32_t row, int32_t column, int32_t columns,
                   const std::vector<int32_t> &widths) {
    const zqhost::Cell *cell = sheet.cell(row, column);
    // Wrapped text breaks into lines within its own column and never runs on.
    if (!hasText(cell) || cell->wraps()) return 0;
    const zqhost::HorizontalAlignment horizontal = cell->horizontal();
    // Text under general alignment runs on only when it does not look numeric, because cellStyle
    // sets numeric text to the right.
    if (horizontal != zqhost::HorizontalAlignment::Left &&
        (horizontal != zqhost::HorizontalAlignment::General || looksNumeric(*cell->text)))
        return 0;
    // Starts with the cell's own column, as the result is the whole width from its left edge. With
    // columns of 64 pixels, text in A, nothing in B and text in C, the result is 128.
    int64_t width = widths[column];
    bool spilt = false;
    for (int32_t next = column + 1; next <= columns; ++next) {
        // A hidden column takes no room on the page, so it adds no width; whatever it holds does
        // not stop the text either.
        if (sheet.layout.grid.columnHidden(next)) continue;
        if (hasText(sheet.cell(row, next))) break;
        width += widths[next];
        spilt = true;
        // The result is capped at this width anyway, so looking further would change nothing.
        if (width >= kMostPixels) break;
    }
    // With no neighbour taken the answer is 0 and not the column's own width, since a positive
    // value makes renderTable add the clipping block.
    if (!spilt) return 0;
    return static_cast<int32_t>(std::min<int64_t>(width, kMostPixels));
}

// The rows and columns a sheet's grid reaches: to the last cell, title and
// object corner.
std::pair<int32_t, int32_t> extentOf(const HtmlSheet &sheet) {
    // This is the extent the sheet asks for, including cells that were left out; endSheet cuts it
    // to the limits. Stored row heights and column widths alone do not extend it.
    const zqhost::Grid &grid = sheet.layout.grid;
    int32_t rows = std::max(sheet.usedRows, grid.titleRows);
    int32_t columns = std::max(sheet.usedColumns, grid.titleColumns);
    for (const zqhost::GraphicObject &object : grid.objects) {
        // Both corners are compared, so the extent is right even if an object's corners come in
        // reverse order.
        rows = std::max({rows, object.fromRow, object.toRow});
        columns = std::max({columns, object.fromColumn, object.toColumn});
    }
    return {rows, columns};
}

// "iVBORw0K...": a picture's bytes as base64, written a piece at a time.
void writeBase64(const std::string &bytes, Output *out) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string piece;
    // The piece is written out when four more digits would not fit, so it does not grow past this
    // reservation and memory use stays small for a large picture.
    piece.reserve(64 * 1024);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t a = static_cast<unsigned char>(bytes[i]);
        // Bytes missing from the last group count as zero, and the digits that would stand for
        // them alone become '='. A single byte 'M' (0x4D) gives the group 0x4D0000 and the text
        // TQ==.
        const uint32_t b = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const uint32_t c = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        const uint32_t group = a << 16 | b << 8 | c;
        piece += kDigits[group >> 18 & 63];
        piece += kDigits[group >> 12 & 63];
        piece += i + 1 < bytes.size() ? kDigits[group >> 6 & 63] : '=';
        piece += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
        if (piece.size() + 4 > piece.capacity()) {
            out->write(piece);
            piece.clear();
        }
    }
    out->write(piece);
}

// Writes the column widths and headings first, then the body one row at a time. Rows and columns
// must already be cut to the page's limits, as endSheet does; if either is 0 no table is written.
void renderTable(const HtmlSheet &sheet, int32_t rows, int32_t columns, Output *out) {
    const SheetLayout &layout = sheet.layout;
    const int32_t number = layout.grid.info.number;
    if (rows == 0 || columns == 0) return;
    zqhost::Font sheetFont;
    int32_t defaultWidth = kFallbackColumnPixels;
    if (layout.grid.header) {
        sheetFont = layout.grid.header->defaultFont;
        if (layout.grid.header->defaultColumnWidth > 0)
            defaultWidth = pixels(layout.grid.header->defaultColumnWidth);
    }
    // Columns count from 1, so one extra entry is kept and index 0 stays unused.
    std::vector<int32_t> widths(static_cast<size_t>(columns) + 1, defaultWidth);
    // Only visible columns are added: three columns of 64 pixels with one hidden give 56 + 64 + 64
    // = 184.
    int64_t tableWidth = kRowHeaderPixels;
    for (int32_t column = 1; column <= columns; ++column) {
        auto it = sheet.layout.grid.columnWidths.find(column);
        if (it != sheet.layout.grid.columnWidths.end()) widths[column] = pixels(it->second);
        if (!layout.grid.columnHidden(column)) tableWidth += widths[column];
    }

    // Object markers by anchor cell, and the pictures standing there.
    std::map<std::pair<int32_t, int32_t>, std::string> markers;
    // Keyed by row, then column, like the markers; note that cellAddress takes the column first.
    // Several objects may share an anchor, so markers are appended and picture indexes collected.
    std::map<std::pair<int32_t, int32_t>, std::vector<size_t>> pictures;
    for (size_t i = 0; i < layout.grid.objects.size(); ++i) {
        const zqhost::GraphicObject &object = layout.grid.objects[i];
        markers[{object.fromRow, object.fromColumn}] +=
            fmt::format("<sup class=\"object\"><a href=\"#s{}-object-{}\">&#9670;{}</a></sup>",
                        number, i + 1, i + 1);
        // Each object gets a marker, but only one with held bytes is drawn as a picture.
        if (i < sheet.pictures.size() && !sheet.pictures[i].bytes.empty())
            pictures[{object.fromRow, object.fromColumn}].push_back(i);
    }
    // A row's pixels, as the page draws a row of no height of its own.
    const auto rowPixels = [&](int32_t row) -> int64_t {
        const auto height = layout.grid.rowHeights.find(row);
        return height != layout.grid.rowHeights.end() ? pixels(height->second) : kDefaultRowPixels;
    };
    const auto columnPixels = [&](int32_t column) -> int64_t {
        // A picture may reach past the last column of the table, where the widths vector has no
        // entry; the stored or default width is used there.
        if (column >= 1 && column <= columns) return widths[column];
        const auto width = layout.grid.columnWidths.find(column);
        return width != layout.grid.columnWidths.end() ? pixels(width->second) : defaultWidth;
    };

    std::string face = fontStyle(sheetFont);
    std::string html =
        fmt::format("<table class=\"sheet\" id=\"s{}-table\" style=\"width: {}px; {}\">\n", number,
                    tableWidth, face);
    html += fmt::format("<colgroup><col style=\"width: {}px\">", kRowHeaderPixels);
    // Hidden columns get no col element. Their cells are not displayed and take no place in the
    // table, so a col for them would shift the widths of the columns after it.
    for (int32_t column = 1; column <= columns; ++column)
        if (!layout.grid.columnHidden(column))
            html += fmt::format("<col style=\"width: {}px\">", widths[column]);
    html += "</colgroup>\n<thead><tr><th></th>";
    for (int32_t column = 1; column <= columns; ++column) {
        // Class names are collected with a leading space each, and the first space is dropped on
        // writing; rows and cells below do the same.
        std::string classes;
        if (column <= layout.grid.titleColumns) classes += " title";
        if (layout.grid.columnHidden(column)) classes += " hidden-col";
        html += fmt::format("<th data-col=\"{}\"{}>{}</th>", zqhost::columnName(column),
                            classes.empty() ? "" : " class=\"" + classes.substr(1) + "\"",
                            zqhost::columnName(column));
    }
    html += "</tr></thead>\n<tbody>\n";
    // From here on the string holds a single row's markup, or less, so a long table is not built
    // up in memory.
    out->write(html);
    for (int32_t row = 1; row <= rows; ++row) {
        std::string rowClasses, rowStyle;
        if (row <= layout.grid.titleRows) rowClasses += " title-row";
        if (layout.grid.rowHidden(row)) rowClasses += " hidden-row";
        auto height = sheet.layout.grid.rowHeights.find(row);
        if (height != sheet.layout.grid.rowHeights.end())
            rowStyle = fmt::format(" style=\"height: {}px\"", pixels(height->second));
        html = fmt::format("<tr data-row=\"{}\"{}{}><th{}>{}</th>", row,
                           rowClasses.empty() ? "" : " class=\"" + rowClasses.substr(1) + "\"",
                           rowStyle, row <= layout.grid.titleRows ? " class=\"title\"" : "", row);
        for (int32_t column = 1; column <= columns; ++column) {
            const std::string address = zqhost::cellAddress(column, row);
            const zqhost::Cell *cell = sheet.cell(row, column);
            // Makes each cell addressable within the page: row 3 of column B on sheet 1 becomes
            // s1-B3.
            std::string attributes = fmt::format(" id=\"s{}-{}\"", number, address);
            std::string classes;
            // A hidden cell is still written, with its text, and only kept from view by its class.
            if (layout.grid.columnHidden(column)) classes += " hidden-col";
            if (insideObject(sheet, row, column)) classes += " object-area";
            // A positive width gives the cell visible overflow and puts its text into a block that
            // clips instead: a spill of 128 pixels makes a block 121 wide, and the block is at
            // least 1 pixel wide.
            const int32_t spill = spillWidth(sheet, row, column, columns, widths);
            if (spill > 0) classes += " spill";
            if (!classes.empty()) attributes += " class=\"" + classes.substr(1) + "\"";
            std::string content;
            // A place without a cell still gets its td, or the cells after it would move to the
            // left.
            if (cell != nullptr) {
                const std::string style = cellStyle(*cell, sheetFont);
                if (!style.empty()) attributes += " style=\"" + style + "\"";
                if (cell->text) content = htmlEscape(toUtf8(*cell->text));
            }
            // The running text is clipped where the next text begins.
            if (spill > 0)
                content = fmt::format("<div class=\"spill\" style=\"width: {}px\">{}</div>",
                                      std::max(1, spill - 7), content);
            auto marker = markers.find({row, column});
            // Appended after the clipping block, so the marker itself is not cut by that block's
            // width.
            if (marker != markers.end()) content += marker->second;
            auto standing = pictures.find({row, column});
            if (standing == pictures.end()) {
                html += "<td" + attributes + ">" + content + "</td>";
                continue;
            }
            // A picture over its anchor: from its offset in this cell to its
            // far corner's offset, in the widths and heights of the page.
            if (attributes.find(" class=\"") != std::string::npos)
                attributes.replace(attributes.find(" class=\"") + 8, 0, "picture ");
            else
                attributes += " class=\"picture\"";
            // The td stays open while its pictures are added, and is closed after the last of
            // them.
            html += "<td" + attributes + ">" + content;
            for (size_t index : standing->second) {
                const zqhost::GraphicObject &object = layout.grid.objects[index];
                // Keeps an offset inside its cell: a negative one becomes 0 and one beyond the
                // edge becomes the edge. The upper bound is at least 1, because pixels never
                // returns less, so the clamp's range is valid.
                const auto within = [](int64_t offset, int64_t whole) {
                    return std::clamp<int64_t>(offset, 0, whole);
                };
                // Horizontal offsets are in twips.
                const int64_t left = within(object.fromX / kTwipsPerPixel, columnPixels(column));
                // Vertical offsets are in 256ths of the row's height: 128 in a row of 20 pixels
                // gives 10. The product is formed in 64 bits so that a large offset cannot
                // overflow.
                const int64_t top = within(int64_t{object.fromY} * rowPixels(row) / 256, rowPixels(row));
                // A far corner left of the anchor or above it is moved to the anchor's own column
                // or row, and a very distant one is brought nearer, which bounds the loops below.
                const int32_t lastColumn = std::clamp(object.toColumn, column, column + kMostColumns);
                const int32_t lastRow = std::clamp(object.toRow, row, row + 100000);
                // Starts with the far offset less the near one and then adds each column from the
                // anchor up to, but without, the last. From 10 pixels into column 1 to 20 pixels
                // into column 3, with columns of 64, this is 20 - 10 + 64 + 64 = 138.
                int64_t across = within(object.toX / kTwipsPerPixel, columnPixels(lastColumn)) - left;
                for (int32_t c = column; c < lastColumn && across < kMostPixels; ++c) across += columnPixels(c);
                // The height is found in the same way from the rows. Either sum stays 0 or
                // negative when the far corner does not lie beyond the near one, and then no size
                // is written.
                int64_t down = within(int64_t{object.toY} * rowPixels(lastRow) / 256, rowPixels(lastRow)) - top;
                for (int32_t r = row; r < lastRow && down < kMostPixels; ++r) down += rowPixels(r);
                std::string size;
                // An anchor without an area: the picture's own size.
                if (across >= 1 && down >= 1)
                    size = fmt::format(" width: {}px; height: {}px;", std::min(across, kMostPixels),
                                       std::min(down, kMostPixels));
                html += fmt::format("<img class=\"picture\" alt=\"Object {}\" style=\"left: {}px; top: {}px;{}\" src=\"data:{};base64,",
                                    index + 1, left, top, size, sheet.pictures[index].type);
                // The markup collected so far must go out before the picture's bytes, which bypass
                // this string. Clearing it afterwards keeps that markup from being written twice.
                out->write(html);
                html.clear();
                writeBase64(sheet.pictures[index].bytes, out);
                html += "\">";
            }
            html += "</td>";
        }
        html += "</tr>\n";
        out->write(html);
    }
    out->write("</tbody>\n</table>\n");
}

class HtmlWriter : public DocumentSink {
  public:
    HtmlWriter(const WriterSettings &settings, Output *out)
        : maxRows_(settings.htmlMaxRows), pageCells_(settings.htmlMaxPageCells), out_(out) {}

    // PNG, JPEG and GIF pictures, of at most 4 MiB each, as images at their
    // anchors.
    int64_t pictureLimit() const override { return kMostPictureBytes; }
    // Looks only at the first few bytes, nine at most, so the head of a picture is enough. The
    // same test later gives the type for the data address.
    bool showsPicture(std::string_view head) const override { return pictureType(head) != nullptr; }

    // Keeps a pointer to the document, whose budget record and endSheet use, so the document must
    // outlive those calls. If it could not be opened nothing is written and started_ stays false,
    // which also silences endSheet and endDocument.
    void document(const DocumentData &document) override {
        document_ = &document;
        if (document.openError) return;
        const std::string name = htmlEscape(toUtf8(document.name));
        std::string html =
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
        html += "<title>" + name + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n";
        html += "<h1>" + name + "</h1>\n";
        html += fmt::format("<p class=\"note\">{} {}", document.sheets.size(),
                            document.sheets.size() == 1 ? "sheet" : "sheets");
        // Shown when only some sheets were chosen, as in "3 sheets, shown here: " followed by the
        // links.
        if (document.chosen.size() < document.sheets.size()) html += ", shown here";
        for (size_t i = 0; i < document.chosen.size(); ++i) {
            // The chosen list holds indexes into the sheets, while the link uses the sheet's
            // number, as the id of the section in endSheet does.
            const zqhost::SheetInfo &sheet = document.sheets[document.chosen[i]];
            html += fmt::format("{} <a href=\"#sheet-{}\">{}</a>", i == 0 ? ":" : ",", sheet.number,
                                htmlEscape(toUtf8(sheet.name)));
        }
        html += "</p>\n";
        for (const std::string &error : document.errors)
            html += "<p class=\"error\">" + htmlEscape(toUtf8(error)) + "</p>\n";
        // Reported only for a document marked complete.
        if (document.complete && document.truncatedBytes > 0)
            html += fmt::format(
                "<p class=\"error\">The document ends inside a line, as if cut short: its last "
                "{} {} not read.</p>\n",
                document.truncatedBytes, document.truncatedBytes == 1 ? "byte was" : "bytes were");
        if (document.longLines > 0)
            html += fmt::format(
                "<p class=\"error\">{} {} longer than the reader's line limit: the text "
                "after the limit is lost.</p>\n",
                document.longLines, document.longLines == 1 ? "line is" : "lines are");
        out_->write(html);
        out_->flush();  // the page's head at once
        started_ = true;
    }

    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) override {
        // Starts from an empty sheet, so no cells, pictures or budget state carry over.
        // drawnCells_ is left alone, because its limit is for the page as a whole.
        sheet_ = HtmlSheet{};
        sheet_.layout.begin(info, titles);
        held_ = 0;
    }

    void record(const zqhost::RecordView &record, const std::string &extracted) override;
    // Errors are held with the sheet and written under its heading by endSheet. One that comes
    // before the page's head or outside a sheet is not kept here.
    void error(const zqhost::Error &error) override {
        if (started_ && inSheet()) sheet_.layout.grid.add(error);
    }
    void endSheet() override;
    void endDocument() override {
        if (started_) out_->write("</body>\n</html>\n");
    }
    // Once the output has failed, further records would be of no use.
    bool wantsMore() const override { return !out_->failed(); }

  private:
    // The number 0 stands for no open sheet.
    bool inSheet() const { return sheet_.layout.grid.info.number != 0; }
    // Rows of a sheet that may be shown: within --max-rows, and no more than
    // the cells the page has left (a row has a column at least).
    bool shown(int32_t row) const {
        // A limit of 0 or less means no limit. The sheet's column count is not known yet, so this
        // is a loose bound: with 1000 cells allowed and 400 drawn, rows up to 600 are held, and
        // endSheet cuts further once it can divide by the columns.
        return (maxRows_ <= 0 || row <= maxRows_) &&
               (pageCells_ <= 0 || row <= pageCells_ - drawnCells_);
    }

    int32_t maxRows_;
    int64_t pageCells_;
    int64_t drawnCells_ = 0;  // by the sheets before
    // Not owned; it must outlive the writer.
    Output *out_;
    const DocumentData *document_ = nullptr;
    bool started_ = false;
    HtmlSheet sheet_;
    // Estimated bytes of the cells held for the current sheet; set back to 0 by beginSheet.
    int64_t held_ = 0;
};

// Sorts a sheet's records into what the table will need and what is only counted. Nothing is
// written here; endSheet does that from the state gathered.
void HtmlWriter::record(const zqhost::RecordView &record, const std::string &extracted) {
    SheetLayout &layout = sheet_.layout;
    switch (record.kind()) {
        case zqhost::RecordKind::Rows:
            // A hidden range is kept even past the rows shown, because the notes under the table
            // list it. Any other row record is judged by its first row and, if kept, is kept
            // whole.
            if (record.extent().hidden() || shown(record.extent().first))
                layout.add(record, extracted, true);
            break;
        case zqhost::RecordKind::Columns:
            // The same rule for columns: hidden ranges are kept for the notes, others only if they
            // start within the column limit.
            if (record.extent().hidden() || record.extent().first <= kMostColumns)
                layout.add(record, extracted, true);
            break;
        case zqhost::RecordKind::Cell: {
            const zqhost::CellView &cell = record.cell();
            // Must come before the test below, so that cells left out still count towards the
            // sheet's size.
            sheet_.usedRows = std::max(sheet_.usedRows, cell.row);
            sheet_.usedColumns = std::max(sheet_.usedColumns, cell.column);
            // Once the budget is reached every later cell of the sheet is left out, whatever its
            // row.
            if (!shown(cell.row) || cell.column > kMostColumns || sheet_.budgetReached) {
                ++sheet_.leftOut;
                break;
            }
            // Lets the code below see whether the grid really grew; if not, nothing is added to
            // the estimate.
            const size_t before = layout.grid.cells.size();
            layout.grid.add(record);
            if (layout.grid.cells.size() > before) {
                held_ += static_cast<int64_t>(sizeof(zqhost::Cell)) + 64 +
                         (cell.text ? static_cast<int64_t>(cell.text->size()) : 0);
                // The budget is asked only when the number of cells is a multiple of 1024, which
                // keeps the cost per cell low; the estimate may therefore pass the limit by up to
                // that many cells before it is noticed.
                if ((layout.grid.cells.size() & 1023) == 0 && !document_->budget.allows(held_)) {
                    // This cell's row may not be whole: the rows above it are.
                    sheet_.budgetReached = true;
                    // If the limit is met in row 37, rows up to 36 are shown. This counts on the
                    // cells coming row by row. In row 1 it gives 0, and endSheet then says that no
                    // row is shown.
                    sheet_.budgetRow = cell.row - 1;
                }
            }
            break;
        }
        case zqhost::RecordKind::Object: {
            // Each object record adds one entry to pictures, with or without bytes, so that its
            // index matches the object's.
            layout.add(record, extracted, true);
            // Within this block the name hides the method shown().
            HtmlPicture shown;
            if (picture != nullptr) {
                // Held to the sheet's end, in the budget since the reading
                // handed it over.
                shown.type = pictureType(*picture);
                // The bytes are moved, not copied, so a picture is not held twice. The type is
                // read first, while the string is still whole, and the pointer is then cleared to
                // mark the picture as taken.
                shown.bytes = std::move(*picture);
                picture = nullptr;
            } else {
                shown.leftOut = pictureLeftOut;
            }
            sheet_.pictures.push_back(std::move(shown));
            break;
        }
        default:
            layout.add(record, extracted, true);
            break;
    }
}

// Writes the whole section in order: heading, errors, table, note on what was cut, notes on hidden
// and title ranges, object list. The sheet's state is dropped at the end.
void HtmlWriter::endSheet() {
    if (!started_) return;
    const SheetLayout &layout = sheet_.layout;
    std::string html =
        fmt::format("<section id=\"sheet-{}\">\n<h2>Sheet {}: {}</h2>\n", layout.grid.info.number,
                    layout.grid.info.number, htmlEscape(toUtf8(layout.grid.info.name)));
    for (const zqhost::Error &error : layout.grid.errors)
        html += "<p class=\"error\">" + htmlEscape(toUtf8(error.message)) + "</p>\n";
    out_->write(html);
    // The rows shown: within --max-rows, the rows held whole within the
    // memory limit, and the cells the page has left; each cut is said, in
    // the page and as a warning.
    const auto [wantedRows, wantedColumns] = extentOf(sheet_);
    const int32_t columns = std::min(wantedColumns, kMostColumns);
    // Held in 64 bits so that rows times columns cannot overflow.
    int64_t rows = wantedRows;
    std::string why;
    // The three row limits are applied in turn, each to what the one before has left. Each that
    // cuts replaces the reason, so the note names the last limit that took effect.
    if (maxRows_ > 0 && rows > maxRows_) {
        rows = maxRows_;
        why = fmt::format("a sheet shows at most {} rows (--max-rows)", maxRows_);
    }
    if (sheet_.budgetReached && rows > sheet_.budgetRow) {
        rows = std::max(0, sheet_.budgetRow);
        why = fmt::format("the rows after them did not fit into the memory limit of {} bytes "
                          "(--max-memory)",
                          document_->budget.cap());
    }
    // Cuts to whole rows: with 1000 cells allowed, 400 drawn and 7 columns, 600 / 7 leaves 85
    // rows, or 595 cells.
    if (pageCells_ > 0 && columns > 0 && rows * columns > pageCells_ - drawnCells_) {
        rows = std::max<int64_t>(0, pageCells_ - drawnCells_) / columns;
        why = fmt::format("the page shows at most {} cells in all (--max-page-cells)", pageCells_);
    }
    // The column limit is given as the reason only if no row limit was; the sentence below states
    // the number of columns in either case.
    if (columns < wantedColumns && why.empty())
        why = fmt::format("the page shows at most {} columns", kMostColumns);
    // Hidden rows and columns count too, since their cells are written to the page as well.
    drawnCells_ += rows * columns;
    if (wantedRows == 0 || wantedColumns == 0)
        out_->write("<p class=\"note\">The sheet has no cells.</p>\n");
    // The cast is sound because rows only shrinks from a 32-bit value.
    renderTable(sheet_, static_cast<int32_t>(rows), columns, out_);
    if (!why.empty()) {
        // Gives for instance: the page shows the first 85 of the sheet's 200 rows: the page shows
        // at most 1000 cells in all (--max-page-cells); 115 rows are left out.
        std::string cut =
            rows == 0 ? fmt::format("the page shows none of the sheet's {} rows", wantedRows)
                      : fmt::format("the page shows the first {} of the sheet's {} rows", rows,
                                    wantedRows);
        if (columns < wantedColumns)
            cut += fmt::format(" and the first {} of its {} columns", columns, wantedColumns);
        cut += ": " + why;
        if (rows < wantedRows) cut += fmt::format("; {} rows are left out", wantedRows - rows);
        // The page gets a capitalised and escaped copy, while the warning keeps the plain text.
        // Both forms of the sentence begin with "the", so replacing the first letter is right for
        // either.
        std::string sentence = cut;
        sentence[0] = 'T';  // "the page shows ..."
        out_->write("<p class=\"note\">" + htmlEscape(toUtf8(sentence)) + ".</p>\n");
        warnings.push_back("sheet \"" + layout.grid.info.name + "\": " + cut);
    }
    // These notes cover the whole sheet, so they may name rows or columns beyond the part the
    // table shows.
    std::string notes;
    if (!layout.grid.hiddenRows.empty())
        notes += " Hidden rows: " + rangeList(layout.grid.hiddenRows, false) + ".";
    if (!layout.grid.hiddenColumns.empty())
        notes += " Hidden columns: " + rangeList(layout.grid.hiddenColumns, true) + ".";
    if (layout.grid.titleRows > 0)
        notes += " Title rows: " + rangeList({{1, layout.grid.titleRows}}, false) + ".";
    if (layout.grid.titleColumns > 0)
        notes += " Title columns: " + rangeList({{1, layout.grid.titleColumns}}, true) + ".";
    html.clear();
    if (!notes.empty()) html += "<p class=\"note\">" + notes.substr(1) + "</p>\n";
    if (!layout.grid.objects.empty()) {
        html += "<ol class=\"objects\">\n";
        // Lists every object, also one whose anchor cell was cut from the table; its picture's
        // bytes may then be held without being drawn.
        for (size_t i = 0; i < layout.grid.objects.size(); ++i) html += objectItem(sheet_, i);
        html += "</ol>\n";
    }
    html += "</section>\n";
    out_->write(html);
    // The pictures' bytes were charged to the budget when they were read, so they are given back
    // here. The sum must be taken before the sheet is cleared, as the sizes go with it.
    int64_t pictureBytes = 0;
    for (const HtmlPicture &held : sheet_.pictures)
        pictureBytes += static_cast<int64_t>(held.bytes.size());
    document_->budget.release(pictureBytes);
    // Frees the cells and pictures before the next sheet is read. The layout reference above
    // refers to this same object, so nothing may read the old sheet through it after this line.
    sheet_ = HtmlSheet{};
}

}  // namespace

// The caller owns the writer it gets, but the output stays the caller's own and must live at least
// as long as the writer.
std::unique_ptr<DocumentSink> makeHtmlWriter(const WriterSettings &settings, Output *out) {
    return std::make_unique<HtmlWriter>(settings, out);
}

}  // namespace zqconvert
