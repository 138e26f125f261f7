/*
 * c_host: a complete host for the zqread module, in plain C99.
 *
 * It prints the cells of every sheet of a document, one line per cell:
 *
 *     $ ./c_host report.zqs
 *     sheet 1 "Summary"
 *       A1  Region
 *       B1  Q1 Revenue
 *
 * A host lends the module three things, and this file builds each of them
 * from the C library alone: a stream to read the document from (a FILE),
 * an environment whose allocator hands out memory (malloc, counted), and a
 * per-sheet callback that allocates cell texts and registers shadings.
 * Then it drives the module's table of operations in its one fixed order:
 * create, open, and for each sheet open, pull until the end, close; last
 * destroy. docs/host-guide.md says the same at more length.
 *
 * Build: cc -std=c99 $(pkg-config --cflags zqread) c_host.c $(pkg-config --libs zqread)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
/* The prefixed names alone; a host written for 1.0.0 may leave this out. */
#define ZQREAD_NO_COMPAT
#include <zqread/zqread.h>

/* ---- 1. The stream ------------------------------------------------------
 * The module reads the document one byte at a time and seeks back to
 * offsets it noted, always from the start. stdio's buffer makes the one-byte
 * reads cheap. The ZqHostStream comes first, so the module's pointer to it is
 * also a pointer to the whole FileStream. */
typedef struct FileStream {
    ZqHostStream base;
    FILE *file;
} FileStream;

static FILE *fileOf(ZqHostStream *stream) { return ((FileStream *)stream)->file; }

static int32_t streamBegin(ZqHostStream *stream) {
    return fseek(fileOf(stream), 0, SEEK_SET) == 0; /* nonzero: usable */
}

static int32_t streamRead(ZqHostStream *stream, void *buffer, uint32_t count) {
    return (int32_t)fread(buffer, 1, count, fileOf(stream)); /* bytes delivered */
}

static int32_t streamSeek(ZqHostStream *stream, int32_t offset, int32_t whence) {
    (void)whence; /* always 0: from the start */
    return fseek(fileOf(stream), offset, SEEK_SET) == 0;
}

static int32_t streamTell(ZqHostStream *stream) { return (int32_t)ftell(fileOf(stream)); }

static int32_t streamEnd(ZqHostStream *stream) {
    (void)stream; /* the module is done reading for now; begin may follow */
    return 1;
}

/* ---- 2. The environment and its allocator --------------------------------
 * Every byte the module uses comes from here, and it gives every byte back
 * by destroyDocument, so the count of live blocks shows a leak at once.
 * The module asks for 0x80000000 bytes when a size it computes overflows:
 * refusing such a request is the host's safe answer. */
static long liveBlocks = 0;

static void *hostAlloc(ZqHostAllocator *allocator, uint32_t size) {
    void *block;
    (void)allocator;
    if (size >= 0x80000000u) return NULL;
    block = malloc(size > 0 ? size : 1);
    if (block != NULL) ++liveBlocks;
    return block;
}

static int32_t hostFree(ZqHostAllocator *allocator, void *block) {
    (void)allocator;
    if (block != NULL) --liveBlocks;
    free(block);
    return 1;
}

static void *hostCalloc(ZqHostAllocator *allocator, uint32_t count, uint32_t size) {
    void *block;
    (void)allocator;
    if (size != 0 && count >= 0x80000000u / size) return NULL;
    block = calloc(count > 0 ? count : 1, size > 0 ? size : 1);
    if (block != NULL) ++liveBlocks;
    return block;
}

static void *hostRealloc(ZqHostAllocator *allocator, void *block, uint32_t size) {
    void *grown;
    if (block == NULL) return hostAlloc(allocator, size);
    if (size >= 0x80000000u) return NULL; /* the old block stays the module's */
    grown = realloc(block, size > 0 ? size : 1);
    return grown;
}

/* Linked graphic objects name files by path; a document is outside input,
 * so this host opens none of them (the module then goes without the data). */
static ZqHostStream *hostOpenFile(ZqHostEnvironment *environment, const char *path,
                                  const char *mode) {
    (void)environment;
    (void)path;
    (void)mode;
    return NULL;
}

/* ---- 3. The sheet callback -----------------------------------------------
 * Cell texts are blocks of the host: the module fills one per cell and
 * forgets it; the host frees it once it has used the text. Shadings get ids
 * counted from 1. The cookie is the host's own pointer, handed back on each
 * call. */
typedef struct SheetState {
    int32_t nextShadingId;
} SheetState;

static ZqHostWord sheetCallback(ZqHostWord cookie, int32_t request, int64_t argument,
                                int32_t reserved) {
    SheetState *state = (SheetState *)cookie;
    (void)reserved;
    if (request == ZQ_REQUEST_ALLOCATE_TEXT) {
        if (argument <= 0 || argument >= 0x80000000) return 0;
        return (ZqHostWord)malloc((size_t)argument); /* 0 when refused */
    }
    if (request == ZQ_REQUEST_REGISTER_SHADING) return (ZqHostWord)state->nextShadingId++;
    return 0;
}

/* ---- 4. Driving the table -------------------------------------------------- */

