// Fault injection on a whole sheet: every allocation, every byte read and
// every seek fails in turn, and the document is cut at every length. The open
// either fails or yields a sheet whose records end, and after closeSheet the
// allocator holds nothing of the sheet's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/sheet_document.h"

namespace {

using zqsheet::Layout;
using zqsheet::pullRecords;
using zqsheet::Record;
using zqsheet::SheetDocument;

// Title rows and columns, hidden ranges, both lists and "Row List " lines.
std::string richDocument() {
    return zqhost::readWholeFile(std::string(ZQ_FIXTURES) + "/sheet_titles_first.zqs");
}

Layout richLayout() {
    Layout layout;
    layout.lastRow = 10;
    layout.lastColumn = 6;
    return layout;
}

// The records the sheet views produce (the cell phases belong to others).
std::vector<Record> viewRecords(const std::vector<Record> &all) {
    std::vector<Record> out;
    for (const Record &r : all)
        if (r.kind != CHUNK_CELL && r.kind != CHUNK_OBJECT) out.push_back(r);
    return out;
}

struct Reference {
    std::vector<Record> records;
    int64_t allocations = 0;
    int64_t openSeeks = 0;  // seeks made by openSheet
    int64_t seeks = 0;      // by openSheet and the pulls
};

Reference referenceRun() {
    SheetDocument doc(richDocument(), richLayout());
    const int64_t calls = doc.env.stats().calls;
    const int64_t seeks = doc.stream.faults().seeks;
    SheetContext *sheet = doc.openView();
    EXPECT_NE(sheet, nullptr);
    Reference reference;
    reference.openSeeks = doc.stream.faults().seeks - seeks;
    reference.records = viewRecords(pullRecords(sheet));
    zq::closeSheet(sheet);
    reference.allocations = doc.env.stats().calls - calls;
    reference.seeks = doc.stream.faults().seeks - seeks;
    return reference;
}

// Opens, pulls to the end and closes; the records end with 1 and stay ended,
// and nothing of the sheet stays allocated. Returns whether the open worked.
bool openPullClose(SheetDocument &doc, std::vector<Record> *records) {
    const zqhost::AllocatorStats before = doc.env.stats();
    SheetContext *sheet = doc.openView();
    if (sheet != nullptr) {
        int32_t end = 0;
        *records = viewRecords(pullRecords(sheet, &end, 1000));
        EXPECT_EQ(end, 1) << "the records must end";
        ReaderChunk chunk{};
        EXPECT_EQ(zq::nextChunk(sheet, &chunk), 1);
        zq::closeSheet(sheet);
    }
    EXPECT_EQ(doc.env.stats().liveBlocks, before.liveBlocks);
    EXPECT_EQ(doc.env.stats().liveBytes, before.liveBytes);
    return sheet != nullptr;
}

TEST(FaultInjection, EveryAllocationFailsInTurn) {
    const Reference reference = referenceRun();
    // The context, the row table and one flag row per grid row are needed;
    // format lists and title tables are not (the remap then counts).
    const int64_t needed = 2 + richLayout().lastRow + 1;
    ASSERT_GT(reference.allocations, needed);
    for (const bool fromThenOn : {false, true}) {
        for (int64_t n = 1; n <= reference.allocations; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + (fromThenOn ? " and later" : ""));
            SheetDocument doc(richDocument(), richLayout());
            doc.env.failAllocation(doc.env.stats().calls + n, fromThenOn);
            std::vector<Record> records;
            const bool opened = openPullClose(doc, &records);
            EXPECT_EQ(opened, n > needed);
            if (opened) {
                EXPECT_EQ(records, reference.records);
            }
        }
    }
}

TEST(FaultInjection, EveryByteReadFailsInTurn) {
    const std::string text = richDocument();
    for (size_t k = 0; k < text.size(); ++k) {
        SCOPED_TRACE("read of byte " + std::to_string(k));
        SheetDocument doc(text, richLayout());
        doc.stream.faults().failReadAtByte = static_cast<int64_t>(k);
        const size_t viewStart = static_cast<size_t>(doc.lineOffset("View Start,"));
        const size_t viewStartEnd = text.find('\n', viewStart);
        std::vector<Record> records;
        const bool opened = openPullClose(doc, &records);
        // Only the "View Start," line must be read whole; before it nothing is read.
        EXPECT_EQ(opened, k < viewStart || k > viewStartEnd);
    }
}

TEST(FaultInjection, DocumentCutAtEveryLength) {
    const std::string text = richDocument();
    const Reference reference = referenceRun();
    for (size_t length = 0; length <= text.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        SheetDocument doc(text.substr(0, length), richLayout());
        std::vector<Record> records;
        const bool opened = openPullClose(doc, &records);
        if (length == text.size()) {
            EXPECT_TRUE(opened);
            EXPECT_EQ(records, reference.records);
        }
    }
}

TEST(FaultInjection, EverySeekFailsInTurn) {
    const Reference reference = referenceRun();
    ASSERT_GT(reference.seeks, reference.openSeeks);
    for (int64_t m = 1; m <= reference.seeks; ++m) {
        SCOPED_TRACE("seek " + std::to_string(m));
        SheetDocument doc(richDocument(), richLayout());
        doc.stream.faults().failSeekAtCall = doc.stream.faults().seeks + m;
        std::vector<Record> records;
        const bool opened = openPullClose(doc, &records);
        // The first seek goes to the view block; the others of the open (back
        // to the line after a visible list, to the "Row List " table) only
        // change what the grid holds.
        EXPECT_EQ(opened, m > 1);
        if (m <= reference.openSeeks) continue;
        // A list line that cannot be sought again cuts the records short.
        ASSERT_LT(records.size(), reference.records.size());
        EXPECT_TRUE(std::equal(records.begin(), records.end(), reference.records.begin()));
    }
}

}  // namespace
