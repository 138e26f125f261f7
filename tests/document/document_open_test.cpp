// Document open through the module's table: the signature, version and
// encoding checks, how each failure of the scan is reported, and the cached
// summary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "support/document_text.h"
#include "support/harness.h"

namespace {

using zqtest::documentOf;

const std::string kOneSheetBody = "View Start, Name:  One: Top A1\n";

struct SignatureCase {
    const char *name;
    std::string head;  // the bytes before the body
    bool accepted;
    int32_t versionCode;
};

TEST(DocumentOpen, SignatureVersionAndEncoding) {
    const std::vector<SignatureCase> cases = {
        {"exact", "*BEGIN SPREADSHEETS VERSION=4400000 ENCODING=ASCII\n", true, 4},
        {"lower case", "*begin spreadsheets version=4400000 encoding=ascii\n", true, 4},
        {"mixed case", "*Begin Spreadsheets Version=4400000 Encoding=ASCII\n", true, 4},
        {"441", "*BEGIN SPREADSHEETS VERSION=441.... ENCODING=ASCII\n", true, 4},
        {"430 whatever follows", "*BEGIN SPREADSHEETS VERSION=430ABCD ENCODING=ASCII\n", true, 3},
        {"420", "*BEGIN SPREADSHEETS VERSION=4200000 ENCODING=ASCII\n", true, 2},
        {"400", "*BEGIN SPREADSHEETS VERSION=4000000 ENCODING=ASCII\n", true, 0},
        {"410 is unknown", "*BEGIN SPREADSHEETS VERSION=4100000 ENCODING=ASCII\n", false, 0},
        {"short version field", "*BEGIN SPREADSHEETS VERSION=44 ENCODING=ASCII\n", false, 0},
        {"any tenth byte", "*BEGIN SPREADSHEETS VERSION=4400000 ENCODING:ASCII\n", true, 4},
        {"encoding misspelt", "*BEGIN SPREADSHEETS VERSION=4400000 ENCODINX=ASCII\n", false, 0},
        {"no blank before encoding", "*BEGIN SPREADSHEETS VERSION=4400000ENCODING=ASCII\n", false,
         0},
        {"signature misspelt", "*BEGIN SPREADSHEET VERSION=4400000 ENCODING=ASCII\n", false, 0},
        {"leading blank", " *BEGIN SPREADSHEETS VERSION=4400000 ENCODING=ASCII\n", false, 0},
        {"NUL inside the signature",
         std::string("*BEGIN SPREAD\0HEETS VERSION=4400000 ENCODING=\n", 46), false, 0},
        {"empty stream", "", false, 0},
    };
    for (const SignatureCase &c : cases) {
        SCOPED_TRACE(c.name);
        const bool withBody = !c.head.empty();
        zqtest::Doc doc(c.head + (withBody ? kOneSheetBody : std::string()));
        EXPECT_EQ(doc.open(), c.accepted ? 1 : 0);
        EXPECT_EQ(doc.info.sheetCount, c.accepted ? 1 : 0);
        EXPECT_EQ(doc.env.errorCode(), c.accepted ? 0 : ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS);
        if (c.accepted) {
            EXPECT_EQ(doc.document->versionCode, c.versionCode);
        }
        EXPECT_EQ(doc.stream.faults().begins, 1);
        EXPECT_EQ(doc.stream.faults().ends, 1);
    }
}

// A file that stops inside the 45 bytes of the signature line is refused; one
// that stops right behind them is a document without lines.
TEST(DocumentOpen, SignatureCutShort) {
    const std::string head = "*BEGIN SPREADSHEETS VERSION=4400000 ENCODING=";
    for (size_t length = 0; length <= head.size(); ++length) {
        SCOPED_TRACE(length);
        zqtest::Doc doc(head.substr(0, length));
        EXPECT_EQ(doc.open(), length == head.size() ? 1 : 0);
        EXPECT_EQ(doc.info.sheetCount, 0);
        EXPECT_EQ(doc.info.sheets, nullptr);
        EXPECT_EQ(doc.env.errorCode(), ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS);
    }
}

// A host stream that hands out the signature a few bytes per read is read the
// same as one that delivers it whole.
TEST(DocumentOpen, SignatureInShortReads) {
    zqtest::Doc doc(documentOf({"View Start, Name:  One: Top A1"}));
    doc.stream.host()->read = [](HostStream *stream, void *buffer, uint32_t count) -> int32_t {
        auto *self = zqhost::MemoryStream::from(stream);
        const std::string &bytes = self->bytes();
        const int64_t at = self->position();
        const uint32_t n = count < 3 ? count : 3;
        if (at + n > static_cast<int64_t>(bytes.size())) return 0;
        std::memcpy(buffer, bytes.data() + at, n);
        // Move the stream on by seeking, the only other way in.
        stream->seek(stream, static_cast<int32_t>(at + n), 0);
        return static_cast<int32_t>(n);
    };
    EXPECT_EQ(doc.open(), 1);
    ASSERT_EQ(doc.info.sheetCount, 1);
    EXPECT_STREQ(doc.info.sheets[0].name, "One");
}

TEST(DocumentOpen, WithoutStream) {
    zqtest::Doc doc("");
    DocumentContext *document = doc.table.createDocument(0, 0, nullptr, doc.env.host(), 0, 0);
    ASSERT_NE(document, nullptr);
    DocumentInfo info;
    std::memset(&info, 0, sizeof(info));
    // A count the host left in its record is not reported as sheets.
    info.sheetCount = 7;
    EXPECT_EQ(doc.table.openDocument(document, &info, 0), 0);
    EXPECT_EQ(info.sheetCount, 0);
    EXPECT_EQ(info.sheets, nullptr);
    EXPECT_EQ(doc.env.errorCode(), ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS);
    doc.table.destroyDocument(document);
}

TEST(DocumentOpen, BeginRefused) {
    for (bool endSlot : {true, false}) {
        SCOPED_TRACE(endSlot ? "with end" : "without end");
        zqtest::Doc doc(documentOf({"View Start, Name:  One: Top A1"}));
        doc.stream.host()->begin = [](HostStream *) -> int32_t { return 0; };
        if (!endSlot) doc.stream.clearEndSlot();
        EXPECT_EQ(doc.open(), 0);
        EXPECT_EQ(doc.info.sheetCount, 0);
        EXPECT_EQ(doc.stream.faults().reads, 0);
        EXPECT_EQ(doc.stream.faults().ends, endSlot ? 1 : 0);
        EXPECT_EQ(doc.env.errorCode(), ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS);
    }
}

struct FailureCase {
    const char *name;
    std::vector<std::string> lines;
    int32_t result;
    int32_t sheetCount;
    bool cached;  // a SheetEntry array exists and later opens answer from it
    bool errorCode;
};

// Every way a scan can end, as the host sees it.
TEST(DocumentOpen, ScanOutcomes) {
    const std::vector<std::string> twoSheets = {"View Start, Name:  One: Top A1",
                                                "View Start, Name:  Two: Top A1"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> lines = twoSheets;
        lines.insert(lines.end(), tail.begin(), tail.end());
        return lines;
    };
    const std::vector<FailureCase> cases = {
        {"complete", with({"Bottom right corner : B2"}), 1, 2, true, false},
        {"no view line",
         {"Bottom right corner : B2", "Symbols PageSet 0 0 0 0 0 12"},
         1,
         0,
         false,
         true},
        {"name for a sheet beyond the sheets", with({"SHEETS TABLE", "SHEET C ~Third~"}), 0, 0,
         true, true},
        {"sheet letters not folded", with({"SHEETS TABLE", "sheet b ~Two~"}), 0, 0, true, true},
        {"name line without letters", with({"SHEETS TABLE", "SHEET ~Two~"}), 0, 0, true, true},
        {"beyond the sheets without a name", with({"SHEETS TABLE", "SHEET C", "SHEET D ~x"}), 1, 2,
         true, false},
        {"end of stream inside the names", with({"SHEETS TABLE", "SHEET A ~First~"}), 1, 2, true,
         false},
        {"cell line of a sheet beyond the sheets",
         with({"Headers and Footers End", "(G|||) A1 1", "(G|||) C!A1 1"}), 0, 0, true, true},
        {"cell line with three sheet letters", with({"Headers and Footers End", "(G|||) ABC!A1 1"}),
         0, 0, true, true},
        {"end of stream inside the typeface table", with({"TYPEFACE TABLE", "Arial"}), 0, 2, true,
         false},
        {"typeface table before the sheets",
         {"TYPEFACE TABLE", "Arial", "View Start, Name:  Late: Top A1"},
         0,
         0,
         false,
         true},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        zqtest::Doc doc(documentOf(c.lines));
        EXPECT_EQ(doc.open(), c.result);
        EXPECT_EQ(doc.info.sheetCount, c.sheetCount);
        EXPECT_EQ(doc.info.sheets != nullptr, c.cached);
        EXPECT_EQ(doc.env.errorCode(), c.errorCode ? ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS : 0);

        // A second open answers from the cache without a read, or scans anew.
        SheetEntry *first = doc.info.sheets;
        const int64_t begins = doc.stream.faults().begins;
        const int64_t reads = doc.stream.faults().reads;
        const int32_t again = doc.open();
        if (c.cached) {
            EXPECT_EQ(again, 1);
            EXPECT_EQ(doc.info.sheets, first);
            EXPECT_EQ(doc.info.sheetCount, c.sheetCount);
            EXPECT_EQ(doc.stream.faults().begins, begins);
            EXPECT_EQ(doc.stream.faults().reads, reads);
        } else {
            EXPECT_EQ(again, c.result);
            EXPECT_EQ(doc.stream.faults().begins, begins + 1);
        }
        doc.close();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
    }
}

// The cache answers with the whole record of the first open and reads
// nothing; the bytes of the host's record that the module does not own are
// never touched by a scan.
TEST(DocumentOpen, CachedSummary) {
    zqtest::Doc doc(zqtest::fixture("document_three_sheets.zqs"));
    DocumentInfo info;
    std::memset(&info, 0, sizeof(info));
    std::memset(info.hostReserved, 0xAB, sizeof(info.hostReserved));
    ASSERT_EQ(doc.table.openDocument(doc.document, &info, 0), 1);
    ASSERT_EQ(info.sheetCount, 3);
    for (uint8_t byte : info.hostReserved) ASSERT_EQ(byte, 0xAB);

    const zqhost::StreamFaults before = doc.stream.faults();
    DocumentInfo again;
    std::memset(&again, 0, sizeof(again));
    EXPECT_EQ(doc.table.openDocument(doc.document, &again, 0), 1);
    EXPECT_EQ(std::memcmp(&again, &info, sizeof(info)), 0);
    const zqhost::StreamFaults &after = doc.stream.faults();
    EXPECT_EQ(after.begins, before.begins);
    EXPECT_EQ(after.reads, before.reads);
    EXPECT_EQ(after.seeks, before.seeks);
    EXPECT_EQ(after.tells, before.tells);
    EXPECT_EQ(after.ends, before.ends);
    doc.table.destroyDocument(doc.document);
    doc.document = nullptr;
    EXPECT_EQ(doc.env.stats().liveBlocks, 0);
}

// A scan that finds no sheet leaves nothing cached, so the next open scans
// from the beginning again; the sheet start table of the first scan is
// replaced, not lost.
TEST(DocumentOpen, RescanWithoutSheets) {
    zqtest::Doc doc(documentOf(
        {"Symbols PageSet 0 0 0 0 0 12 0 0 1", "Headers and Footers End", "  trailing text"}));
    EXPECT_EQ(doc.open(), 1);
    EXPECT_EQ(doc.document->defaultTextFlags, 0x0482);
    const int64_t live = doc.env.stats().liveBlocks;
    EXPECT_EQ(doc.open(), 1);
    EXPECT_EQ(doc.stream.faults().begins, 2);
    EXPECT_EQ(doc.document->defaultTextFlags, 0x0482);
    EXPECT_EQ(doc.env.stats().liveBlocks, live);
    ASSERT_EQ(doc.document->sheetStarts.count, 1);
    EXPECT_EQ(doc.document->sheetStarts.offsets[0], 0);
}

}  // namespace

