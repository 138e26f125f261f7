// Opening a document, choosing its sheets, pulling their records into a sink,
// writing embedded objects out, and the grid that the grid formats share.
#include "reading.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "text_utils.h"

namespace zqdump {

using zqhost::Cell;
using zqhost::Error;
using zqhost::GraphicObject;
using zqhost::LinkRequest;
using zqhost::Record;
using zqhost::RecordKind;

namespace {

// Joins the sheets as number and quoted name, such as 1 "Jan", 2 "Feb", so that the message about
// an unknown sheet shows both forms a user may ask for. No sheets give an empty string.
std::string sheetList(const std::vector<zqhost::SheetInfo> &sheets) {
    std::string out;
    for (const zqhost::SheetInfo &sheet : sheets) {
        if (!out.empty()) out += ", ";
        out += std::to_string(sheet.number) + " \"" + sheet.name + "\"";
    }
    return out;
}

// Called only for a link whose outcome is not Opened; every such outcome other than Refused is
// worded as a file that cannot be read.
std::string linkWarning(const zqhost::SheetInfo &sheet, const LinkRequest &link) {
    const std::string where =
        "sheet \"" + sheet.name + "\": linked object path \"" + link.path + "\" ";
    if (link.outcome == LinkRequest::Outcome::Refused) return where + "refused: " + link.reason;
    return where + "cannot be read: " + link.reason;
}

// Writes the object's bytes; returns the file name, or empty with error set.
std::string writeObject(const ReadSettings &settings, const zqhost::SheetInfo &sheet, int number,
                        const std::string &bytes, std::string *error) {
    // With stem "book", sheet 2 whose name part comes out as "Sales", and object 3, the name is
    // "book-2-Sales-object3.gfx". The sheet number keeps files apart when two sheet names reduce
    // to the same part.
    const std::string name = settings.extractStem + "-" + std::to_string(sheet.number) + "-" +
                             fileNamePart(sheet.name, "sheet") + "-object" +
                             std::to_string(number) + ".gfx";
    const std::string path = settings.extractDir + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check because the stream buffers: a full disk may show only when the last
    // bytes are flushed. A failed open also leaves the stream in a failed state, so the one test
    // below covers opening, writing and closing.
    out.close();
    if (!out) {
        *error = "cannot write the object file " + path + ": " + std::strerror(errno);
        return "";
    }
    return path;
}

}  // namespace

// Drives the sink in a fixed order: document once, then for each chosen sheet beginSheet, its
// records and errors, and endSheet. Problems also collect in the returned data, so a caller whose
// sink ignores errors still gets them. A failed open is the one case that ends the reading early
// with an error; a missing or unreadable sheet is reported and the others are still read.
DocumentData readDocument(const zqhost::Reader &reader, const std::string &sourcePath,
                          const std::string *bytes, const ReadSettings &settings,
                          DocumentSink *sink) {
    DocumentData data;
    data.name = sourcePath;
    // The result owns the document that the reference below points into, so it has to stay alive
    // until the last sheet is read.
    auto opened = bytes != nullptr ? reader.openBytes(*bytes, sourcePath, settings.options)
                                   : reader.open(sourcePath, settings.options);
    if (!opened) {
        data.openError = opened.error();
        data.errors.push_back(opened.error().message);
        sink->document(data);
        return data;
    }
    zqhost::Document &document = *opened.value();
    data.sheets = document.sheets();
    // An incomplete document is still read, with the sheets it does have. The message is added
    // before the sink gets the data, so the sink sees it in document; errors found later are only
    // in the returned data and in the sink's error calls.
    data.complete = document.complete();
    if (!data.complete)
        data.errors.push_back("the document is damaged or cut short: only " +
                              std::to_string(data.sheets.size()) +
                              (data.sheets.size() == 1 ? " sheet" : " sheets") + " could be read");
    sink->document(data);
    if (settings.listOnly) return data;

    std::vector<size_t> chosen;
    // Only an empty request means every sheet. If names were given and none of them exists, chosen
    // stays empty and no sheet is read.
    if (settings.sheets.empty()) {
        for (size_t i = 0; i < data.sheets.size(); ++i) chosen.push_back(i);
    }
    for (const std::string &wanted : settings.sheets) {
        const std::optional<size_t> index = document.findSheet(wanted);
        if (!index) {
            const Error missing{zqhost::ErrorKind::NoSuchSheet,
                                "there is no sheet named or numbered \"" + wanted +
                                    "\" (its sheets: " + sheetList(data.sheets) + ")"};
            // No sheet has begun at this point, so the sink takes this as an error of the
            // document.
            sink->error(missing);
            data.errors.push_back(missing.message);
        } else if (std::find(chosen.begin(), chosen.end(), *index) == chosen.end()) {
            // Sheets are read in the order asked for, not in document order. The check is on the
            // index, so a sheet asked for both by number and by name is read once, at its first
            // mention.
            chosen.push_back(*index);
        }
    }

    for (size_t index : chosen) {
        const zqhost::SheetInfo &info = data.sheets[index];
        auto sheetResult = document.openSheet(index);
        if (!sheetResult) {
            // A sheet that cannot be opened still gets its begin and end, so the error lands
            // inside that sheet and a collector has a grid to hold it, one with no header and no
            // cells.
            sink->beginSheet(info, zqhost::SheetTitles{});
            sink->error(sheetResult.error());
            sink->endSheet();
            data.errors.push_back(sheetResult.error().message);
            continue;
        }
        zqhost::Sheet &sheet = *sheetResult.value();
        sink->beginSheet(info, sheet.titles());
        int objects = 0;
        for (;;) {
            zqhost::Pull pull = sheet.next();
            if (pull.atEnd()) break;
            // An error does not end the sheet: the pulling goes on until the reader says it is at
            // the end, so records after a damaged one still reach the sink.
            if (pull.isError()) {
                sink->error(pull.error());
                data.errors.push_back(pull.error().message);
                continue;
            }
            // The record belongs to this pull and lasts for one turn of the loop; a sink that
            // wants to keep something has to copy it.
            const Record &record = pull.record();
            std::string extracted;
            if (record.kind() == RecordKind::Object) {
                const GraphicObject &object = record.object();
                // Counts every object, also those without data or not written out, so the number
                // in a file name is the object's place in the sheet. It matches the number the
                // text grid prints: the third object is "object 3" there and "-object3.gfx" here.
                ++objects;
                if (object.link && object.link->outcome != LinkRequest::Outcome::Opened)
                    data.warnings.push_back(linkWarning(info, *object.link));
                if (!settings.extractDir.empty() && object.data == GraphicObject::Data::Embedded &&
                    object.bytes) {
                    std::string error;
                    extracted = writeObject(settings, info, objects, *object.bytes, &error);
                    if (!error.empty()) data.errors.push_back(error);
                    if (!object.bytesComplete)
                        data.warnings.push_back(
                            "sheet \"" + info.name + "\": object " + std::to_string(objects) +
                            ": its data ends early; the file holds what there is");
                }
            }
            sink->record(record, extracted);
        }
        sink->endSheet();
    }
    return data;
}

// ---- The grid ----------------------------------------------------------------

namespace {

// Both ends belong to the range: with the range 3 to 5, the numbers 3 and 5 are inside and 6 is
// not. The ranges need no order and may overlap.
bool inRanges(const std::vector<std::pair<int32_t, int32_t>> &ranges, int32_t n) {
    for (const auto &range : ranges)
        if (n >= range.first && n <= range.second) return true;
    return false;
}

}  // namespace

bool SheetGrid::rowHidden(int32_t row) const { return inRanges(hiddenRows, row); }
bool SheetGrid::columnHidden(int32_t column) const { return inRanges(hiddenColumns, column); }

// Returns null where no record gave a cell. A format-only cell is found too, so callers must test
// its text before using it.
const Cell *SheetGrid::cell(int32_t row, int32_t column) const {
    auto it = cells.find({row, column});
    return it == cells.end() ? nullptr : &it->second;
}

// Starts the grid that the following calls fill through grids_.back(), so it has to come before
// any record. The titles are kept until endSheet, because counting them needs the last row and
// column from the header record.
void GridCollector::beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) {
    grids_.emplace_back();
    grids_.back().info = info;
    titles_ = titles;
    inSheet_ = true;
}

