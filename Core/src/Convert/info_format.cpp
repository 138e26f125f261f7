// --info: what a document is, as text or as one JSON line: its first line
// (version, encoding), its size, and per sheet the grid, title and hidden
// rows and columns, objects by kind and the default font, from the scan and
// each sheet's records up to its first cell. Counting cells and collecting
// the typefaces and colours they use needs every cell, so only a reading of
// the whole sheet (readSheets) gives those.
#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "formats.h"
#include "text_utils.h"

namespace zqconvert {

namespace {

using Json = nlohmann::ordered_json;
using zqhost::GraphicObject;
using zqhost::Record;
using zqhost::RecordKind;

// One of these is made per beginSheet call, filled by record() and error(), and read once the
// document ends. Names and errors stay in the document's own bytes and are converted on output;
// typefaces are turned into UTF-8 before they go in.
struct SheetFacts {
    zqhost::SheetInfo info;
    zqhost::SheetTitles titles;
    // Empty until the sheet's Header record arrives. Both output forms then give a grid of 0 rows
    // and 0 columns and leave out the default font.
    std::optional<zqhost::SheetHeader> header;
    // Each pair is a first and a last number, both included, so a single hidden row 5 is (5, 5).
    std::vector<std::pair<int32_t, int32_t>> hiddenRows, hiddenColumns;
    std::map<std::string, int64_t> objects;  // by data kind name
    int64_t cells = 0, formatOnlyCells = 0;
    // Sets, so a typeface or colour used by many cells is listed once, and the order does not
    // depend on which cell came first.
    std::set<std::string> typefaces, colours;
    std::vector<std::string> errors;
};

// Keeps the numbers from 1 to last, in ascending order because the set is sorted. Marks {0, 1, 2,
// 40} with last 10 give {1, 2}; with last 0, as for a sheet without a header, nothing is left.
std::vector<int32_t> inGrid(const std::set<int32_t> &marks, int32_t last) {
    std::vector<int32_t> out;
    for (int32_t n : marks)
        if (n >= 1 && n <= last) out.push_back(n);
    return out;
}

// Adds up the rows or columns in inclusive ranges: (3, 5) and (9, 9) give 3 + 1 = 4. The ranges
// must not overlap for this to be a count of distinct rows.
int64_t covered(const std::vector<std::pair<int32_t, int32_t>> &ranges) {
    int64_t n = 0;
    // Widened to 64 bits before the subtraction, so neither the + 1 nor the sum is done in 32
    // bits.
    for (const auto &range : ranges) n += int64_t{range.second} - range.first + 1;
    return n;
}

Json rangesJson(const std::vector<std::pair<int32_t, int32_t>> &ranges) {
    // Starts as an array so that no ranges print as [] and not as null.
    Json out = Json::array();
    // The braces make a two-element array here, as the first element is a number: (3, 5) becomes
    // [3,5].
    for (const auto &range : ranges) out.push_back({range.first, range.second});
    return out;
}

std::string inQuotes(const std::string &text) { return "\"" + printable(text) + "\""; }

// Gathers facts while the document is read and writes them in one go at endDocument(). The sheets
// and warnings are not cleared in between, so one writer serves one document.
class InfoWriter : public DocumentSink {
  public:
    InfoWriter(Output *out, bool json, bool readSheets)
        : out_(out), json_(json), readSheets_(readSheets) {}

