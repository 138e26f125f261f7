/* A C host written against release 1.0.0: the names without prefix, which
 * the header keeps as aliases for every 1.x release. */
#include <zqread/zqread.h>

#ifndef ZQREAD_COMPAT_1_0
#error "the 1.0 names are on by default"
#endif

static ZqHostWord allocateText(ZqHostWord cookie, int32_t request, int64_t argument,
                               int32_t reserved) {
    (void)cookie;
    (void)argument;
    (void)reserved;
    return request == REQUEST_ALLOCATE_TEXT ? 1 : 0;
}

/* What such a host touches: the table, a stream, the environment, the chunk
 * kinds and the records, by their old names. */
int zqOldNamesCellKind(void) {
    SSReaderInterface table;
    ReaderChunk chunk;
    HostStream stream;
    HostEnvironment environment;
    HostSheetCallback callback = allocateText;
    ShadingSpec shading;
    FontSpec font;
    DocumentInfo info;
    SheetEntry entry;
    GraphicObjectInfo object;
    EmbeddedObjectStream embedded;
    CellChunkBody *cell = &chunk.body.cell;
    DocumentContext *document = 0;
    SheetContext *sheet = 0;
    (void)table;
    (void)stream;
    (void)environment;
    (void)shading;
    (void)font;
    (void)info;
    (void)entry;
    (void)object;
    (void)embedded;
    (void)cell;
    (void)document;
    (void)sheet;
    _Static_assert(sizeof(ReaderChunk) == sizeof(ZqReaderChunk), "one record");
    _Static_assert(CHUNK_CELL == ZQ_CHUNK_CELL && CHUNK_OBJECT == ZQ_CHUNK_OBJECT, "one kind");
    _Static_assert(REQUEST_REGISTER_SHADING == ZQ_REQUEST_REGISTER_SHADING, "one request");
    return (int)callback(0, REQUEST_ALLOCATE_TEXT, 0, 0) * CHUNK_CELL;
}
