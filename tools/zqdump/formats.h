// The output formats: a text grid, JSON lines, CSV and a self-contained HTML
// page, and the sheet listing of --list.
#ifndef ZQDUMP_FORMATS_H
#define ZQDUMP_FORMATS_H

#include <string>
#include <vector>

#include "reading.h"

namespace zqdump {

// The grid of every sheet read, with column letters and row numbers; hidden
// and title rows and columns marked.
std::string renderText(const DocumentData &document, const std::vector<SheetGrid> &grids);

// One sheet's display grid as RFC 4180 CSV (CR LF line ends).
std::string renderCsv(const SheetGrid &grid);

// One page for the document: each sheet a table.
std::string renderHtml(const DocumentData &document, const std::vector<SheetGrid> &grids);

// The sheets of a document, as text lines or as one JSON line.
std::string renderListing(const DocumentData &document, bool json);

// One JSON object per line: the document with its sheet list first, then
// every record and every error as it comes.
class JsonLinesWriter : public DocumentSink {
  public:
    void document(const DocumentData &document) override;
    void beginSheet(const zqhost::SheetInfo &info, const zqhost::SheetTitles &titles) override;
    void record(const zqhost::Record &record, const std::string &extracted) override;
    void error(const zqhost::Error &error) override;
    void endSheet() override;
    std::string &output() { return output_; }

  private:
    std::string output_;
    std::string document_;
    const zqhost::SheetInfo *sheet_ = nullptr;
    zqhost::SheetInfo current_;
    int objects_ = 0;
};

// Readable names of the cell flags' alignment and of border styles.
const char *horizontalName(zqhost::HorizontalAlignment alignment);
const char *verticalName(zqhost::VerticalAlignment alignment);
const char *borderStyleName(uint8_t style);

}  // namespace zqdump

#endif
