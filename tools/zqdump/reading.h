// Reading one document through the host API. The records of each chosen
// sheet go to a sink as they are pulled (the JSON lines writer renders them
// at once, the grid collector builds one grid per sheet), so a long sheet is
// never held as a list of records.
#ifndef ZQDUMP_READING_H
#define ZQDUMP_READING_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Host/api.h"

namespace zqdump {

struct ReadSettings {
    bool listOnly = false;
    std::vector<std::string> sheets;  // names or numbers; empty: every sheet
    std::string extractDir;           // empty: objects are not written out
    std::string extractStem;          // the document's part of those file names
    zqhost::DocumentOptions options;
};

struct DocumentData {
    std::string name;  // as the user gave it
    std::optional<zqhost::Error> openError;
    bool complete = true;
    std::vector<zqhost::SheetInfo> sheets;
    std::vector<std::string> errors;    // sentences saying what went wrong
    std::vector<std::string> warnings;  // refused links and the like
};

class DocumentSink {
  public:
    virtual ~DocumentSink() = default;
    // After the open, before any sheet (also when the open failed).
    virtual void document(const DocumentData &) {}
    virtual void beginSheet(const zqhost::SheetInfo &, const zqhost::SheetTitles &) {}
    // extracted: the file the object's data was written to, else empty.
    virtual void record(const zqhost::Record &, const std::string &extracted) = 0;
    // Inside a sheet: an error of that sheet; outside: of the document.
    virtual void error(const zqhost::Error &) {}
    virtual void endSheet() {}
};

// sourcePath "-" with bytes reads those bytes (standard input).
DocumentData readDocument(const zqhost::Reader &reader, const std::string &sourcePath,
                          const std::string *bytes, const ReadSettings &settings,
                          DocumentSink *sink);

// The grid of one sheet as its records describe it, for the grid formats.
struct SheetGrid {
    zqhost::SheetInfo info;
    std::optional<zqhost::SheetHeader> header;
    std::optional<int32_t> option;
    std::map<int32_t, int32_t> rowHeights, columnWidths;  // twips, by number
    std::vector<std::pair<int32_t, int32_t>> hiddenRows, hiddenColumns;
    int32_t titleRows = 0, titleColumns = 0;                    // rows 1..titleRows are titles
    std::map<std::pair<int32_t, int32_t>, zqhost::Cell> cells;  // by (row, column)
    std::vector<zqhost::GraphicObject> objects;                 // without their bytes
    std::vector<std::string> extracted;                         // by object
    std::vector<zqhost::Error> errors;
    // The last row and column holding a cell with text (0 when none), and
    // holding any cell at all.
    int32_t textRows = 0, textColumns = 0;
    int32_t usedRows = 0, usedColumns = 0;

    bool rowHidden(int32_t row) const;
    bool columnHidden(int32_t column) const;
    const zqhost::Cell *cell(int32_t row, int32_t column) const;
};

class GridCollector : public DocumentSink {
  public:
    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) override;
    void record(const zqhost::Record &record, const std::string &extracted) override;
    void error(const zqhost::Error &error) override;
    void endSheet() override;
    std::vector<SheetGrid> &grids() { return grids_; }

  private:
    std::vector<SheetGrid> grids_;
    zqhost::SheetTitles titles_;
    bool inSheet_ = false;
};

// "3", "3-7", "C-E"; ranges joined by ", ".
std::string rangeList(const std::vector<std::pair<int32_t, int32_t>> &ranges, bool columns);

}  // namespace zqdump

#endif
