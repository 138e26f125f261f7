// The attribute table reader: which lines become entries and under which id,
// where the table ends, the document defaults from its first line, and what
// an allocation failure leaves behind.
#include "Readers/zqread/document/attribute_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Readers/zqread/cells/table_lookups.h"
#include "Readers/zqread/text/line_reader.h"
#include "support/cells_sheet.h"

namespace {

using cellstest::TableDoc;

// Reads just the slots below count, in slot order, so one comparison with a list checks the number
// of entries, their ids and their order together.
std::vector<int32_t> entryIds(const DocumentContext *document) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < document->attributes.count; ++i)
        ids.push_back(document->attributes.entries[i]->id);
    return ids;
}

// Takes one line from the stream with the module's own line reader, so a call also moves the
// stream on. A return of 0 from readLine becomes "<end>", which keeps the end of the stream apart
// from a line's text.
std::string nextLine(zqhost::MemoryStream &stream) {
    char line[zq::kLineCapacity] = {};
    int32_t start = 0;
    if (zq::readLine(stream.host(), line, &start, zq::kLineCapacity) == 0) return "<end>";
    return line;
}

struct TableCase {
    const char *name;
    const char *text;  // the lines after "Attr Table Start"
    // 1 when the table was closed by its end line, 0 when the stream ran out first; entries are
    // kept either way.
    int32_t result;
    std::vector<int32_t> ids;
    const char *after;  // the next line left in the stream
};

TEST(AttributeTable, EntriesIdsAndEnd) {
    // An id is the line's position in the table, counted from 1, and skipped lines use up a number
    // too. In the first case the blank line is 3, "(G|B)" is 4 and "(G||)" is 5, none of them
    // kept. "(G||" without its closing bracket is kept as 6, and "(G||L1)" as 7.
    const std::vector<TableCase> cases = {
        {"every line counts for the ids, only lines with a part behind the second bar are kept",
         "(F2|P12|)\n(G||SH2)\n\n(G|B)\n(G||)\n(G||\n(G||L1)\nAttr Table end\nnext\n",
         1,
         {2, 6, 7},
         "next"},
        {"the first line is entry 1 when it qualifies",
         "(G||SH2)\nAttr Table end\n",
         1,
         {1},
         "<end>"},
        {"the end line in any case; the rest goes back to the scan",
         "(G||SH2)\nATTR TABLE END\n(G||SH3)\n",
         1,
         {1},
         "(G||SH3)"},
        {"a bar behind the second counts as its part", "(G|||)\nAttr Table end\n", 1, {1}, "<end>"},
        {"end of stream inside the table keeps what was read",
         "(G||SH2)\n\n(G||SH3)\n",
         0,
         {1, 3},
         "<end>"},
        {"end of stream right behind the opening line", "", 0, {}, "<end>"},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.name);
        TableDoc doc(c.text);
        EXPECT_EQ(zq::readAttributeTable(doc.document), c.result);
        EXPECT_EQ(entryIds(doc.document), c.ids);
        for (int32_t i = 0; i < doc.document->attributes.count; ++i) {
            const zq::AttributeEntry *entry = doc.document->attributes.entries[i];
            EXPECT_EQ(entry->spare, -1);
            // The text is the whole line as it stands in the document.
            const std::string text = c.text;
            // Walks to the entry's line by passing id - 1 line ends. For id 3 in
            // "(G||SH2)\n\n(G||SH3)\n" the start moves from 0 to 9 to 10, and the text runs from
            // there to the next line end.
            size_t at = 0;
            for (int32_t line = 1; line < entry->id; ++line) at = text.find('\n', at) + 1;
            EXPECT_EQ(entry->text, text.substr(at, text.find('\n', at) - at));
        }
        EXPECT_EQ(nextLine(doc.stream), c.after);
    }
}

TEST(AttributeTable, StopsAtAThousandEntries) {
    std::string text;
    for (int i = 1; i <= 1003; ++i) text += "(G||SH" + std::to_string(i) + ")\n";
    text += "Attr Table end\n";
    TableDoc doc(text);
    EXPECT_EQ(zq::readAttributeTable(doc.document), 1);
    ASSERT_EQ(doc.document->attributes.count, zq::kAttributeSlots);
    EXPECT_EQ(doc.document->attributes.entries[999]->id, 1000);
    EXPECT_STREQ(doc.document->attributes.entries[999]->text, "(G||SH1000)");
    // The line in hand at the limit is consumed; the next goes back to the scan.
    EXPECT_EQ(nextLine(doc.stream), "(G||SH1002)");
}

