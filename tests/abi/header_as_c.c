/* The public header as a C translation unit with the 1.0 names turned off:
 * a host that uses the prefixed names alone. Its static assertions check the
 * layout of this build's width, and the old names are left free for the
 * host's own use. */
#define ZQREAD_NO_COMPAT
#include <zqread/zqread.h>

#ifdef ZQREAD_COMPAT_1_0
#error "ZQREAD_NO_COMPAT leaves the 1.0 names out"
#endif

/* Declared by the host itself: each would clash with an alias of the header. */
typedef int HostStream;
typedef int ReaderChunk;
typedef int SSReaderInterface;
enum { CHUNK_CELL = 0, REQUEST_ALLOCATE_TEXT = 0 };

size_t zqHeaderAsCReaderChunkSize(void) { return sizeof(ZqReaderChunk); }
size_t zqHeaderAsCEnvironmentErrorCode(void) { return offsetof(ZqHostEnvironment, errorCode); }

/* The named constants of the contract, as a C host sees them. */
unsigned zqHeaderAsCCellFlags(void) {
    return ZQ_CELL_MIDDLE | ZQ_CELL_BOTTOM | ZQ_CELL_CENTRE | ZQ_CELL_RIGHT | ZQ_CELL_JUSTIFY |
           ZQ_CELL_WRAP | ZQ_CELL_NO_WRAP | ZQ_CELL_TOP | ZQ_CELL_LEFT;
}
int zqHeaderAsCChunkCell(void) { return ZQ_CHUNK_CELL; }
