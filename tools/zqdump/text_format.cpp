// The text grid: column letters over the columns, row numbers beside the
// rows, in the module's numbering (title rows and columns first). Rows and
// columns are shown up to the last one with text or a title; hidden ones in
// that range are marked and left empty, the rest are listed below the grid.
#include <fmt/format.h>

#include <algorithm>

#include "formats.h"
#include "text_utils.h"

namespace zqdump {

namespace {

// The cap on a column's width, in the units of displayWidth; longer texts are cut to it when the
// rows are drawn.
constexpr size_t kWidestColumn = 40;

// Measures by displayWidth rather than by bytes, since a UTF-8 character may take several bytes.
// Text already as wide as the column is returned as it is, never cut, so callers shorten it first.
// Centring puts an odd space on the right: 5 spare places become 2 before and 3 after. General and
// Justify are set like Left.
std::string pad(const std::string &text, size_t width, zqhost::HorizontalAlignment alignment) {
    const size_t have = displayWidth(text);
    if (have >= width) return text;
    const size_t room = width - have;
    switch (alignment) {
        case zqhost::HorizontalAlignment::Right:
            return std::string(room, ' ') + text;
        case zqhost::HorizontalAlignment::Centre:
            return std::string(room / 2, ' ') + text + std::string(room - room / 2, ' ');
        default:
            return text + std::string(room, ' ');
    }
}

void trimRight(std::string *line) {
    while (!line->empty() && line->back() == ' ') line->pop_back();
}

// The number counts from 1. The data kind is asked first, so a link is reported as not opened only
// when the object has neither embedded nor linked data. An object of kind Linked must carry its
// link, whose path is read without a test.
std::string objectLine(const zqhost::GraphicObject &object, size_t number,
                       const std::string &extracted) {
    std::string line = fmt::format("object {}: from {} to {}", number,
                                   zqhost::cellAddress(object.fromColumn, object.fromRow),
                                   zqhost::cellAddress(object.toColumn, object.toRow));
    if (object.data == zqhost::GraphicObject::Data::Embedded) {
        line += fmt::format(", embedded data of {} bytes", object.dataSize);
        if (!object.sizeText.empty()) line += ", size " + toUtf8(object.sizeText);
    } else if (object.data == zqhost::GraphicObject::Data::Linked) {
        line += fmt::format(", linked file \"{}\" of {} bytes", toUtf8(object.link->path),
                            object.dataSize);
    } else if (object.link) {
        line += fmt::format(", linked file \"{}\" not opened: {}", toUtf8(object.link->path),
                            toUtf8(object.link->reason));
    } else {
        line += ", no data";
    }
    if (!object.hasFrame) line += ", no frame";
    if (!extracted.empty()) line += ", written to " + toUtf8(extracted);
    return line;
}

// Works in two passes, because the header line needs every column's width before the first row is
// drawn: the first measures labels, headers and texts, the second draws them. The lists of hidden
// ranges, titles, objects and errors follow even when there is no grid to draw.
void renderSheet(const DocumentData &document, const SheetGrid &grid, std::string *out) {
    *out += fmt::format("-- sheet {} of {}: \"{}\"", grid.info.number, document.sheets.size(),
                        toUtf8(grid.info.name));
    if (grid.header)
        *out += fmt::format(" (grid A1:{})",
                            zqhost::cellAddress(grid.header->lastColumn, grid.header->lastRow));
    *out += " --\n";

    // Title rows and columns count even when they hold no text, while format-only cells beyond the
    // text do not. Text down to row 4 with 6 title rows shows 6 rows.
    const int32_t rows = std::max(grid.textRows, grid.titleRows);
    const int32_t columns = std::max(grid.textColumns, grid.titleColumns);
    // One of the two can be 0 alone: a sheet with 2 title rows and no text or title columns has
    // rows 2 and columns 0, and nothing to draw.
    if (rows == 0 || columns == 0) {
        *out += "(no cells with text)\n";
    } else {
        // Used for measuring as well as for drawing, so the label width always fits. A hidden
        // title row 2 reads "2 title hidden".
        const auto rowLabel = [&](int32_t row) {
            std::string label = std::to_string(row);
            if (row <= grid.titleRows) label += " title";
            if (grid.rowHidden(row)) label += " hidden";
            return label;
        };
        size_t labelWidth = 0;
        for (int32_t row = 1; row <= rows; ++row)
            labelWidth = std::max(labelWidth, displayWidth(rowLabel(row)));

        std::vector<std::string> headers;
        std::vector<size_t> widths;
        for (int32_t column = 1; column <= columns; ++column) {
            std::string header = zqhost::columnName(column);
            if (column <= grid.titleColumns) header += " title";
            if (grid.columnHidden(column)) header += " hidden";
            size_t width = displayWidth(header);
            for (int32_t row = 1; row <= rows; ++row) {
                const zqhost::Cell *cell = grid.cell(row, column);
                // Measured after the same conversion to UTF-8 and to one line that the drawing
                // uses; if the two differed, the columns would no longer line up.
                if (cell != nullptr && cell->text)
                    width = std::max(width, displayWidth(oneLine(toUtf8(*cell->text))));
            }
            headers.push_back(header);
            widths.push_back(std::min(width, kWidestColumn));
        }

        // The extra place is the space between the label and the first bar. Each column then takes
        // its width plus 3 in both lines: bar, space, text, space above, and a plus with width
        // plus 2 dashes below, so every plus stands under a bar. A column of width 4 takes 7
        // places.
        std::string line = std::string(labelWidth + 1, ' ');
        std::string rule = std::string(labelWidth + 1, '-');
        for (size_t i = 0; i < headers.size(); ++i) {
            line += "| " + pad(headers[i], widths[i], zqhost::HorizontalAlignment::Left) + " ";
            rule += "+" + std::string(widths[i] + 2, '-');
        }
        trimRight(&line);
        *out += line + "\n" + rule + "\n";

        for (int32_t row = 1; row <= rows; ++row) {
            // A hidden row ends after its label and this one bar, with no cells behind it.
            line = pad(rowLabel(row), labelWidth, zqhost::HorizontalAlignment::Right) + " |";
            if (!grid.rowHidden(row)) {
                // Takes the bar off again, because each column below brings its own; left in, a
                // shown row would start with two bars and be shifted by one place against the
                // header.
                line.pop_back();
                for (int32_t column = 1; column <= columns; ++column) {
                    const zqhost::Cell *cell = grid.cell(row, column);
                    std::string text;
                    zqhost::HorizontalAlignment alignment = zqhost::HorizontalAlignment::Left;
                    if (cell != nullptr && cell->text) {
                        // widths counts from 0 and columns from 1, hence the minus 1. The text is
                        // cut before it is padded, as pad leaves text that is too wide alone.
                        text = fitWidth(oneLine(toUtf8(*cell->text)), widths[column - 1]);
                        alignment = cell->horizontal();
                        // Only General depends on the content: a number goes to the right, other
                        // text is set like Left. An alignment given by the cell is kept even for a
                        // number.
                        if (alignment == zqhost::HorizontalAlignment::General && looksNumeric(text))
                            alignment = zqhost::HorizontalAlignment::Right;
                    }
                    line += "| " + pad(text, widths[column - 1], alignment) + " ";
                }
            }
            trimRight(&line);
            *out += line + "\n";
        }
    }
    // These lists name every hidden range of the sheet, including ranges past the last row or
    // column drawn above.
    if (!grid.hiddenRows.empty())
        *out += "hidden rows: " + rangeList(grid.hiddenRows, false) + "\n";
    if (!grid.hiddenColumns.empty())
        *out += "hidden columns: " + rangeList(grid.hiddenColumns, true) + "\n";
    // Titles start at 1, so the count is also the last number: 3 title rows print as "1-3", a
    // single one as "1".
    if (grid.titleRows > 0) *out += "title rows: " + rangeList({{1, grid.titleRows}}, false) + "\n";
    if (grid.titleColumns > 0)
        *out += "title columns: " + rangeList({{1, grid.titleColumns}}, true) + "\n";
    for (size_t i = 0; i < grid.objects.size(); ++i)
        *out += objectLine(grid.objects[i], i + 1, grid.extracted[i]) + "\n";
    for (const zqhost::Error &error : grid.errors) *out += "error: " + toUtf8(error.message) + "\n";
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out an alignment
// added later. The return after it catches a value outside the enum.
const char *horizontalName(zqhost::HorizontalAlignment alignment) {
    switch (alignment) {
        case zqhost::HorizontalAlignment::General:
            return "general";
        case zqhost::HorizontalAlignment::Left:
            return "left";
        case zqhost::HorizontalAlignment::Right:
            return "right";
        case zqhost::HorizontalAlignment::Centre:
            return "centre";
        case zqhost::HorizontalAlignment::Justify:
            return "justify";
    }
    return "general";
}

// Built like horizontalName; a value outside the enum counts as "bottom".
const char *verticalName(zqhost::VerticalAlignment alignment) {
    switch (alignment) {
        case zqhost::VerticalAlignment::Bottom:
            return "bottom";
        case zqhost::VerticalAlignment::Middle:
            return "middle";
        case zqhost::VerticalAlignment::Top:
            return "top";
    }
    return "bottom";
}

// The module's border numbering: the document's side numbers 1 to 5 become 5,
// 6, 7, 1 and 8, and every bottom border is 8. The names are how this tool
// draws them; 8, the bottom line of every underlined cell, is a plain line.
const char *borderStyleName(uint8_t style) {
    // 2, 3, 4 and everything above 8 have no name here and come out as "other".
    switch (style) {
        case 0:
            return "none";
        case 1:
            return "dotted";
        case 5:
            return "thin";
        case 6:
            return "medium";
        case 7:
            return "thick";
        case 8:
            return "single";
        default:
            return "other";
    }
}

// Puts a blank line between sheets but none after the last. With no grids the result is the
// heading line alone. The document's own errors and warnings are not printed here; only each
// grid's errors are.
std::string renderText(const DocumentData &document, const std::vector<SheetGrid> &grids) {
    std::string out = "== " + toUtf8(document.name) + " ==\n";
    for (size_t i = 0; i < grids.size(); ++i) {
        if (i > 0) out += "\n";
        renderSheet(document, grids[i], &out);
    }
    return out;
}

// Needs only the document's data, no grids. The JSON form hands the writer the document and no
// sheets or records, so it shares its format with the full JSON lines output. In the text form the
// sheet numbers are right-aligned to three places, so the names line up through sheet 999.
std::string renderListing(const DocumentData &document, bool json) {
    if (json) {
        JsonLinesWriter writer;
        writer.document(document);
        return writer.output();
    }
    std::string out = fmt::format("{}: {} {}\n", toUtf8(document.name), document.sheets.size(),
                                  document.sheets.size() == 1 ? "sheet" : "sheets");
    for (const zqhost::SheetInfo &sheet : document.sheets)
        out += fmt::format("  {:>3}  {}\n", sheet.number, toUtf8(sheet.name));
    return out;
}

// Covers row 1 and column 1 up to the last row and column with text, so every line has the same
// number of fields: "x" in A1 and "y" in C2 give "x,," and ",,y". Title rows without text do not
// extend it, and hidden rows and columns are written like the others. A sheet without text gives
// an empty string.
std::string renderCsv(const SheetGrid &grid) {
    std::string out;
    for (int32_t row = 1; row <= grid.textRows; ++row) {
        for (int32_t column = 1; column <= grid.textColumns; ++column) {
            if (column > 1) out += ',';
            const zqhost::Cell *cell = grid.cell(row, column);
            // Missing and format-only cells leave the field empty; the comma is already written,
            // so later fields keep their column.
            if (cell != nullptr && cell->text) out += csvField(toUtf8(*cell->text));
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace zqdump