    void document(const DocumentData &data) override { data_ = data; }
    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) override {
        // The new entry becomes sheets_.back(), which record() and error() write to until the next
        // sheet begins.
        sheets_.push_back(SheetFacts{});
        sheets_.back().info = info;
        sheets_.back().titles = titles;
    }
    void record(const zqhost::RecordView &record, const std::string &) override {
        // Needs a beginSheet() before it: with no sheet begun, back() would have nothing to refer
        // to.
        SheetFacts &sheet = sheets_.back();
        switch (record.kind()) {
            case RecordKind::Header:
                sheet.header = record.header();
                if (!record.header().defaultFont.face.empty())
                    sheet.typefaces.insert(toUtf8(record.header().defaultFont.face));
                break;
            case RecordKind::Rows:
            case RecordKind::Columns:
                // Row and column records share one layout, so the kind just picks the list.
                // Extents that are not hidden leave no trace.
                if (record.extent().hidden())
                    (record.kind() == RecordKind::Rows ? sheet.hiddenRows : sheet.hiddenColumns)
                        .emplace_back(record.extent().first, record.extent().last);
                break;
            case RecordKind::Object: {
                const GraphicObject &object = record.object();
                // A linked object counts as linked whether or not its file could be read.
                ++sheet.objects[object.link ? "linked" : zqhost::objectDataName(object.data)];
                // A link that was not opened also gives a warning that names the sheet. It goes to
                // the document's list, not the sheet's errors, and so comes out at the end.
                if (object.link && object.link->outcome != zqhost::LinkRequest::Outcome::Opened)
                    warnings_.push_back(
                        "sheet " + inQuotes(sheet.info.name) + ": linked object path " +
                        inQuotes(object.link->path) + " " +
                        zqhost::linkOutcomeName(object.link->outcome) + ": " + object.link->reason);
                break;
            }
            case RecordKind::Cell: {
                const zqhost::CellView &cell = record.cell();
                // A cell with a format only has no text to show, so its typeface and text colour
                // are not collected; its background colour is, below, as for other cells.
                if (cell.formatOnly()) {
                    ++sheet.formatOnlyCells;
                } else {
                    ++sheet.cells;
                    sheet.typefaces.insert(toUtf8(std::string(cell.font.face)));
                    sheet.colours.insert(cell.textColour.hex());
                }
                sheet.colours.insert(cell.backColour.hex());
                break;
            }
            case RecordKind::Option:
                break;
        }
    }
    void error(const zqhost::Error &error) override {
        if (sheets_.empty())
            return;  // the document's own errors are in its data
        // An error belongs to the sheet begun last.
        sheets_.back().errors.push_back(error.message);
    }
    // The form is chosen here, and nothing is written to the output before this call.
    void endDocument() override { out_->write(json_ ? jsonLine() : text()); }
    bool wantsMore() const override { return !out_->failed(); }

  private:
    // Built from data_ each time, so it needs document() to have been called. Warnings about the
    // whole document come first, then the linked objects' in the order they were met.
    std::vector<std::string> documentWarnings() const {
        std::vector<std::string> out;
        // When the document could not be opened, the open error already says so, and this warning
        // would add nothing.
        if (!data_.openError && !data_.complete)
            out.push_back("the scan stopped early: the document is damaged or cut short, and "
                          "only the sheets before that point are known");
        if (data_.longLines > 0)
            out.push_back(fmt::format("{} {} longer than the reader's line limit: {} cut", data_.longLines,
                                      data_.longLines == 1 ? "line is" : "lines are",
                                      data_.longLines == 1 ? "it is" : "they are"));
        out.insert(out.end(), warnings_.begin(), warnings_.end());
        return out;
    }