TEST(AttributeTable, LaterTableReplacesTheEarlierOne) {
    TableDoc doc(
        "(G||SH2)\n(G||SH3)\n(G||SH4)\nAttr Table end\n"
        "Attr Table Start\n(F2||)\n(G||SH9)\nAttr Table end\n");
    ASSERT_EQ(zq::readAttributeTable(doc.document), 1);
    ASSERT_EQ(entryIds(doc.document), (std::vector<int32_t>{1, 2, 3}));
    // The opening line of the second table has to be taken off the stream first, because
    // readAttributeTable starts at the line behind it.
    ASSERT_EQ(nextLine(doc.stream), "Attr Table Start");
    ASSERT_EQ(zq::readAttributeTable(doc.document), 1);

    EXPECT_EQ(entryIds(doc.document), (std::vector<int32_t>{2}));
    EXPECT_STREQ(doc.document->attributes.entries[0]->text, "(G||SH9)");
    // The first table filled slots 0 to 2; slots 1 and 2 must be cleared, or they would still hold
    // entries of the replaced table.
    for (int32_t i = 1; i < zq::kAttributeSlots; ++i)
        EXPECT_EQ(doc.document->attributes.entries[i], nullptr);
    // The lookup goes by id and not by slot: id 2 is found in slot 0, while id 3, which the first
    // table had, is gone.
    EXPECT_EQ(zq::findAttribute(doc.document, 2)->text, doc.document->attributes.entries[0]->text);
    EXPECT_EQ(zq::findAttribute(doc.document, 3), nullptr);
    // The document context, one entry and its text.
    EXPECT_EQ(doc.env.stats().liveBlocks, 3);
}

struct DefaultsCase {
    const char *name;
    const char *firstLine;
    int32_t type, precision, dateForm;
    int32_t fontSize;
    uint8_t bold;
    uint16_t textFlags;
};

TEST(AttributeTable, FirstLineSetsTheDocumentDefaults) {
    // The row with the empty first line shows the values that stand when nothing is set: general
    // format, precision 10, date form 2, size 10, not bold, flags 0x0082. The other rows differ
    // from it just where their codes take effect.
    const std::vector<DefaultsCase> cases = {
        {"fixed with font size and bold, no entry made", "(F2|P12,B|)", zq::FORMAT_FIXED, 2, 2, 12,
         1, 0x0082},
        {"date form; the precision stays as the scan set it", "(D5||)", zq::FORMAT_DATE, 10, 6, 10,
         0, 0x0082},
        {"wrap code changes the text flags, alignment codes do not", "(F2,2|W1|)", zq::FORMAT_FIXED,
         2, 2, 10, 0, 0x0022},
        {"precision from the value is not taken while the table is read", "(Ff|) A1: 3.14159",
         zq::FORMAT_FIXED, 10, 2, 10, 0, 0x0082},
        {"an empty first line", "", zq::FORMAT_GENERAL, 10, 2, 10, 0, 0x0082},
    };
    for (const DefaultsCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The end line follows directly, so no later line can have a part in the result.
        TableDoc doc(std::string(c.firstLine) + "\nAttr Table end\n");
        EXPECT_EQ(zq::readAttributeTable(doc.document), 1);
        const DocumentContext *d = doc.document;
        EXPECT_EQ(d->defaultFormatType, c.type);
        EXPECT_EQ(d->defaultPrecision, c.precision);
        EXPECT_EQ(d->defaultDateForm, c.dateForm);
        EXPECT_EQ(d->defaultFont.size, c.fontSize);
        EXPECT_EQ(d->defaultFont.bold, c.bold);
        EXPECT_STREQ(d->defaultFont.face, "Times");
        EXPECT_EQ(d->defaultTextFlags, c.textFlags);
        // Stays 0x82 even in the row where the wrap code turns the text flags from 0x0082 into
        // 0x0022.
        EXPECT_EQ(d->defaultNumberFlags, 0x82);
        EXPECT_EQ(d->defaultBackColour, 0xFFFFFF);
        EXPECT_EQ(d->defaultTextColour, 0);
    }
}

TEST(AttributeTable, AllocationFailureAtEveryStep) {
    const char *text = "(G|P12|)\n(G||SH2)\n(G||L3)\n(G||SH4)\nAttr Table end\n";
    // Each round fails one allocation further on, in a fresh document, until a round has no
    // failure; that round checks the complete table and ends the loop. The limit of 100 keeps a
    // reader that never gets through from looping forever.
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        ASSERT_LT(n, 100) << "the table never read through";
        TableDoc doc(text);
        // Building the document has already made allocations, so n is added to the calls so far
        // and counts from the start of the table read.
        doc.env.failAllocation(doc.env.stats().calls + n);
        const int32_t result = zq::readAttributeTable(doc.document);
        const bool failed = doc.env.stats().failures > 0;
        // The text has its end line, so a 0 here comes from the failed allocation and not from the
        // end of the stream.
        EXPECT_EQ(result, failed ? 0 : 1);
        // The entries made before the failure stay counted, each with its text,
        // and no slot behind them holds anything.
        const DocumentContext *d = doc.document;
        for (int32_t i = 0; i < zq::kAttributeSlots; ++i) {
            if (i < d->attributes.count) {
                ASSERT_NE(d->attributes.entries[i], nullptr);
                EXPECT_NE(d->attributes.entries[i]->text, nullptr);
            } else {
                EXPECT_EQ(d->attributes.entries[i], nullptr);
            }
        }
        if (!failed) {
            EXPECT_EQ(entryIds(d), (std::vector<int32_t>{2, 3, 4}));
        }
        // Destroying comes before the count, since the document and its entries are live blocks
        // until then. A partly read table must be released as fully as a complete one.
        doc.destroy();
        EXPECT_EQ(doc.env.stats().liveBlocks, 0);
        if (!failed) break;
    }
}

}  // namespace
