// Sheet views end to end: documents scanned and read through the module's
// table exactly as a host does it.
#include <gtest/gtest.h>

#include <vector>

#include "support/harness.h"
#include "support/sheet_document.h"

namespace {

using zqsheet::columns;
using zqsheet::Record;
using zqsheet::rows;

// Reduces the pulled chunks to comparable records and keeps their order.
std::vector<Record> recordsOf(const std::vector<zqtest::Pulled> &pulled) {
    std::vector<Record> out;
    for (const zqtest::Pulled &p : pulled) out.push_back(zqsheet::recordOf(p.chunk));
    return out;
}

TEST(SheetDocument, TitleRowsAndColumnsComeFirst) {
    zqtest::Doc doc(zqtest::fixture("sheet_titles_first.zqs"));
    ASSERT_EQ(doc.open(), 1);
    ASSERT_EQ(doc.info.sheetCount, 1);
    zqhost::SheetCallback callback;
    // Counted after the open, so the blocks the document itself holds are in both counts and a
    // difference can only come from reading the sheet.
    const int64_t live = doc.env.stats().liveBlocks;
    int32_t end = 0;
    const std::vector<Record> records = recordsOf(doc.readSheet(0, callback, 0, 1000, &end));
    const std::vector<Record> expected = zqsheet::titlesFirstRecords();
    EXPECT_EQ(records, expected);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(doc.env.stats().liveBlocks, live);
}

TEST(SheetDocument, SheetsOpenInAnyOrder) {
    zqtest::Doc doc(zqtest::fixture("sheet_row_list_planes.zqs"));
    ASSERT_EQ(doc.open(), 1);
    ASSERT_EQ(doc.info.sheetCount, 3);
    // Extent 0 marks a hidden range. Here the ranges cover the whole grid, rows 1 to 5 and columns
    // 1 to 4.
    const std::vector<Record> allHidden = {
        {CHUNK_SHEET, 5, 4, 0}, {CHUNK_SHEET_OPTION, 0, 0, 0}, rows(1, 5, 0), columns(1, 4, 0)};
    const std::vector<Record> nothingHidden = {{CHUNK_SHEET, 5, 4, 0},
                                               {CHUNK_SHEET_OPTION, 0, 0, 0}};
    // The last sheet goes first and sheet 1 is read twice in a row, so a result that depended on
    // file order or on an earlier read would show. Sheet 1 is the one with nothing hidden, so
    // state carried over from sheet 2 or 0 would add records to it.
    for (int sheet : {2, 0, 1, 1}) {
        SCOPED_TRACE(doc.sheetName(sheet));
        zqhost::SheetCallback callback;
        EXPECT_EQ(recordsOf(doc.readSheet(sheet, callback)),
                  sheet == 1 ? nothingHidden : allHidden);
    }
}

TEST(SheetDocument, SheetWithNothing) {
    zqtest::Doc doc(zqtest::fixture("sheet_nothing.zqs"));
    ASSERT_EQ(doc.open(), 1);
    zqhost::SheetCallback callback;
    // Opened and pulled by hand, so that the answer of each call can be checked.
    SheetContext *sheet =
        doc.table.openSheet(doc.document, callback.cookie(), doc.info.sheets[0].viewOffset,
                            &zqhost::SheetCallback::callback, 0);
    ASSERT_NE(sheet, nullptr);
    ReaderChunk chunk{};
    EXPECT_EQ(doc.table.nextChunk(sheet, &chunk), 0);
    EXPECT_EQ(chunk.kind, CHUNK_SHEET);
    EXPECT_EQ(doc.table.nextChunk(sheet, &chunk), 0);
    EXPECT_EQ(chunk.kind, CHUNK_SHEET_OPTION);
    EXPECT_EQ(doc.table.nextChunk(sheet, &chunk), 1);
    // The end answer must repeat: a host may ask again after the first 1.
    EXPECT_EQ(doc.table.nextChunk(sheet, &chunk), 1);
    doc.table.closeSheet(sheet);
}

}  // namespace
