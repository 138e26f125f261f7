// The output formats: a text grid, JSON lines, CSV and a self-contained HTML
// page, and the sheet listing of --list. Each is a writer fed records as
// they are pulled (DocumentSink); makeWriter is the one place that maps a
// format to its writer.
#ifndef ZQDUMP_FORMATS_H
#define ZQDUMP_FORMATS_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "output.h"
#include "reading.h"

namespace zqdump {

enum class Format { Text, Jsonl, Csv, Html, Xlsx };

// Where a document's output goes: one output, or (CSV with an output
// folder) one file per sheet, named stem-number-name.csv.
struct Destination {
    Output *main = nullptr;
    std::string folder;
    std::string stem;
    const std::vector<FileIdentity> *inputs = nullptr;  // never written over
    std::unique_ptr<Output> sheetFile(const zqhost::SheetInfo &sheet, const char *extension) const;
};

// What bounds the writers that hold rows; a batch's settings carry them too.
struct WriterLimits {
    // The grid formats' look-ahead: column count and widths come from the
    // first rows with text.
    int32_t lookAheadRows = 1000;
    int32_t htmlMaxRows = 10000;  // 0: every row
    // Rows held above a title row further down; beyond it they wait in a
    // temporary file.
    int64_t mostHeldBytes = int64_t{32} << 20;
};

struct WriterSettings : WriterLimits {
    Format format = Format::Text;
    bool listOnly = false;
};

std::unique_ptr<DocumentSink> makeWriter(const WriterSettings &settings,
                                         const Destination &destination);

// The writers, for the factory (and tests).
std::unique_ptr<DocumentSink> makeTextWriter(const WriterSettings &settings, Output *out);
std::unique_ptr<DocumentSink> makeListingWriter(Output *out, bool json);
std::unique_ptr<DocumentSink> makeJsonLinesWriter(Output *out);
std::unique_ptr<DocumentSink> makeCsvWriter(const WriterSettings &settings,
                                            const Destination &destination);
std::unique_ptr<DocumentSink> makeHtmlWriter(const WriterSettings &settings, Output *out);

// Readable names of the cell flags' alignment and of border styles.
const char *horizontalName(zqhost::HorizontalAlignment alignment);
const char *verticalName(zqhost::VerticalAlignment alignment);
const char *borderStyleName(uint8_t style);

// The extension of a format's files (".txt", ".jsonl", ".csv", ".html", ".xlsx").
const char *extensionOf(Format format);
// The formats by the names -f takes, the default first.
const std::vector<std::pair<std::string, Format>> &formatNames();

}  // namespace zqdump

#endif
