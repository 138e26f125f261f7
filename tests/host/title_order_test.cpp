// One numbering for every record of a sheet with title rows (columns), also
// where a view block has title lines that leave no mark (a repeated line, a
// line of row 0, a line before the visible line that clears its mark, a block
// without "View End," whose next block's visible line clears it): the module
// numbers cell lines, heights, widths and hidden ranges by the title lines it
// read, and the host layer must number format-only cells and object anchors
// from the same counts, or one document row comes out on two rows.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "support/harness.h"
#include "zqread/host.h"

namespace {

// Each fixture gives every document row (or column) n of its sheet a cell line
// whose text ends in n's name, a format-only cell shaded with pattern 20 + n,
// the n-th object (anchored inside n), and a height of 22 x (100 + n) twips
// (a width of 120 x (10 + n)).
struct Layout {
    const char *fixture;
    bool columns;
    int32_t count;  // document rows (columns) 1..count
};

const Layout kLayouts[] = {
    {"titles_row_repeated.zqs", false, 5},   {"titles_row_before_visible.zqs", false, 5},
    {"titles_row_zero.zqs", false, 5},       {"titles_row_without_view_end.zqs", false, 5},
    {"titles_column_repeated.zqs", true, 4}, {"titles_column_before_visible.zqs", true, 4},
    {"titles_column_zero.zqs", true, 4},     {"titles_column_without_view_end.zqs", true, 4},
};

// Every record of each document row (column) of the layout's sheet on one
// sheet row, a different one for each, and back to the document row again.
void checkLayout(const zqhost::Reader &reader, const Layout &layout) {
    auto document = reader.openBytes(zqtest::fixture(layout.fixture), layout.fixture);
    ASSERT_TRUE(document.ok()) << document.error().message;
    auto opened = document.value()->openSheet(0);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    zqhost::Sheet &sheet = *opened.value();

    // For each document number, the sheet numbers each kind of record put it on.
    std::map<int32_t, std::map<std::string, std::set<int32_t>>> placed;
    int32_t objects = 0;
    for (zqhost::Pull pull = sheet.next(); !pull.atEnd(); pull = sheet.next()) {
        ASSERT_FALSE(pull.isError()) << pull.error().message;
        const zqhost::Record &record = pull.record();
        switch (record.kind()) {
            case zqhost::RecordKind::Cell: {
                const zqhost::Cell &cell = record.cell();
                const int32_t at = layout.columns ? cell.column : cell.row;
                if (cell.formatOnly()) {
                    ASSERT_TRUE(cell.shading.has_value());
                    placed[cell.shading->pattern - 20]["format-only cell"].insert(at);
                } else {
                    ASSERT_TRUE(cell.text.has_value());
                    const char last = cell.text->back();
                    const int32_t n = layout.columns ? last - 'A' + 1 : last - '0';
                    placed[n]["cell line"].insert(at);
                }
                break;
            }
            case zqhost::RecordKind::Object: {
                const zqhost::GraphicObject &object = record.object();
                auto &anchors = placed[++objects]["object"];
                anchors.insert(layout.columns ? object.fromColumn : object.fromRow);
                anchors.insert(layout.columns ? object.toColumn : object.toRow);
                break;
            }
            case zqhost::RecordKind::Rows:
            case zqhost::RecordKind::Columns: {
                const zqhost::Extent &extent = record.extent();
                if (extent.hidden()) break;
                const int32_t n =
                    layout.columns ? extent.extent / 120 - 10 : extent.extent / 22 - 100;
                placed[n][layout.columns ? "width" : "height"].insert(extent.first);
                break;
            }
            default:
                break;
        }
    }

    std::set<int32_t> taken;
    for (int32_t n = 1; n <= layout.count; ++n) {
        SCOPED_TRACE("document " + std::string(layout.columns ? "column " : "row ") +
                     std::to_string(n));
        const auto &kinds = placed[n];
        ASSERT_EQ(kinds.size(), 4u) << "a kind of record is missing";
        std::set<int32_t> numbers;
        for (const auto &kind : kinds) {
            EXPECT_EQ(kind.second.size(), 1u) << kind.first << " on more than one place";
            numbers.insert(kind.second.begin(), kind.second.end());
        }
        ASSERT_EQ(numbers.size(), 1u) << "the records of one document row on different rows";
        const int32_t at = *numbers.begin();
        EXPECT_TRUE(taken.insert(at).second) << "two document rows on sheet row " << at;
        EXPECT_EQ(layout.columns ? sheet.documentColumn(at) : sheet.documentRow(at), n);
    }
}

TEST(TitleOrder, EveryRecordOfADocumentRowLandsOnOneSheetRow) {
    const zqhost::Reader reader(zqtest::moduleTable());
    for (const Layout &layout : kLayouts) {
        SCOPED_TRACE(layout.fixture);
        checkLayout(reader, layout);
    }
}

}  // namespace
