// The workbook format: every sheet of a document a worksheet of one .xlsx
// workbook, with the sheet's look (fonts, fills, borders, alignment, widths,
// heights, hidden and title rows and columns) and its numbers, dates and
// times written as numbers whose number format shows the reader's text.
#ifndef ZQCONVERT_XLSX_FORMAT_H
#define ZQCONVERT_XLSX_FORMAT_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "formats.h"
#include "reading.h"

namespace zqconvert {

// How a cell goes into the workbook: its stored value with the number
// format that shows its display text, or (for a value no workbook cell holds
// as the reader shows it) that text.
struct XlsxValue {
    enum class Kind { Text, Number, Boolean };
    Kind kind = Kind::Text;
    double number = 0;
    std::string numberFormat;  // for numbers and booleans
    std::string text;          // for a text, UTF-8
};
XlsxValue xlsxValueOf(const zqhost::Cell &cell);
// The text a workbook application shows for a stored number under the
// cell's number format: its first 15 significant digits, rounded at the
// shown place with a half away from zero; "?" for a negative value shown as
// zero, which applications do not agree on.
std::string workbookShows(const zqhost::StoredValue &stored);
// The number format of boolean cells: "TRUE";"TRUE";"FALSE".
extern const char *const kBooleanFormat;

// Sheet names made valid for a workbook: at most 31 characters, none of
// []:*?/\, not beginning or ending with an apostrophe, unique ignoring case.
class XlsxSheetNames {
  public:
    std::string take(const std::string &utf8Name, int sheetNumber);

  private:
    std::set<std::string> used_;  // folded to lower case
};

// The cells of each sheet that come after a cell of a later row. The
// worksheets are written a row at a time, so these are gathered in a first
// read of the document and written in their rows during the second.
struct XlsxLateCells {
    std::vector<std::map<int32_t, std::vector<zqhost::Cell>>> sheets;  // by sheet, by row
};

class XlsxLateCellFinder : public DocumentSink {
  public:
    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) override;
    void record(const zqhost::RecordView &view, const std::string &extracted) override;
    XlsxLateCells &late() { return late_; }

  private:
    XlsxLateCells late_;
    int32_t highestRow_ = 0;
};

// The first read of a document: the late cells of each of its sheets
// (opened: a document already open, read instead).
XlsxLateCells findLateCells(const zqhost::Reader &reader, const std::string &sourcePath,
                            const std::string *bytes, const ReadSettings &settings,
                            zqhost::Document *opened = nullptr);


// Both reads, into the file at path (for tests and the one-read check).
DocumentData writeWorkbook(const zqhost::Reader &reader, const std::string &sourcePath,
                           const std::string *bytes, const ReadSettings &settings,
                           const std::string &path, bool oneRead = false);

}  // namespace zqconvert

#endif
