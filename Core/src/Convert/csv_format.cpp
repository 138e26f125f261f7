// CSV (RFC 4180, CR LF line ends): one sheet's display grid, a line per row
// from row 1 to the last row with text, as many fields on every line as the
// look-ahead rows have columns. Rows are written as they come; a later row
// with text beyond those columns gets a longer line, and a warning says so.
#include <charconv>
#include <algorithm>
#include <cstring>

#include "formats.h"
#include "grid_stream.h"
#include "text_utils.h"

namespace zqconvert {

namespace {

bool needsQuotes(std::string_view text) {
    // Of the bytes below 45 only 10, 13, 34 and 44 matter: eight bytes at a
    // time are passed over while none is below 45, the others looked at.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const auto special = [](unsigned char c) {
        return c < 45 && (c == ',' || c == '"' || c == '\r' || c == '\n');
    };
    size_t i = 0;
    for (uint64_t w; i + 8 <= text.size(); i += 8) {
        std::memcpy(&w, text.data() + i, 8);
        if (((w - 45 * kOnes) & ~w & kHigh) == 0) continue;
        for (size_t k = i; k < i + 8; ++k)
            if (special(static_cast<unsigned char>(text[k]))) return true;
    }
    for (; i < text.size(); ++i)
        if (special(static_cast<unsigned char>(text[i]))) return true;
    return false;
}

// count commas.
void commas(Output &out, int64_t count) {
    constexpr int64_t kPiece = 4096;
    while (count > 0) {
        const size_t n = static_cast<size_t>(count < kPiece ? count : kPiece);
        std::memset(out.room(n), ',', n);
        out.wrote(n);
        count -= static_cast<int64_t>(n);
    }
}

// A field at to, quoted when it must be (to has room for twice its bytes
// and the quotes); where it ends.
char *putField(char *to, std::string_view text) {
    if (!needsQuotes(text)) {
        if (!text.empty()) std::memcpy(to, text.data(), text.size());
        return to + text.size();
    }
    *to++ = '"';
    for (char c : text) {
        *to++ = c;
        if (c == '"') *to++ = '"';
    }
    *to++ = '"';
    return to;
}

void writeField(Output &out, std::string_view text) {
    if (!needsQuotes(text)) {
        out.write(text);
        return;
    }
    out.put('"');
    size_t from = 0;
    for (size_t quote; (quote = text.find('"', from)) != std::string_view::npos; from = quote + 1) {
        out.write(text.substr(from, quote + 1 - from));
        out.put('"');
    }
    out.write(text.substr(from));
    out.put('"');
}

class CsvWriter : public GridStreamSink {
  public:
    CsvWriter(const WriterSettings &settings, const Destination &destination)
        : GridStreamSink(settings.lookAheadRows, settings.mostHeldBytes),
          settings_(settings),
          destination_(destination),
          typed_(settings.csvValues == CsvValues::Typed) {}

    // Into a folder every sheet is a file of its own.
    bool splitsSheets() const override { return !destination_.folder.empty(); }
    std::unique_ptr<DocumentSink> sheetWriter(Output *, size_t) override {
        return std::make_unique<CsvWriter>(settings_, destination_);
    }

    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) override {
        GridStreamSink::beginSheet(info, titles);
        if (!destination_.folder.empty()) {
            // A file for every sheet, 0 bytes for one without text.
            // Its place among the sheets read keeps the files in their order.
            const std::vector<size_t> &chosen = documentData().chosen;
            const size_t place = static_cast<size_t>(
                std::find(chosen.begin(), chosen.end(), static_cast<size_t>(info.number - 1)) -
                chosen.begin());
            file_ = destination_.sheetFile(info, ".csv", place);
            file_->ensureOpen();
            out_ = file_;
        } else {
            out_ = destination_.main;
        }
        columns_ = 0;
        written_ = 0;
        wider_ = 0;
    }
    bool wantsMore() const override { return out_ == nullptr || !out_->failed(); }

