// The text grid: column letters over the columns, row numbers beside the
// rows, in the module's numbering (title rows and columns first). Columns
// and their widths come from the look-ahead rows (as many columns as they
// have text in, or titles); every row is then written as it comes, up to the
// last one with text or a title. Hidden rows and columns in that range are
// marked and left empty, all of them are listed below the grid.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "formats.h"
#include "grid_stream.h"
#include "text_utils.h"

namespace zqconvert {

namespace {

// Widest a column gets, in characters: layout() caps the measured widths here, and writeRow() cuts
// longer texts to fit.
constexpr size_t kWidestColumn = 40;

// Pads by displayed characters, not bytes. A text that is already wide enough comes back whole,
// never cut, so cell texts go through fitWidth() first. General alignment pads like Left.
std::string pad(const std::string &text, size_t width, zqhost::HorizontalAlignment alignment) {
    const size_t have = displayWidth(text);
    if (have >= width) return text;
    const size_t room = width - have;
    switch (alignment) {
        case zqhost::HorizontalAlignment::Right:
            return std::string(room, ' ') + text;
        case zqhost::HorizontalAlignment::Centre:
            // An odd space goes to the right: "ab" in a width of 5 has room 3, so 1 space before
            // and 2 after.
            return std::string(room / 2, ' ') + text + std::string(room - room / 2, ' ');
        default:
            return text + std::string(room, ' ');
    }
}

void trimRight(std::string *line) {
    while (!line->empty() && line->back() == ' ') line->pop_back();
}

std::string objectLine(const zqhost::GraphicObject &object, size_t number,
                       const std::string &extracted) {
    std::string line = fmt::format("object {}: from {} to {}", number,
                                   zqhost::cellAddress(object.fromColumn, object.fromRow),
                                   zqhost::cellAddress(object.toColumn, object.toRow));
    if (object.data == zqhost::GraphicObject::Data::Embedded) {
        line += fmt::format(", embedded data of {} bytes", object.dataSize);
        if (!object.sizeText.empty()) line += ", size " + printable(object.sizeText);
    } else if (object.data == zqhost::GraphicObject::Data::Linked) {
        // Data::Linked must come with link set, as it is dereferenced without a test; the next
        // branch is for a link whose file gave no data.
        line += fmt::format(", linked file \"{}\" of {} bytes", printable(object.link->path),
                            object.dataSize);
    } else if (object.link) {
        line += fmt::format(", linked file \"{}\" not opened: {}", printable(object.link->path),
                            printable(object.link->reason));
    } else {
        line += ", no data";
    }
    if (!object.hasFrame) line += ", no frame";
    if (!extracted.empty()) line += ", written to " + printable(extracted);
    return line;
}

// Writes one sheet after another to out_. layout() must run before row(), since it settles
// columns_, widths_ and labelWidth_, which stay fixed for the rest of the sheet; finishSheet()
// adds what belongs below the grid.
class TextWriter : public GridStreamSink {
  public:
    // apartAt: a writer of the sheet at that place among the chosen ones,
    // apart (sheetWriter), which writes nothing of the document's own.
    TextWriter(const WriterSettings &settings, Output *out, std::optional<size_t> apartAt = {})
        : GridStreamSink(settings.lookAheadRows, settings.mostHeldBytes),
          settings_(settings),
          out_(out),
          apart_(apartAt.has_value()),
          sheets_(static_cast<int>(apartAt.value_or(0))) {}