/* Column letters: 1 = A, 26 = Z, 27 = AA. */
static void columnName(int32_t column, char *out) {
    char letters[8];
    int n = 0, i;
    while (column > 0 && n < 7) {
        letters[n++] = (char)('A' + (column - 1) % 26);
        column = (column - 1) / 26;
    }
    for (i = 0; i < n; ++i) out[i] = letters[n - 1 - i];
    out[n] = '\0';
}

/* Pulls one open sheet to its end. Returns 0 when the sheet was cut short. */
static int printSheet(const ZqSSReaderInterface *table, ZqSheetContext *sheet,
                      ZqHostEnvironment *environment) {
    ZqReaderChunk chunk;
    char column[8];
    int complete = 1;
    /* One record for the whole sheet: the module relies on getting it back
     * unchanged on every pull. */
    memset(&chunk, 0, sizeof(chunk));
    environment->errorCode = 0;
    while (table->nextChunk(sheet, &chunk) == ZQ_CHUNK_READY) {
        if (chunk.kind == ZQ_CHUNK_CELL) {
            ZqCellChunkBody *cell = &chunk.body.cell;
            /* Format-only cells carry no text. */
            if (cell->fontChanged == ZQ_FONT_WRITTEN && cell->text != NULL) {
                columnName(cell->column, column);
                printf("  %s%d  %s\n", column, (int)cell->row, cell->text);
                free(cell->text); /* the host's block, done with */
            } else if (cell->fontChanged == ZQ_FONT_WRITTEN && cell->textLength > 0) {
                complete = 0; /* the callback refused the text block */
            }
        } else if (chunk.kind == ZQ_CHUNK_OBJECT) {
            /* The descriptor and an embedded object's stream are the host's. */
            ZqGraphicObjectInfo *info = chunk.body.object.objectInfo;
            if (info != NULL) {
                ZqEmbeddedObjectStream *data = (ZqEmbeddedObjectStream *)info->dataStream;
                if (data != NULL) data->destroy(info->dataStream);
                environment->allocator.free(&environment->allocator, info);
            }
        }
    }
    /* The end came early when a cell line addressed a cell outside the grid. */
    if (environment->errorCode == ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS) complete = 0;
    return complete;
}

int main(int argc, char **argv) {
    ZqSSReaderInterface table;
    FileStream stream;
    static ZqHostEnvironment environment; /* 8.8 KB: static rather than on the stack */
    ZqDocumentContext *document;
    ZqDocumentInfo info;
    int32_t i;
    int status = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: %s DOCUMENT.zqs\n", argv[0]);
        return 2;
    }

    /* Load: linked with -lzqread, the export is an ordinary function (a host
     * that loads the module at run time takes it from dlsym instead). */
    memset(&table, 0, sizeof(table));
    zqGetSSReaderInterface(&table);

    memset(&stream, 0, sizeof(stream));
    stream.file = fopen(argv[1], "rb");
    if (stream.file == NULL) {
        perror(argv[1]);
        return 1;
    }
    stream.base.begin = streamBegin;
    stream.base.read = streamRead;
    stream.base.seek = streamSeek;
    stream.base.tell = streamTell;
    stream.base.end = streamEnd;

    environment.openFile = hostOpenFile;
    environment.allocator.alloc = hostAlloc;
    environment.allocator.free = hostFree;
    environment.allocator.calloc = hostCalloc;
    environment.allocator.realloc = hostRealloc;

    /* Create: the context keeps the stream and environment until destroy. */
    document = table.createDocument(0, 0, &stream.base, &environment, 0, 0);
    if (document == NULL) {
        fprintf(stderr, "%s: out of memory\n", argv[1]);
        fclose(stream.file);
        return 1;
    }

    /* Open: one pass over the document gives the list of sheets. The
     * entries stay the module's until destroyDocument. */
    memset(&info, 0, sizeof(info));
    if (table.openDocument(document, &info, 0) != 1) {
        fprintf(stderr, "%s: not a document of this format, or damaged\n", argv[1]);
        status = 1;
    } else if (info.sheetCount == 0) {
        fprintf(stderr, "%s: the document has no sheets\n", argv[1]);
        status = 1;
    }

    /* Sheets, one at a time: they all read through the one stream. */
    for (i = 0; status == 0 && i < info.sheetCount; ++i) { /* stops at the first failure */
        SheetState state = {1};
        ZqSheetContext *sheet = table.openSheet(document, (ZqHostWord)&state,
                                                info.sheets[i].viewOffset, sheetCallback, 0);
        printf("sheet %d \"%.512s\"\n", (int)(i + 1), info.sheets[i].name);
        if (sheet == NULL) {
            fprintf(stderr, "%s: sheet %d cannot be opened\n", argv[1], (int)(i + 1));
            status = 1;
            continue;
        }
        if (!printSheet(&table, sheet, &environment)) {
            fprintf(stderr, "%s: sheet %d is incomplete\n", argv[1], (int)(i + 1));
            status = 1;
        }
        table.closeSheet(sheet);
    }

    /* Destroy: the module gives back everything it took. */
    table.destroyDocument(document);
    fclose(stream.file);
    if (liveBlocks != 0) {
        fprintf(stderr, "%s: %ld blocks still live\n", argv[1], liveBlocks);
        status = 1;
    }
    return status;
}
