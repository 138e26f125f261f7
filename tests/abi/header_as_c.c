/* The public header as a C translation unit; its static assertions check the
 * layout of this build's width. */
#include <zqread/zqread.h>

size_t zqHeaderAsCReaderChunkSize(void) { return sizeof(ReaderChunk); }
size_t zqHeaderAsCEnvironmentErrorCode(void) { return offsetof(HostEnvironment, errorCode); }