    void document(const DocumentData &document) override {
        GridStreamSink::document(document);
        if (document.openError || apart_) return;
        out_->write("== " + printable(document.name) + " ==\n");
    }
    bool splitsSheets() const override { return true; }
    std::unique_ptr<DocumentSink> sheetWriter(Output *out, size_t place) override {
        return std::make_unique<TextWriter>(settings_, out, place);
    }
    void takeSheet(DocumentSink &writer, Output *out) override {
        // When out_ itself has failed, wantsMore() already tells it; an error is added only when
        // the copy failed while out_ is still good.
        if (!out->copyTo(out_) && !out_->failed()) errors.push_back(out->failure());
        takeMessages(writer);
    }
    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) override {
        GridStreamSink::beginSheet(info, titles);
        // A blank line parts the sheets, so the first one gets none.
        if (sheets_++ > 0) out_->put('\n');
        written_ = 0;
        columns_ = 0;
        widths_.clear();
        beyond_ = 0;
    }
    void record(const zqhost::RecordView &record, const std::string &extracted) override {
        // The header record brings the grid's size for the heading. Without one, layout() or
        // finishSheet() writes the heading without a size; headed_ keeps it to one per sheet. It
        // goes before the base class call so that any row written there stands below it.
        if (record.kind() == zqhost::RecordKind::Header && !headed_) {
            heading(&record.header());
        }
        GridStreamSink::record(record, extracted);
    }
    bool wantsMore() const override { return !out_->failed(); }

  protected:
    void heading(const zqhost::SheetHeader *header) {
        headed_ = true;
        std::string line =
            fmt::format("-- sheet {} of {}: \"{}\"", sheet().grid.info.number,
                        documentData().sheets.size(), printable(sheet().grid.info.name));
        if (header != nullptr)
            line += fmt::format(" (grid A1:{})",
                                zqhost::cellAddress(header->lastColumn, header->lastRow));
        out_->write(line + " --\n");
    }

    // Both marks can apply, as in "2 title hidden", so a low row number may have a longer label
    // than a high one.
    std::string rowLabel(int32_t row) const {
        std::string label = std::to_string(row);
        if (row <= sheet().grid.titleRows) label += " title";
        if (sheet().grid.rowHidden(row)) label += " hidden";
        return label;
    }

    // Settles the columns and widths from the rows held so far and writes the column letters and
    // the rule. Nothing is widened afterwards: later texts are cut, and later cells further right
    // are only counted.
    void layout(const std::vector<HeldRow> &rows, bool complete) override {
        if (!headed_) heading(nullptr);
        const zqhost::Grid &s = sheet().grid;
        const int32_t lastAhead = rows.empty() ? 0 : rows.back().row;
        // Takes the last cell as the rightmost, so a row's cells must be in column order.
        for (const HeldRow &row : rows)
            if (!row.cells.empty()) columns_ = std::max(columns_, row.cells.back().column);
        columns_ = std::max(columns_, s.titleColumns);
        const int32_t lastRow = std::max(lastAhead, s.titleRows);
        // columns_ at 0 is the sign for row() and finishSheet() that there is no grid. It has to
        // be reset here, as title columns alone may have raised it while there is no row to show.
        if (lastRow == 0 || columns_ == 0) {
            columns_ = 0;
            return;
        }
        // Measures every row from 1, not just the held ones, because the gaps between them are
        // written with labels too. The 7 below is the length of " hidden": with a last row of 1500
        // and some row hidden, the labels get at least 4 + 7 = 11.
        labelWidth_ = 0;
        for (int32_t row = 1; row <= lastRow; ++row)
            labelWidth_ = std::max(labelWidth_, displayWidth(rowLabel(row)));
        // Later rows' numbers may be longer: leave room for the grid's last.
        if (!complete && s.header)
            labelWidth_ = std::max(labelWidth_, std::to_string(s.header->lastRow).size() +
                                                    (s.hiddenRows.empty() ? 0 : 7));

        std::vector<std::string> headers;
        // Place 0 stays unused so that widths_ is indexed by column number; headers starts at 0,
        // hence the column - 1 below.
        widths_.assign(static_cast<size_t>(columns_) + 1, 0);
        for (int32_t column = 1; column <= columns_; ++column) {
            std::string header = zqhost::columnName(column);
            if (column <= s.titleColumns) header += " title";
            if (s.columnHidden(column)) header += " hidden";
            widths_[column] = displayWidth(header);
            headers.push_back(header);
        }
        // Measures the text as oneLine() gives it, the same form writeRow() puts out.
        for (const HeldRow &row : rows)
            for (const HeldCell &cell : row.cells)
                if (cell.column <= columns_)
                    widths_[cell.column] =
                        std::max(widths_[cell.column], displayWidth(oneLine(row.cells.text(cell))));
        // Header and rule must stay in step: with a label width of 2 and a column 3 wide, "   | A
        // " and "---+-----" both take 9 characters before trimming.
        std::string line = std::string(labelWidth_ + 1, ' ');
        std::string rule = std::string(labelWidth_ + 1, '-');
        for (int32_t column = 1; column <= columns_; ++column) {
            widths_[column] = std::min(widths_[column], kWidestColumn);
            line += "| " +
                    pad(headers[column - 1], widths_[column], zqhost::HorizontalAlignment::Left) +
                    " ";
            rule += "+" + std::string(widths_[column] + 2, '-');
        }
        trimRight(&line);
        out_->write(line + "\n" + rule + "\n");
    }