    std::string jsonLine() const {
        // The ordered JSON type keeps keys as they are inserted, so the order of the assignments
        // below is the order in the output.
        Json line;
        line["type"] = "info";
        // Document text goes through toUtf8 because dump() throws on a string that is not valid
        // UTF-8.
        line["document"] = toUtf8(data_.name);
        // A negative size means it is not known, which is null here and "unknown" in the text.
        line["bytes"] = data_.size >= 0 ? Json(data_.size) : Json(nullptr);
        // The underscore is there because "signed" is a keyword; this is a local, not a member.
        const bool signed_ = !data_.signature.version.empty();
        line["format"] = zqhost::sniffVerdictName(data_.signature.verdict);
        line["version"] = signed_ ? Json(toUtf8(data_.signature.version)) : Json(nullptr);
        line["versionCode"] = data_.signature.versionCode >= 0 ? Json(data_.signature.versionCode)
                                                               : Json(nullptr);
        line["encoding"] = data_.signature ? Json(toUtf8(data_.signature.encoding)) : Json(nullptr);
        if (data_.openError)
            line["error"] = {{"kind", zqhost::errorKindName(data_.openError->kind)},
                             {"message", toUtf8(data_.openError->message)}};
        // A document that failed to open is never complete, whatever the scan's own flag holds.
        line["complete"] = !data_.openError && data_.complete;
        line["longLines"] = data_.longLines;
        // Counts the sheets the scan found, while the "sheets" array below holds those that were
        // begun in the reading; the two can differ if the reading ends early.
        line["sheetCount"] = data_.sheets.size();
        line["sheetsRead"] = readSheets_;
        Json sheets = Json::array();
        for (const SheetFacts &sheet : sheets_) {
            Json s;
            s["number"] = sheet.info.number;
            s["name"] = toUtf8(sheet.info.name);
            const int32_t rows = sheet.header ? sheet.header->lastRow : 0;
            const int32_t columns = sheet.header ? sheet.header->lastColumn : 0;
            s["rows"] = rows;
            s["columns"] = columns;
            s["titleRows"] = inGrid(sheet.titles.rows, rows);
            s["titleColumns"] = inGrid(sheet.titles.columns, columns);
            s["hiddenRows"] = rangesJson(sheet.hiddenRows);
            s["hiddenColumns"] = rangesJson(sheet.hiddenColumns);
            Json objects = Json::object();
            // The four keys are written for each sheet, with 0 where there are none, so a consumer
            // need not test for them. A kind name not in this list does not reach the JSON, so a
            // new one has to be added here too.
            for (const char *kind : {"embedded", "linked", "none", "unknown"}) {
                const auto found = sheet.objects.find(kind);
                objects[kind] = found == sheet.objects.end() ? 0 : found->second;
            }
            s["objects"] = objects;
            if (sheet.header)
                s["defaultFont"] = {{"face", toUtf8(sheet.header->defaultFont.face)},
                                    {"size", sheet.header->defaultFont.size}};
            // Without a full reading these keys are left out, so that a partial count is not taken
            // for a real one.
            if (readSheets_) {
                s["cells"] = sheet.cells;
                s["formatOnlyCells"] = sheet.formatOnlyCells;
                s["typefaces"] = sheet.typefaces;
                s["colours"] = sheet.colours;
            }
            Json sheetErrors = Json::array();
            for (const std::string &error : sheet.errors) sheetErrors.push_back(toUtf8(error));
            s["errors"] = std::move(sheetErrors);
            sheets.push_back(std::move(s));
        }
        line["sheets"] = std::move(sheets);
        Json said = Json::array();
        for (const std::string &warning : documentWarnings()) said.push_back(toUtf8(warning));
        line["warnings"] = std::move(said);
        // dump() without an indent escapes line breaks inside strings, which keeps the document on
        // a single line.
        return line.dump() + "\n";
    }