void GridCollector::record(const Record &record, const std::string &extracted) {
    SheetGrid &grid = grids_.back();
    switch (record.kind()) {
        case RecordKind::Header:
            grid.header = record.header();
            break;
        case RecordKind::Option:
            grid.option = record.option().optionValue;
            break;
        case RecordKind::Rows:
        case RecordKind::Columns: {
            const zqhost::Extent &extent = record.extent();
            const bool rows = record.kind() == RecordKind::Rows;
            // Hidden extents are kept as ranges and put no entry in the size maps, so a missing
            // size does not by itself mean that the row or column is shown.
            if (extent.hidden())
                (rows ? grid.hiddenRows : grid.hiddenColumns)
                    .emplace_back(extent.first, extent.last);
            else
                (rows ? grid.rowHeights : grid.columnWidths)[extent.first] = extent.extent;
            break;
        }
        case RecordKind::Object: {
            GraphicObject object = record.object();
            // The record is const, so the bytes are dropped from a copy. The file, if one was
            // wanted, was written before the record came here.
            object.bytes.reset();
            grid.objects.push_back(std::move(object));
            // Pushed for every object, even when empty, to keep the two lists the same length:
            // renderSheet looks up both with one index.
            grid.extracted.push_back(extracted);
            break;
        }
        case RecordKind::Cell: {
            const Cell &cell = record.cell();
            auto placed = grid.cells.emplace(std::make_pair(cell.row, cell.column), cell);
            if (!placed.second) {
                // A format-only cell at the place of a cell line's (whose number
                // was remapped onto it) adds only what that cell lacks.
                Cell &there = placed.first->second;
                // A cell with content replaces whatever was there as a whole. A format-only one
                // must not, or it would wipe the text: "Total" without shading followed by a
                // shaded format-only cell stays "Total" and gains the shading. Borders are taken
                // as a set of four, and only if the cell had none.
                if (!cell.formatOnly()) {
                    there = cell;
                } else {
                    if (!there.shading && cell.shading) there.shading = cell.shading;
                    if (!there.hasBorders && cell.hasBorders) {
                        there.hasBorders = true;
                        there.left = cell.left;
                        there.top = cell.top;
                        there.right = cell.right;
                        there.bottom = cell.bottom;
                    }
                }
            }
            // Format-only cells widen the used area but not the text area. With text in row 3,
            // column 2 and a format-only cell in row 9, column 4, the used size is 9 by 4 and the
            // text size 3 by 2.
            grid.usedRows = std::max(grid.usedRows, cell.row);
            grid.usedColumns = std::max(grid.usedColumns, cell.column);
            if (cell.text) {
                grid.textRows = std::max(grid.textRows, cell.row);
                grid.textColumns = std::max(grid.textColumns, cell.column);
            }
            break;
        }
    }
}

// Errors outside a sheet are dropped here, since no grid is theirs; readDocument has them in its
// returned data.
void GridCollector::error(const Error &error) {
    if (inSheet_) grids_.back().errors.push_back(error);
}

void GridCollector::endSheet() {
    inSheet_ = false;
    SheetGrid &grid = grids_.back();
    // Without a header there is no last row or column to count against, and both title counts stay
    // 0.
    if (grid.header) {
        grid.titleRows = titles_.rowCount(grid.header->lastRow);
        grid.titleColumns = titles_.columnCount(grid.header->lastColumn);
    }
}

// Keeps the ranges in the order given and does not merge neighbours: 3 to 3 followed by 4 to 4
// gives "3, 4", not "3-4".
std::string rangeList(const std::vector<std::pair<int32_t, int32_t>> &ranges, bool columns) {
    std::string out;
    for (const auto &range : ranges) {
        if (!out.empty()) out += ", ";
        const auto name = [&](int32_t n) {
            return columns ? zqhost::columnName(n) : std::to_string(n);
        };
        out += name(range.first);
        if (range.second != range.first) out += "-" + name(range.second);
    }
    return out;
}

}  // namespace zqdump
