// Plain text for indexing (-f plain): each sheet's name on a line of its
// own, then a line per row from row 1 to the last row with text, its cells
// separated by tabs in column order; nothing else. Line ends and tabs inside
// a cell become blanks, so that line n after a sheet's name is always its
// row n and field k its column k; control characters are shown as \xHH, as
// everywhere zqdump writes text.
#include "formats.h"
#include "grid_stream.h"
#include "text_utils.h"

namespace zqconvert {

namespace {

// A cell's text on one line: a CR LF, a lone CR or LF, or a tab, is one blank.
std::string flattened(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    }
    return printable(out);
}

class PlainWriter : public GridStreamSink {
  public:
    PlainWriter(const WriterSettings &settings, Output *out)
        : GridStreamSink(settings.lookAheadRows, settings.mostHeldBytes), out_(out) {}

    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) override {
        GridStreamSink::beginSheet(info, titles);
        out_->write(flattened(info.name));
        out_->put('\n');
        written_ = 0;
    }
    bool wantsMore() const override { return !out_->failed(); }

  protected:
    void layout(const std::vector<HeldRow> &, bool) override {}

    void row(const HeldRow &row) override {
        if (row.cells.empty()) return;
        for (; written_ + 1 < row.row; ++written_) out_->put('\n');
        int32_t column = 1;
        for (const HeldCell &cell : row.cells) {
            for (; column < cell.column; ++column) out_->put('\t');
            out_->write(flattened(row.cells.text(cell)));
        }
        out_->put('\n');
        written_ = row.row;
    }

    void firstRowsWritten() override { out_->flush(); }

    void finishSheet() override {
        if (lateCells() > 0)
            errors.push_back("sheet \"" + sheet().grid.info.name + "\": " +
                             std::to_string(lateCells()) +
                             (lateCells() == 1 ? " cell comes" : " cells come") +
                             " after a later row in the document (the first: " + firstLateCell() +
                             ") and " + (lateCells() == 1 ? "is" : "are") +
                             " left out of the plain text, which is written row by row; -f jsonl "
                             "has every cell");
    }

  private:
    Output *out_;
    int32_t written_ = 0;  // the last row written
};

}  // namespace

std::unique_ptr<DocumentSink> makePlainWriter(const WriterSettings &settings, Output *out) {
    return std::make_unique<PlainWriter>(settings, out);
}

}  // namespace zqconvert
