// Where each plane's cell lines end: the document scan notes it, and a
// sheet's cell reader passes over the lines behind them that cannot be cell
// lines (with one seek), or stops where no cell line follows at all, so that
// many sheets of one plane over a long tail of other lines do not each read
// the tail. The records must be the same as when every line is read: each
// case reads every sheet both ways and compares them byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Readers/zqread/internal.h"
#include "support/harness.h"

namespace {

const std::string kHead = "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n";

std::string view(const std::string &name, const std::string &plane) {
    return "View Start, Name:  " + name + ": ~" + plane +
           "\nView Rows Visible: :1:8\nView Columns Visible: :A:D\nView End,\n";
}

std::string repeated(const std::string &line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

// Every record of every sheet, each chunk with its text's bytes in place of
// the host block's address, and the stream reads the whole reading took.
struct Reading {
    std::vector<std::string> records;
    int64_t reads = 0;
};

Reading readAll(const std::string &text, bool endsKnown) {
    zqtest::Doc doc(text);
    Reading reading;
    if (doc.open() != 1) return reading;
    if (!endsKnown) doc.document->sheetStarts.endsKnown = false;
    const int64_t readsBefore = doc.stream.faults().reads;
    for (int i = 0; i < doc.info.sheetCount; ++i) {
        zqhost::SheetCallback callback;
        int32_t end = 0;
        for (const zqtest::Pulled &p : doc.readSheet(i, callback, 0, 100000, &end)) {
            ReaderChunk chunk = p.chunk;
            if (chunk.kind == CHUNK_CELL) chunk.body.cell.text = nullptr;
            std::string record(reinterpret_cast<const char *>(&chunk), sizeof(chunk));
            reading.records.push_back(record + "|" + p.text);
        }
        reading.records.push_back("end " + std::to_string(end));
    }
    reading.reads = doc.stream.faults().reads - readsBefore;
    return reading;
}

struct Case {
    const char *name;
    std::string text;
    bool fewerReads;  // the tail is passed over
};

TEST(CellLineEnds, RecordsAsWhenEveryLineIsRead) {
    const std::string tail = repeated("no cell line here\n", 200);
    const std::string twoPlanes =
        view("A1", "A") + view("A2", "A") + view("B1", "B") + "Bottom right corner : D9\n";
    const std::vector<Case> cases = {
        {"sheets of the last plane over a tail",
         kHead + repeated(view("S", "A"), 5) +
             "Bottom right corner : D9\nHeaders and Footers End\n(F2) A1 1\n(F2) B2 2\n" + tail,
         true},
        {"a tail before the next plane's cells, an empty cell of it first",
         kHead + twoPlanes + "Headers and Footers End\n(F2) A1 1\n" + tail +
             "(F2) B!A1\n(F2) B!B2 5\n",
         true},
        {"the line that ends the sheet registers its shading",
         kHead + twoPlanes + "Headers and Footers End\n(F2) A1 1\n" + tail +
             "(F2||SH2) B!A1 5\n(F2||SH3) B!A2 6\n",
         true},
        {"a long line in the tail whose cut piece is a cell line",
         kHead + twoPlanes + "Headers and Footers End\n(F2) A1 1\n" + tail + std::string(200, 'x') +
             "(F2) C3 7\n" + tail,
         true},
        {"a long line of 450 bytes, the reader's quoted string takes it whole",
         kHead + twoPlanes + "Headers and Footers End\n(G) A1 \"starts\n" + std::string(430, 'y') +
             "(F2) D4 8\"\n" + tail + "(F2) B!C1 2\n",
         true},
        // The string's 512-byte piece ends at byte 512 of the long line, so
        // the reader takes up the line there, where the code stands; the
        // scan, reading 200 bytes at a time, never sees a line start there.
        {"a string's closing quote in a long line, the reader goes on in its middle",
         kHead + twoPlanes + "Headers and Footers End\n(G) A1 \"starts\n" + std::string(400, 'y') +
             "\"" + std::string(111, 'z') + "(F2) C3 7\n" + tail,
         true},
        {"P lines, one with a ')' in front of its code",
         kHead + twoPlanes + "Headers and Footers End\n(F2) A1 1\n" + tail +
             "P (F2) A3 3\np )x (F2) B!A2\n" + tail + "(F2) A4 5\n" + tail,
         true},
        {"a hidden cell's string whose next line looks like a cell line",
         kHead + twoPlanes + "Headers and Footers End\n(') A9 \"hidden\n(F2) B3 4\n\"\n" + tail,
         true},
        {"lines beginning with I start a run but are no cell lines",
         kHead + twoPlanes + "Headers and Footers End\n(F2) A1 1\ni (F2) B!A1 2\n" + tail +
             "(F2) B!B1 3\n",
         true},
        {"CR LF lines and a last line without LF",
         kHead + repeated(view("S", "A"), 3) +
             "Bottom right corner : D9\nHeaders and Footers End\r\n(F2) A1 1\r\n" +
             repeated("other\r\n", 50) + "(F2) A2 2",
         true},
        {"no cell lines at all",
         kHead + repeated(view("S", "A"), 3) +
             "Bottom right corner : D9\nHeaders and Footers End\n" + tail,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reading everyLine = readAll(c.text, false);
        const Reading passedOver = readAll(c.text, true);
        ASSERT_FALSE(everyLine.records.empty());
        EXPECT_EQ(passedOver.records, everyLine.records);
        if (c.fewerReads) {
            EXPECT_LT(passedOver.reads, everyLine.reads);
        }
    }
}

}  // namespace
