// The output formats: a text grid, JSON lines, CSV and a self-contained HTML
// page, and the sheet listing of --list. Each is a writer fed records as
// they are pulled (DocumentSink); makeWriter is the one place that maps a
// format to its writer.
#ifndef ZQCONVERT_FORMATS_H
#define ZQCONVERT_FORMATS_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reading.h"
#include "zqread/convert.h"

namespace zqconvert {

class DocumentFiles;

// Where a document's output goes: one output, or (CSV with an output
// folder) one file per sheet, named stem-number-name.csv, among the
// document's files.
struct Destination {
    Output *main = nullptr;
    std::string folder;
    std::string stem;
    DocumentFiles *files = nullptr;
    // place: the sheet's among those read (DocumentFiles::add).
    Output *sheetFile(const zqhost::SheetInfo &sheet, const char *extension,
                      size_t place = 0) const;
};

// A sheet's part of a file name: fileNamePart without '-', which stands
// between the parts, so that a name always tells which document (stem) and
// sheet (number) it is of, whatever the names: "a" with a sheet "1-x" gives
// a-1-1_x.csv, "a-1" with a sheet "x" a-1-1-x.csv.
std::string sheetFilePart(const std::string &sheetName);

struct WriterSettings : WriterLimits {
    Format format = Format::Text;
    CsvValues csvValues = CsvValues::Text;
    bool listOnly = false;
    bool info = false;        // --info: a description instead of the records
    bool readSheets = false;  // the description counts every sheet's cells
};

std::unique_ptr<DocumentSink> makeWriter(const WriterSettings &settings,
                                         const Destination &destination);

// The writers, for the factory (and tests).
std::unique_ptr<DocumentSink> makeTextWriter(const WriterSettings &settings, Output *out);
std::unique_ptr<DocumentSink> makeListingWriter(Output *out, bool json);
std::unique_ptr<DocumentSink> makeInfoWriter(Output *out, bool json, bool readSheets);
std::unique_ptr<DocumentSink> makeJsonLinesWriter(Output *out);
std::unique_ptr<DocumentSink> makeCsvWriter(const WriterSettings &settings,
                                            const Destination &destination);
std::unique_ptr<DocumentSink> makeHtmlWriter(const WriterSettings &settings, Output *out);
std::unique_ptr<DocumentSink> makePlainWriter(const WriterSettings &settings, Output *out);
// The workbook writer: writes a document's workbook as its records arrive,
// to a file of its own, and copies it to out at the end of the document.
// With the late cells of a first read (xlsx_format.h; taken apart as their
// rows are written), each row is written once no later cell can fall into
// it, so memory holds a row; without them every sheet is held until its
// end. Problems that cost part of a sheet are its warnings, a workbook that
// could not be made its errors.
struct XlsxLateCells;
std::unique_ptr<DocumentSink> makeXlsxWriter(Output *out, XlsxLateCells *late);

}  // namespace zqconvert

#endif
