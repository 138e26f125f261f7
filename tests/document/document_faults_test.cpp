// Failing allocations and reads during the document open: each one fails
// the open (or ends it), leaves the entries made so far valid, and
// destroyDocument returns every block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cells/table_lookups.h"
#include "document/document_tables.h"
#include "internal.h"
#include "support/document_text.h"
#include "support/harness.h"

namespace {

using zqtest::documentOf;

// The sheets of a document open that stopped part-way must be the first ones
// of the whole document, each whole.
void expectSheetPrefix(const zqtest::Doc &doc) {
    const char *names[] = {"First", "Second", "Third"};
    ASSERT_LE(doc.info.sheetCount, 3);
    for (int i = 0; i < doc.info.sheetCount; ++i) {
        SCOPED_TRACE(i);
        const std::string name = doc.sheetName(i);
        // The third sheet is renamed by the sheets table, when it was reached.
        if (i == 2 && name == "Last") continue;
        EXPECT_EQ(name, names[i]);
    }
}

TEST(DocumentFaults, EveryAllocationFails) {
    const std::string text = zqtest::fixture("document_every_allocation.zqs");
    for (bool fromThenOn : {false, true}) {
        SCOPED_TRACE(fromThenOn ? "from then on" : "once");
        bool succeeded = false;
        // Request 1 is the document context itself.
        for (int64_t n = 2; n < 500 && !succeeded; ++n) {
            SCOPED_TRACE(n);
            zqtest::Doc doc(text);
            ASSERT_NE(doc.document, nullptr);
            doc.env.failAllocation(n, fromThenOn);
            const int32_t result = doc.open();
            if (doc.env.stats().failures == 0) {
                succeeded = true;
                EXPECT_EQ(result, 1);
                EXPECT_EQ(doc.info.sheetCount, 3);
            } else {
                EXPECT_EQ(result, 0);
                expectSheetPrefix(doc);
                if (doc.info.sheets != nullptr) {
                    EXPECT_EQ(doc.document->cachedSummary.sheets, doc.info.sheets);
                }
            }
            doc.close();
            EXPECT_EQ(doc.env.stats().liveBlocks, 0);
        }
        EXPECT_TRUE(succeeded);
    }
}

struct AllocationCase {
    const char *name;
    std::vector<std::string> lines;
    int64_t failAt;  // counting the document context as request 1
    int32_t sheetCount;
    int32_t colourMapCount;
    int32_t typefaceCount;
};

// Each allocation of the scan in turn: the scan ends right after the section
// that failed, and what was read before stays.
TEST(DocumentFaults, EachAllocationOfTheScan) {
    const std::string one = "View Start, Name:  One: x";
    const std::string two = "View Start, Name:  Two: x";
    const std::string red = "Red 1 2 0 255 255 0 9";
    const std::vector<AllocationCase> cases = {
        {"first sheet entry", {one, two}, 2, 0, 0, 0},
        {"entry array cannot grow", {one, two}, 3, 1, 0, 0},
        {"colour map", {one, "COLORMAP", red, "END COLORMAP", two}, 3, 1, 0, 0},
        {"second colour map",
         {one, "COLORMAP", red, "END COLORMAP", "COLORMAP", "END COLORMAP", two},
         4,
         1,
         1,
         0},
        {"typeface name",
         {one, "TYPEFACE TABLE", "Arial", "Courier", "END TYPEFACE TABLE", two},
         4,
         1,
         0,
         1},
        {"sheet start table", {one, two, "Headers and Footers End", "(G|||) A1 1"}, 4, 2, 0, 0},
    };
    for (const AllocationCase &c : cases) {
        SCOPED_TRACE(c.name);
        zqtest::Doc doc(documentOf(c.lines));
        doc.env.failAllocation(c.failAt);
        EXPECT_EQ(doc.open(), 0);
        EXPECT_EQ(doc.env.stats().failures, 1);
        ASSERT_EQ(doc.info.sheetCount, c.sheetCount);
        if (c.sheetCount > 0) {
            EXPECT_EQ(doc.sheetName(0), "One");
        }
        EXPECT_EQ(doc.env.errorCode(), c.sheetCount == 0 ? ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS : 0);
        const DocumentContext *d = doc.document;
        EXPECT_EQ(d->colourMaps.count, c.colourMapCount);
        if (c.colourMapCount > 0) {
            EXPECT_EQ(zq::colourNumber(d, 0), zqtest::rgb(255, 0, 0));
        }
        EXPECT_EQ(d->typefaces.count, c.typefaceCount);
        if (c.typefaceCount > 0) {
            EXPECT_STREQ(d->defaultFont.face, "Arial");
        }
        EXPECT_EQ(d->sheetStarts.offsets, nullptr);
        doc.close();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
    }
}

// A read that fails at byte k ends the document there. Inside the signature
// the open is refused; later the scan reports what it found up to that line.
TEST(DocumentFaults, ReadFailsAtEveryByte) {
    const std::string text = zqtest::fixture("document_every_allocation.zqs");
    const size_t signatureBytes = zqtest::kDocumentHead.size() - 1 - std::string("ASCII").size();
    for (size_t k = 0; k <= text.size(); ++k) {
        SCOPED_TRACE(k);
        zqtest::Doc doc(text);
        doc.stream.faults().failReadAtByte = static_cast<int64_t>(k);
        const int32_t result = doc.open();
        if (k < signatureBytes) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(doc.info.sheetCount, 0);
        }
        if (k == text.size()) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(doc.info.sheetCount, 3);
        }
        expectSheetPrefix(doc);
        EXPECT_EQ(doc.stream.faults().ends, 1);
        doc.close();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
    }
}

}  // namespace