    std::string text() const {
        std::string out = printable(data_.name) + "\n";
        // Pads the name with its colon to 16 characters, so values line up in column 18 after the
        // two leading spaces.
        const auto item = [&out](const std::string &name, const std::string &value) {
            out += fmt::format("  {:<16}{}\n", name + ":", value);
        };
        item("size", data_.size >= 0 ? fmt::format("{} bytes", data_.size) : "unknown");
        if (data_.signature) {
            item("version", printable(data_.signature.version));
            item("encoding", data_.signature.encoding.empty()
                                 ? "(none named)"
                                 : printable(data_.signature.encoding));
        }
        if (data_.openError) {
            item("error", printable(data_.openError->message));
            // Nothing about sheets follows for a document that could not be opened, nor any
            // warnings.
            return out;
        }
        item("sheets", std::to_string(data_.sheets.size()) +
                           (data_.complete ? "" : " (the scan stopped early)"));
        for (const SheetFacts &sheet : sheets_) {
            out += fmt::format("  sheet {}: {}\n", sheet.info.number, printable(sheet.info.name));
            const auto sub = [&out](const std::string &name, const std::string &value) {
                out += fmt::format("    {:<18}{}\n", name + ":", value);
            };
            const int32_t rows = sheet.header ? sheet.header->lastRow : 0;
            const int32_t columns = sheet.header ? sheet.header->lastColumn : 0;
            sub("grid", fmt::format("{} rows, {} columns", rows, columns));
            // Folds neighbouring numbers into ranges: 1, 2, 3, 7 become (1, 3) and (7, 7). This
            // relies on ascending input, which inGrid gives.
            const auto titleList = [](const std::vector<int32_t> &numbers, bool asColumns) {
                std::vector<std::pair<int32_t, int32_t>> ranges;
                for (int32_t n : numbers) {
                    if (!ranges.empty() && ranges.back().second + 1 == n)
                        ranges.back().second = n;
                    else
                        ranges.emplace_back(n, n);
                }
                return ranges.empty() ? std::string("none") : rangeList(ranges, asColumns);
            };
            sub("title rows", titleList(inGrid(sheet.titles.rows, rows), false));
            sub("title columns", titleList(inGrid(sheet.titles.columns, columns), true));
            // The text names the first ranges only; the JSON line has them all.
            const auto hidden = [](const std::vector<std::pair<int32_t, int32_t>> &ranges,
                                   bool asColumns) {
                constexpr size_t kShown = 8;
                if (ranges.empty()) return std::string("none");
                // The smaller of the two sizes keeps the end iterator inside the list when there
                // are fewer than eight ranges.
                const std::vector<std::pair<int32_t, int32_t>> shown(
                    ranges.begin(), ranges.begin() + std::min(ranges.size(), kShown));
                // The leading count covers all the ranges, also those not named. With 10 ranges,
                // the first 8 are listed, followed by " and 2 ranges more".
                return fmt::format("{} ({}{})", covered(ranges), rangeList(shown, asColumns),
                                   ranges.size() > kShown
                                       ? fmt::format(" and {} ranges more", ranges.size() - kShown)
                                       : "");
            };
            sub("hidden rows", hidden(sheet.hiddenRows, false));
            sub("hidden columns", hidden(sheet.hiddenColumns, true));
            int64_t objects = 0;
            std::string kinds;
            // Lists the kinds that occur, in the map's alphabetical order: 3 embedded and 1 linked
            // give "4 (3 embedded, 1 linked)".
            for (const auto &kind : sheet.objects) {
                objects += kind.second;
                kinds += fmt::format("{}{} {}", kinds.empty() ? "" : ", ", kind.second, kind.first);
            }
            sub("objects", objects == 0 ? "none" : fmt::format("{} ({})", objects, kinds));
            if (sheet.header)
                sub("default font", fmt::format("{} {}", printable(sheet.header->defaultFont.face),
                                                sheet.header->defaultFont.size));
            if (readSheets_) {
                sub("cells", fmt::format("{}, and {} with a format only", sheet.cells,
                                         sheet.formatOnlyCells));
                std::string faces, colours;
                for (const std::string &face : sheet.typefaces)
                    faces += (faces.empty() ? "" : ", ") + printable(face);
                for (const std::string &colour : sheet.colours)
                    colours += (colours.empty() ? "" : ", ") + colour;
                sub("typefaces", faces.empty() ? "none" : faces);
                sub("colours", colours.empty() ? "none" : colours);
            }
            for (const std::string &error : sheet.errors) sub("error", printable(error));
        }
        // Tells the reader why the counts are absent; pointless when there is no sheet to count.
        if (!readSheets_ && !sheets_.empty())
            out += "  (cells, typefaces and colours are counted with --read-sheets)\n";
        for (const std::string &warning : documentWarnings())
            out += "  warning: " + printable(warning) + "\n";
        return out;
    }

    // Not owned: the output must outlive the writer.
    Output *out_;
    bool json_;
    bool readSheets_;
    DocumentData data_;
    std::vector<SheetFacts> sheets_;
    std::vector<std::string> warnings_;
};

}  // namespace

std::unique_ptr<DocumentSink> makeInfoWriter(Output *out, bool json, bool readSheets) {
    return std::make_unique<InfoWriter>(out, json, readSheets);
}

// Runs the same writer over a document that is already open and returns its output as a string.
std::string describeDocument(zqhost::Document &document, bool readSheets, bool json) {
    std::string text;
    // Declared after the string it writes to and before the writer that uses it, so each is
    // destroyed before what it points to.
    std::unique_ptr<Output> out = Output::toText(&text);
    InfoWriter writer(out.get(), json, readSheets);
    ReadSettings settings;
    settings.describe = true;
    // Has to agree with the flag given to the writer: if it stopped at the head while the writer
    // was told the sheets are read, the counts would be printed from a partial reading.
    settings.headOnly = !readSheets;
    readOpenDocument(document, settings, &writer);
    // The returned string is made before the output is destroyed, so bytes the output may still
    // hold must be passed on first.
    out->flush();
    return text;
}

}  // namespace zqconvert
