// The C and C++ views of the public header agree, and the host's slots of an
// embedded object stream line up with those of its own stream.
#include <gtest/gtest.h>

#include <cstddef>

#include "zqread/zqread.h"

extern "C" size_t zqHeaderAsCReaderChunkSize(void);
extern "C" size_t zqHeaderAsCEnvironmentErrorCode(void);
extern "C" unsigned zqHeaderAsCCellFlags(void);
extern "C" int zqHeaderAsCChunkCell(void);
extern "C" int zqOldNamesCellKind(void);

namespace {

TEST(Layout, CAndCppAgree) {
    EXPECT_EQ(zqHeaderAsCReaderChunkSize(), sizeof(ReaderChunk));
    EXPECT_EQ(zqHeaderAsCEnvironmentErrorCode(), offsetof(HostEnvironment, errorCode));
    EXPECT_EQ(zqHeaderAsCChunkCell(), CHUNK_CELL);
    EXPECT_EQ(zqOldNamesCellKind(), ZQ_CHUNK_CELL);
}

// The cell flags are nine distinct bits, as the alignment and wrap codes set
// them; a host tests each on its own.
TEST(Layout, CellFlagsAreDistinctBits) {
    const unsigned all = zqHeaderAsCCellFlags();
    EXPECT_EQ(__builtin_popcount(all), 9);
    EXPECT_EQ(all & 0xFFFF0000u, 0u);
}

TEST(Layout, EmbeddedStreamSlotsMatchHostStream) {
    EXPECT_EQ(offsetof(EmbeddedObjectStream, streamTag), offsetof(HostStream, streamTag));
    EXPECT_EQ(offsetof(EmbeddedObjectStream, begin), offsetof(HostStream, begin));
    EXPECT_EQ(offsetof(EmbeddedObjectStream, read), offsetof(HostStream, read));
    EXPECT_EQ(offsetof(EmbeddedObjectStream, seek), offsetof(HostStream, seek));
    EXPECT_EQ(offsetof(EmbeddedObjectStream, tell), offsetof(HostStream, tell));
    EXPECT_EQ(offsetof(EmbeddedObjectStream, end), offsetof(HostStream, end));
}

TEST(Layout, ThisBuildsWidth) {
    // The 32-bit layout is the host's; record the width each build was checked in.
    if (sizeof(void *) == 4) {
        EXPECT_EQ(sizeof(ReaderChunk), 176u);
        EXPECT_EQ(offsetof(HostEnvironment, errorCode), 8804u);
    } else {
        EXPECT_EQ(sizeof(ReaderChunk), 184u);
        EXPECT_EQ(offsetof(HostEnvironment, errorCode), 8864u);
    }
}

}  // namespace