// The scan notes, per plane, the first "Row List " line a sheet of that plane
// reads: the run of "Row List " and "Format " lines from the first one on,
// up to the first line of a higher plane.
TEST(DocumentOpen, RowListStartsPerPlane) {
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        // (plane, line that starts it, or "" for none)
        std::vector<std::pair<int32_t, std::string>> starts;
    };
    const std::string a1 = "Row List A!1 0 0 1", b2 = "Row List B!2 0 0 2";
    const std::string c3 = "Row List C!3 0 0 3", b4 = "Row List B!4 0 0 4";
    const std::vector<Case> cases = {
        {"planes in order, format lines between",
         {a1, "Format (S2)", b2, "Format (S3)", b4, c3},
         {{1, a1}, {2, b2}, {3, c3}, {4, ""}}},
        {"a lower plane behind a higher one is never reached",
         {a1, c3, b2},
         {{1, a1}, {2, ""}, {3, c3}}},
        {"a line of another kind ends the run", {a1, "Symbols 0", b2}, {{1, a1}, {2, ""}}},
        {"no row lists", {"Symbols 0"}, {{1, ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {"View Start, Name: S~A"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        const std::string text = documentOf(lines);
        zqtest::Doc doc(text);
        ASSERT_EQ(doc.open(), 1);
        const int32_t first = zqtest::lineOffset(text, c.lines.front());
        EXPECT_EQ(doc.document->rowLists.firstOffset, c.lines.front() == a1 ? first : 0);
        for (const auto &[plane, line] : c.starts) {
            SCOPED_TRACE(plane);
            EXPECT_EQ(doc.document->rowLists.planeStarts[plane],
                      line.empty() ? 0 : zqtest::lineOffset(text, line));
        }
    }
}