    // A null cells writes a row without text. A hidden row gets its label and one bar only, even
    // when it has cells.
    void writeRow(int32_t row, const HeldRow *cells) {
        std::string line =
            pad(rowLabel(row), labelWidth_, zqhost::HorizontalAlignment::Right) + " |";
        if (!sheet().grid.rowHidden(row)) {
            // Drops the bar after the label, as each column brings its own.
            line.pop_back();
            // Walks cells and columns side by side, which works only with cells in ascending
            // column order. Cells beyond columns_ are never reached; row() counts them.
            const HeldCell *cell = cells != nullptr ? cells->cells.begin() : nullptr;
            const HeldCell *end = cells != nullptr ? cells->cells.end() : nullptr;
            for (int32_t column = 1; column <= columns_; ++column) {
                std::string text;
                zqhost::HorizontalAlignment alignment = zqhost::HorizontalAlignment::Left;
                if (cell != end && cell->column == column) {
                    text = fitWidth(oneLine(cells->cells.text(*cell)), widths_[column]);
                    alignment = cell->horizontal;
                    // Only General is decided by the look of the text. A number that was cut ends
                    // in an ellipsis, which looksNumeric() refuses, so it stays on the left.
                    if (alignment == zqhost::HorizontalAlignment::General && looksNumeric(text))
                        alignment = zqhost::HorizontalAlignment::Right;
                    ++cell;
                }
                line += "| " + pad(text, widths_[column], alignment) + " ";
            }
        }
        trimRight(&line);
        out_->write(line + "\n");
        written_ = row;
    }

    void row(const HeldRow &row) override {
        // A row without cells is not written yet: it appears as a gap once a later row has text,
        // so empty rows at the end are left out. With written_ at 3, row 6 first brings out rows 4
        // and 5.
        if (columns_ == 0 || row.cells.empty()) return;
        while (written_ + 1 < row.row) writeRow(written_ + 1, nullptr);
        writeRow(row.row, &row);
        if (row.cells.back().column > columns_) {
            for (const HeldCell &cell : row.cells)
                if (cell.column > columns_) ++beyond_;
        }
    }

    void firstRowsWritten() override { out_->flush(); }

