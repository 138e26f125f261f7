// The C++ API, and the C contract under it, with the 1.0 names turned off: a
// program that uses the prefixed names alone, and names of its own that the
// aliases would take.
#define ZQREAD_NO_COMPAT
#include <gtest/gtest.h>

#include "zqread/host.h"

namespace {

struct ReaderChunk {
    int kind = 0;
};

TEST(Names, HostApiBuildsWithoutTheOldNames) {
    ReaderChunk own;
    EXPECT_EQ(own.kind, 0);
    EXPECT_EQ(sizeof(ZqReaderChunk), sizeof(void *) == 4 ? 176u : 184u);
    zqhost::Cell cell;
    EXPECT_FALSE(cell.formatOnly());
    cell.source = zqhost::Cell::Source::FormatOnly;
    EXPECT_TRUE(cell.formatOnly());
    cell.cellFlags = ZQ_CELL_WRAP | ZQ_CELL_TOP | ZQ_CELL_RIGHT;
    EXPECT_TRUE(cell.wraps());
    EXPECT_EQ(cell.vertical(), zqhost::VerticalAlignment::Top);
    EXPECT_EQ(cell.horizontal(), zqhost::HorizontalAlignment::Right);
}

}  // namespace
