// The HTML page: one table per sheet with the sheet's column widths, row
// heights, fonts, colours, alignment, borders and shading; hidden rows and
// columns collapsed, title rows and columns marked, graphic objects marked at
// their anchor cells and listed below the table. Self-contained: styles are
// inline, nothing is fetched.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "formats.h"
#include "text_utils.h"

namespace zqdump {

namespace {

// Limits of one rendered table. renderTable() cuts the grid to them and adds a note below the
// table when something was left out.
constexpr int32_t kMostRows = 10000;
constexpr int32_t kMostColumns = 702;   // ZZ
constexpr int32_t kTwipsPerPixel = 15;  // 1440 twips an inch, 96 pixels an inch
constexpr int32_t kRowHeaderPixels = 56;
// Used when the sheet has no header or its header gives no default column width.
constexpr int32_t kFallbackColumnPixels = 64;
// A back colour of this value is not written into a cell's style, as the page is white already.
constexpr uint32_t kWhite = 0xFFFFFF;

// The fixed table layout makes the widths from the colgroup hold whatever the cells contain. Text
// is clipped at the cell's edge unless the cell has the spill class, and the inline styles from
// cellStyle() override the rules here.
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
table.sheet td.object-area { background-image: repeating-linear-gradient(135deg,
  transparent 0 7px, rgba(90, 60, 180, 0.13) 7px 9px); }
sup.object a { color: #b00; text-decoration: none; font: bold 10px sans-serif; }
p.note, ol.objects { color: #444; font-size: 13px; }
p.error { color: #b00; font-size: 13px; }
)";

// Rounds to the nearest pixel by adding 7 before the division: 22 twips give 29 / 15 = 1, 23 give
// 30 / 15 = 2. The result is at least 1, so a size of zero still gets a pixel.
int32_t pixels(int32_t twips) { return std::max(1, (twips + kTwipsPerPixel / 2) / kTwipsPerPixel); }

// A patterned fill has no single colour; it shows as the half tone of its two.
zqhost::Colour shadingColour(const zqhost::Shading &shading) {
    const int32_t percent = shading.pattern == 0 ? std::clamp(shading.percent, 0, 100) : 50;
    // Weighted mean of one colour channel, with 50 added to round to nearest. At 25 percent, a
    // foreground of 0 on a background of 255 gives (255 * 75 + 50) / 100 = 191.
    const auto mix = [&](int fore, int back) {
        return static_cast<uint32_t>((back * (100 - percent) + fore * percent + 50) / 100);
    };
    const zqhost::Colour &f = shading.foreground, &b = shading.background;
    // Red goes into the lowest byte, green into the next and blue above it; mix() stays within 0
    // to 255, so the channels cannot run into each other.
    return zqhost::Colour{mix(f.red(), b.red()) | mix(f.green(), b.green()) << 8 |
                          mix(f.blue(), b.blue()) << 16};
}

// Gives the face followed by a generic family picked from parts of its name, for readers without
// that font. The monospace test comes last and so wins over serif.
std::string fontFamily(const std::string &face) {
    std::string generic = "sans-serif";
    std::string lower;
    for (char c : face) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("times") != std::string::npos || lower.find("roman") != std::string::npos ||
        lower.find("serif") != std::string::npos)
        generic = "serif";
    if (lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos)
        generic = "monospace";
    // Characters that would end the quoted name or the declaration are left out. The quotes around
    // the name are written as entities because the result lands inside a double-quoted style
    // attribute. If nothing remains, the generic family stands alone.
    std::string quoted;
    for (char c : toUtf8(face))
        if (c != '"' && c != '\\' && c != ';' && c != '<' && c != '>') quoted += c;
    return quoted.empty() ? generic : "&quot;" + htmlEscape(quoted) + "&quot;, " + generic;
}

// A size of zero or less writes no font-size, so the inherited size applies.
std::string fontStyle(const zqhost::Font &font) {
    std::string style = "font-family: " + fontFamily(font.face) + ";";
    if (font.size > 0) style += fmt::format(" font-size: {}pt;", font.size);
    return style;
}

// Style 0 gives an empty string, which leaves the stylesheet's thin grey line on that side. Styles
// without a case of their own become a solid line of one pixel. The result starts with a space, as
// cellStyle() expects of its parts.
std::string borderCss(const char *side, const zqhost::Border &border) {
    const char *line;
    int width;
    switch (border.style) {
        case 0:
            return "";
        case 1:
            line = "dotted", width = 1;
            break;
        case 6:
            line = "solid", width = 2;
            break;
        case 7:
            line = "solid", width = 3;
            break;
        default:
            line = "solid", width = 1;
            break;
    }
    return fmt::format(" border-{}: {}px {} {};", side, width, line, border.colour.hex());
}

// Collects only what differs from the sheet's font and the stylesheet, which keeps the page small
// when most cells are plain. Each part begins with a space, and the first one is cut off at the
// end; an empty result tells renderTable() to write no style attribute. Shading takes precedence
// over the back colour.
std::string cellStyle(const zqhost::Cell &cell, const zqhost::Font &sheetFont) {
    std::string style;
    if (cell.shading)
        style += " background: " + shadingColour(*cell.shading).hex() + ";";
    else if (cell.backColour.value != kWhite)
        style += " background: " + cell.backColour.hex() + ";";
    if (cell.textColour.value != 0) style += " color: " + cell.textColour.hex() + ";";
    if (cell.fontChanged) {
        const zqhost::Font &font = cell.font;
        // fontStyle() writes face and size together, so a difference in either one writes both.
        if (font.face != sheetFont.face || font.size != sheetFont.size)
            style += " " + fontStyle(font);
        if (font.bold) style += " font-weight: bold;";
        if (font.italic) style += " font-style: italic;";
        if (font.underline) style += " text-decoration: underline;";
    }
    // A cell with General alignment is set by its content: text that looks like a number goes to
    // the right, other text keeps the browser's default on the left.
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
    // Bottom alignment needs no declaration, since the stylesheet already sets it for each cell.
    if (cell.vertical() == zqhost::VerticalAlignment::Middle) style += " vertical-align: middle;";
    if (cell.vertical() == zqhost::VerticalAlignment::Top) style += " vertical-align: top;";
    if (cell.wraps()) style += " white-space: pre-line;";  // wrapped text keeps its line breaks
    if (cell.hasBorders) {
        style += borderCss("left", cell.left);
        style += borderCss("top", cell.top);
        style += borderCss("right", cell.right);
        style += borderCss("bottom", cell.bottom);
    }
    return style.empty() ? style : style.substr(1);
}

// The id built here is the target of the marker that renderTable() puts in the anchor cell; both
// count objects from 1 within the sheet and must be changed together.
std::string objectItem(const SheetGrid &grid, size_t index) {
    const zqhost::GraphicObject &object = grid.objects[index];
    std::string item =
        fmt::format("<li id=\"s{}-object-{}\">Object {}: from {} to {}", grid.info.number,
                    index + 1, index + 1, zqhost::cellAddress(object.fromColumn, object.fromRow),
                    zqhost::cellAddress(object.toColumn, object.toRow));
    if (object.data == zqhost::GraphicObject::Data::Embedded) {
        item += fmt::format(", embedded data of {} bytes", object.dataSize);
        if (!object.sizeText.empty()) item += ", size " + htmlEscape(toUtf8(object.sizeText));
    } else if (object.data == zqhost::GraphicObject::Data::Linked) {
        // The link is read without a test, so an object whose data is Linked must carry one. The
        // next branch takes objects that have a link but whose file was not opened, and gives the
        // reason.
        item += ", linked file " + htmlEscape(toUtf8(object.link->path)) +
                fmt::format(" of {} bytes", object.dataSize);
    } else if (object.link) {
        item += ", linked file " + htmlEscape(toUtf8(object.link->path)) +
                " not opened: " + htmlEscape(toUtf8(object.link->reason));
    } else {
        item += ", no data";
    }
    item += object.hasFrame ? ", framed" : ", no frame";
    // Relies on SheetLayout::add() having pushed one entry per object, an empty one for an object
    // not written out.
    if (!grid.extracted[index].empty())
        item += ", written to " + htmlEscape(toUtf8(grid.extracted[index]));
    return item + "</li>\n";
}

// Both corners belong to the area: from row 2 to row 4 covers three rows. The whole object list is
// walked for each cell without a hit.
bool insideObject(const SheetGrid &grid, int32_t row, int32_t column) {
    for (const zqhost::GraphicObject &object : grid.objects)
        if (row >= object.fromRow && row <= object.toRow && column >= object.fromColumn &&
            column <= object.toColumn)
            return true;
    return false;
}

// As in a spreadsheet, a left-aligned text runs on over an empty neighbour.
bool spills(const SheetGrid &grid, int32_t row, int32_t column, int32_t columns) {
    const zqhost::Cell *cell = grid.cell(row, column);
    // Wrapped text never runs on, because it breaks into lines within its own cell.
    if (cell == nullptr || !cell->text || cell->wraps()) return false;
    const zqhost::HorizontalAlignment horizontal = cell->horizontal();
    if (horizontal != zqhost::HorizontalAlignment::Left &&
        (horizontal != zqhost::HorizontalAlignment::General || looksNumeric(*cell->text)))
        return false;
    // Hidden columns take no room on the page, so the neighbour is the next visible one: with
    // column B hidden, a text in A is judged by C.
    int32_t next = column + 1;
    while (next <= columns && grid.columnHidden(next)) ++next;
    // No visible column is left on the right, so there is no text to run into.
    if (next > columns) return true;
    const zqhost::Cell *neighbour = grid.cell(row, next);
    // A neighbour that has only colours or borders but no text counts as empty.
    return neighbour == nullptr || !neighbour->text || neighbour->text->empty();
}

// Appends one sheet's table to out. The size is settled first, then widths and object markers are
// gathered, and last the header row and body are written, with a cell for each place so that the
// columns line up.
void renderTable(const SheetGrid &grid, std::string *out) {
    const int32_t number = grid.info.number;
    // The grid reaches to the last cell, title and object corner.
    int32_t wantedRows = std::max(grid.usedRows, grid.titleRows);
    int32_t wantedColumns = std::max(grid.usedColumns, grid.titleColumns);
    for (const zqhost::GraphicObject &object : grid.objects) {
        wantedRows = std::max({wantedRows, object.fromRow, object.toRow});
        wantedColumns = std::max({wantedColumns, object.fromColumn, object.toColumn});
    }
    const int32_t rows = std::min(wantedRows, kMostRows);
    const int32_t columns = std::min(wantedColumns, kMostColumns);
    if (rows == 0 || columns == 0) {
        *out += "<p class=\"note\">The sheet has no cells.</p>\n";
        return;
    }
    // The font that cell fonts are compared with; it is also written on the table itself, so cells
    // that keep it inherit it.
    zqhost::Font sheetFont;
    int32_t defaultWidth = kFallbackColumnPixels;
    if (grid.header) {
        sheetFont = grid.header->defaultFont;
        if (grid.header->defaultColumnWidth > 0)
            defaultWidth = pixels(grid.header->defaultColumnWidth);
    }
    // One element more than there are columns, so that a column number, which starts at 1, serves
    // as the index; element 0 is unused.
    std::vector<int32_t> widths(static_cast<size_t>(columns) + 1, defaultWidth);
    int32_t tableWidth = kRowHeaderPixels;
    for (int32_t column = 1; column <= columns; ++column) {
        auto it = grid.columnWidths.find(column);
        if (it != grid.columnWidths.end()) widths[column] = pixels(it->second);
        // Hidden columns do not count towards the table's width, in step with the colgroup, which
        // has no entry for them.
        if (!grid.columnHidden(column)) tableWidth += widths[column];
    }

    // Object markers by anchor cell.
    std::map<std::pair<int32_t, int32_t>, std::string> markers;
    for (size_t i = 0; i < grid.objects.size(); ++i) {
        const zqhost::GraphicObject &object = grid.objects[i];
        // Appending lets several objects share one anchor cell, their markers side by side. An
        // object anchored beyond the rendered part gets no marker, but is still listed below the
        // table.
        markers[{object.fromRow, object.fromColumn}] +=
            fmt::format("<sup class=\"object\"><a href=\"#s{}-object-{}\">&#9670;{}</a></sup>",
                        number, i + 1, i + 1);
    }

    std::string face = fontStyle(sheetFont);
    *out += fmt::format("<table class=\"sheet\" id=\"s{}-table\" style=\"width: {}px; {}\">\n",
                        number, tableWidth, face);
    *out += fmt::format("<colgroup><col style=\"width: {}px\">", kRowHeaderPixels);
    // Cells with the hidden-col class are not displayed and take up no table column, so a col
    // element for them would shift the widths of the visible columns after them.
    for (int32_t column = 1; column <= columns; ++column)
        if (!grid.columnHidden(column))
            *out += fmt::format("<col style=\"width: {}px\">", widths[column]);
    *out += "</colgroup>\n<thead><tr><th></th>";
    for (int32_t column = 1; column <= columns; ++column) {
        std::string classes;
        if (column <= grid.titleColumns) classes += " title";
        if (grid.columnHidden(column)) classes += " hidden-col";
        *out += fmt::format("<th data-col=\"{}\"{}>{}</th>", zqhost::columnName(column),
                            classes.empty() ? "" : " class=\"" + classes.substr(1) + "\"",
                            zqhost::columnName(column));
    }
    *out += "</tr></thead>\n<tbody>\n";
    for (int32_t row = 1; row <= rows; ++row) {
        std::string rowClasses, rowStyle;
        if (row <= grid.titleRows) rowClasses += " title-row";
        if (grid.rowHidden(row)) rowClasses += " hidden-row";
        auto height = grid.rowHeights.find(row);
        if (height != grid.rowHeights.end())
            rowStyle = fmt::format(" style=\"height: {}px\"", pixels(height->second));
        *out += fmt::format("<tr data-row=\"{}\"{}{}><th{}>{}</th>", row,
                            rowClasses.empty() ? "" : " class=\"" + rowClasses.substr(1) + "\"",
                            rowStyle, row <= grid.titleRows ? " class=\"title\"" : "", row);
        for (int32_t column = 1; column <= columns; ++column) {
            const std::string address = zqhost::cellAddress(column, row);
            const zqhost::Cell *cell = grid.cell(row, column);
            // The sheet number in the id keeps equal addresses on different sheets apart.
            std::string attributes = fmt::format(" id=\"s{}-{}\"", number, address);
            std::string classes;
            if (grid.columnHidden(column)) classes += " hidden-col";
            if (insideObject(grid, row, column)) classes += " object-area";
            if (spills(grid, row, column, columns)) classes += " spill";
            if (!classes.empty()) attributes += " class=\"" + classes.substr(1) + "\"";
            std::string content;
            // A place without a cell record still gets its td, with a style only where there is a
            // record. The marker is added outside this test, because an object can be anchored at
            // an empty place.
            if (cell != nullptr) {
                const std::string style = cellStyle(*cell, sheetFont);
                if (!style.empty()) attributes += " style=\"" + style + "\"";
                if (cell->text) content = htmlEscape(toUtf8(*cell->text));
            }
            auto marker = markers.find({row, column});
            if (marker != markers.end()) content += marker->second;
            *out += "<td" + attributes + ">" + content + "</td>";
        }
        *out += "</tr>\n";
    }
    *out += "</tbody>\n</table>\n";
    // Both limits are named even if only one was reached: 12000 rows by 5 columns reports the
    // first 10000 rows and 5 columns.
    if (wantedRows > rows || wantedColumns > columns)
        *out +=
            fmt::format("<p class=\"note\">Only the first {} rows and {} columns are shown.</p>\n",
                        rows, columns);
}

}  // namespace

// Builds the whole page in memory, from the heading with links to the sheets down to a section per
// grid. Names and errors go through toUtf8() before htmlEscape(), to match the charset the page
// declares.
std::string renderHtml(const DocumentData &document, const std::vector<SheetGrid> &grids) {
    const std::string name = htmlEscape(toUtf8(document.name));
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<title>" + name + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n";
    out += "<h1>" + name + "</h1>\n";
    out += fmt::format("<p class=\"note\">{} {}", document.sheets.size(),
                       document.sheets.size() == 1 ? "sheet" : "sheets");
    // The count is that of the document's sheets, the links only those of the grids passed in. One
    // grid out of three sheets reads "3 sheets, shown here:" and then its name.
    if (grids.size() < document.sheets.size()) out += ", shown here";
    for (size_t i = 0; i < grids.size(); ++i)
        out += fmt::format("{} <a href=\"#sheet-{}\">{}</a>", i == 0 ? ":" : ",",
                           grids[i].info.number, htmlEscape(toUtf8(grids[i].info.name)));
    out += "</p>\n";
    for (const std::string &error : document.errors)
        out += "<p class=\"error\">" + htmlEscape(toUtf8(error)) + "</p>\n";
    for (const SheetGrid &grid : grids) {
        out += fmt::format("<section id=\"sheet-{}\">\n<h2>Sheet {}: {}</h2>\n", grid.info.number,
                           grid.info.number, htmlEscape(toUtf8(grid.info.name)));
        renderTable(grid, &out);
        std::string notes;
        if (!grid.hiddenRows.empty())
            notes += " Hidden rows: " + rangeList(grid.hiddenRows, false) + ".";
        if (!grid.hiddenColumns.empty())
            notes += " Hidden columns: " + rangeList(grid.hiddenColumns, true) + ".";
        // Title rows are counted from the top, so they form a single range: 3 title rows are
        // passed on as 1 to 3.
        if (grid.titleRows > 0)
            notes += " Title rows: " + rangeList({{1, grid.titleRows}}, false) + ".";
        if (grid.titleColumns > 0)
            notes += " Title columns: " + rangeList({{1, grid.titleColumns}}, true) + ".";
        // Each note begins with a space to separate it from the one before; the first space is cut
        // off.
        if (!notes.empty()) out += "<p class=\"note\">" + notes.substr(1) + "</p>\n";
        if (!grid.objects.empty()) {
            out += "<ol class=\"objects\">\n";
            // Written in index order, so the numbers of the ordered list agree with those in the
            // markers and ids.
            for (size_t i = 0; i < grid.objects.size(); ++i) out += objectItem(grid, i);
            out += "</ol>\n";
        }
        out += "</section>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace zqdump