    // Title rows after the last row with text are written here, since no later row() call fills
    // them in.
    void finishSheet() override {
        if (!headed_) heading(nullptr);
        const zqhost::Grid &s = sheet().grid;
        if (columns_ == 0) {
            out_->write("(no cells with text)\n");
        } else {
            while (written_ < s.titleRows) writeRow(written_ + 1, nullptr);
        }
        if (beyond_ > 0) {
            const std::string note = fmt::format(
                "{} {} with text beyond column {} (the last of the first {} rows) {} not shown",
                beyond_, beyond_ == 1 ? "cell" : "cells", zqhost::columnName(columns_),
                lookAheadRows(), beyond_ == 1 ? "is" : "are");
            out_->write("note: " + note + "\n");
            // The same note goes to the warnings, with the sheet's name, as it is read there
            // without the heading.
            warnings.push_back("sheet \"" + s.info.name + "\": " + note);
        }
        // Late cells count as an error, not a warning, and are told only there, not below the
        // grid.
        if (lateCells() > 0)
            errors.push_back("sheet \"" + s.info.name + "\": " + std::to_string(lateCells()) +
                             " cells come after a later row in the document (the first: " +
                             firstLateCell() + ") and are not shown in the grid, which is " +
                             "written row by row; -f jsonl has every cell");
        if (!s.hiddenRows.empty())
            out_->write("hidden rows: " + rangeList(s.hiddenRows, false) + "\n");
        if (!s.hiddenColumns.empty())
            out_->write("hidden columns: " + rangeList(s.hiddenColumns, true) + "\n");
        if (s.titleRows > 0)
            out_->write("title rows: " + rangeList({{1, s.titleRows}}, false) + "\n");
        if (s.titleColumns > 0)
            out_->write("title columns: " + rangeList({{1, s.titleColumns}}, true) + "\n");
        // extracted must have an entry for each object, at the same index; an empty one means
        // nothing was written.
        for (size_t i = 0; i < s.objects.size(); ++i)
            out_->write(objectLine(s.objects[i], i + 1, sheet().extracted[i]) + "\n");
        for (const zqhost::Error &error : s.errors)
            out_->write("error: " + printable(error.message) + "\n");
        // beginSheet() does not clear this flag, so without this line the next sheet would have no
        // heading.
        headed_ = false;
    }

  private:
    const WriterSettings settings_;
    Output *out_;
    bool apart_;
    int sheets_;
    bool headed_ = false;
    // Last grid row written in this sheet, 0 before the first.
    int32_t written_ = 0;
    int32_t columns_ = 0;
    size_t labelWidth_ = 0;
    std::vector<size_t> widths_;  // by column, from 1
    int64_t beyond_ = 0;
};

// --list: the sheets of each document (those --sheet names, when given).
class ListingWriter : public DocumentSink {
  public:
    // json_ is set only for JSON output, and then gets the document alone, never a record.
    ListingWriter(Output *out, bool json)
        : out_(out), json_(json ? makeJsonLinesWriter(out) : nullptr) {}
    void document(const DocumentData &document) override {
        DocumentData shown = document;
        // Works on a copy, so the caller's document keeps its full list. chosen holds indexes into
        // sheets: {1, 3} of 5 sheets keeps the second and fourth, and the text says "5 sheets, 2
        // chosen".
        if (document.chosen.size() != document.sheets.size()) {
            shown.sheets.clear();
            for (size_t index : document.chosen) shown.sheets.push_back(document.sheets[index]);
        }
        // The JSON writer is handed a document that did not open as well; the text form writes
        // nothing for it.
        if (json_) {
            json_->document(shown);
            return;
        }
        if (document.openError) return;
        const size_t count = document.sheets.size();
        std::string out = fmt::format("{}: {} {}", printable(document.name), count,
                                      count == 1 ? "sheet" : "sheets");
        if (shown.sheets.size() != count) out += fmt::format(", {} chosen", shown.sheets.size());
        out += "\n";
        for (const zqhost::SheetInfo &sheet : shown.sheets)
            out += fmt::format("  {:>3}  {}\n", sheet.number, printable(sheet.name));
        out_->write(out);
    }
    void record(const zqhost::RecordView &, const std::string &) override {}
    bool wantsMore() const override { return !out_->failed(); }

  private:
    Output *out_;
    std::unique_ptr<DocumentSink> json_;
};

}  // namespace

// The writer keeps the plain pointer, so out must outlive it.
std::unique_ptr<DocumentSink> makeTextWriter(const WriterSettings &settings, Output *out) {
    return std::make_unique<TextWriter>(settings, out);
}

std::unique_ptr<DocumentSink> makeListingWriter(Output *out, bool json) {
    return std::make_unique<ListingWriter>(out, json);
}

}  // namespace zqconvert