  protected:
    // --values typed: numbers in their shortest form that reads back as the
    // same double, dates and times in ISO 8601, booleans TRUE and FALSE.
    std::string_view fieldOf(const zqhost::CellView &cell, std::string *scratch) override {
        if (!typed_) return *cell.text;
        const zqhost::Value value = cell.value();
        switch (value.kind()) {
            case zqhost::ValueKind::Number: {
                *scratch = shortestNumber(value.number());
                return *scratch;
            }
            case zqhost::ValueKind::Date:
            case zqhost::ValueKind::Time:
            case zqhost::ValueKind::DateTime:
                *scratch = value.iso();
                return *scratch;
            case zqhost::ValueKind::Boolean:
                *scratch = value.boolean() ? "TRUE" : "FALSE";
                return *scratch;
            case zqhost::ValueKind::Empty:
            case zqhost::ValueKind::Text:
                break;
        }
        return *cell.text;
    }

    void layout(const std::vector<HeldRow> &rows, bool) override {
        for (const HeldRow &row : rows)
            if (!row.cells.empty()) columns_ = std::max(columns_, row.cells.back().column);
    }

    void row(const HeldRow &row) override {
        if (row.cells.empty()) return;
        for (; written_ + 1 < row.row; ++written_) {
            commas(*out_, int64_t{columns_} - 1);
            out_->write("\r\n");
        }
        if (lineInPlace(row)) return;
        int32_t column = 1;
        for (const HeldCell &cell : row.cells) {
            if (cell.column > column) commas(*out_, int64_t{cell.column} - column);
            column = std::max(column, cell.column);
            writeField(*out_, row.cells.text(cell));
        }
        if (column > columns_ && wider_++ == 0) firstWider_ = row.row;
        if (column < columns_) commas(*out_, int64_t{columns_} - column);
        out_->write("\r\n");
        written_ = row.row;
    }

    // The row's line put in the output's buffer at once, when its most bytes
    // (every text quoted and doubled, every comma) fit in a piece of it.
    bool lineInPlace(const HeldRow &row) {
        constexpr int64_t kMost = 16 * 1024;
        const int32_t last = row.cells.back().column;
        int64_t most = int64_t{std::max(last, columns_)} + 2;
        for (const HeldCell &cell : row.cells) most += 2 * int64_t{cell.length} + 2;
        if (most > kMost || row.cells.begin()->column < 1) return false;
        char *const start = out_->room(static_cast<size_t>(most));
        char *to = start;
        int32_t column = 1;
        for (const HeldCell &cell : row.cells) {
            for (; column < cell.column; ++column) *to++ = ',';
            to = putField(to, row.cells.text(cell));
        }
        if (column > columns_ && wider_++ == 0) firstWider_ = row.row;
        for (; column < columns_; ++column) *to++ = ',';
        *to++ = '\r';
        *to++ = '\n';
        out_->wrote(static_cast<size_t>(to - start));
        written_ = row.row;
        return true;
    }

    void firstRowsWritten() override { out_->flush(); }

    void finishSheet() override {
        const std::string &name = sheet().grid.info.name;
        if (lateCells() > 0)
            errors.push_back("sheet \"" + name + "\": " + std::to_string(lateCells()) +
                             (lateCells() == 1 ? " cell comes" : " cells come") +
                             " after a later row in the document (the first: " + firstLateCell() +
                             ") and " + (lateCells() == 1 ? "is" : "are") +
                             " left out of the CSV, which is written row by row; -f jsonl has "
                             "every cell");
        if (wider_ > 0)
            warnings.push_back("sheet \"" + name + "\": " + std::to_string(wider_) +
                               (wider_ == 1 ? " row" : " rows") + " (the first: row " +
                               std::to_string(firstWider_) + (wider_ == 1 ? ") has" : ") have") +
                               " text beyond the " + std::to_string(columns_) +
                               " columns of the first rows and get longer CSV lines");
        if (file_ != nullptr) {
            if (!file_->close()) errors.push_back(file_->failure());
            file_ = nullptr;
        }
        out_ = nullptr;
    }

  private:
    const WriterSettings settings_;
    const Destination &destination_;
    bool typed_;
    Output *file_ = nullptr;  // among the document's files
    Output *out_ = nullptr;
    int32_t columns_ = 0;
    int32_t written_ = 0;  // the last row written
    int64_t wider_ = 0;
    int32_t firstWider_ = 0;
};

}  // namespace

std::unique_ptr<DocumentSink> makeCsvWriter(const WriterSettings &settings,
                                            const Destination &destination) {
    return std::make_unique<CsvWriter>(settings, destination);
}

}  // namespace zqconvert
