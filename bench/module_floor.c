/*
 * module_floor: the floor of the tool benchmark. The module's full read of a
 * document from memory, driven through its table of operations by the least
 * a host can be: the file read into one block, a one-byte read that is a
 * bounds check and a byte copy, malloc for every block, a text block freed
 * as soon as its record is pulled, every record of every sheet pulled.
 * Nothing is written. What any host (ours: the stream, the C++ API, a
 * writer) costs beyond this is its own.
 *
 *   module_floor LIBRARY DOCUMENT
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zqread/zqread.h"

typedef struct Bytes {
    HostStream base; /* first: the module's pointer is the whole stream */
    const char *data;
    int32_t size;
    int32_t position;
} Bytes;

static int32_t bytesBegin(HostStream *stream) {
    ((Bytes *)stream)->position = 0;
    return 1;
}

/* Any read but one byte within the data: kept out of the one-byte path, so
 * that the compiler gives that path no frame of its own. */
static __attribute__((noinline)) int32_t bytesReadMore(Bytes *b, void *buffer, uint32_t count) {
    uint32_t left = (uint32_t)(b->size - b->position);
    if (count > left) count = left;
    memcpy(buffer, b->data + b->position, count);
    b->position += (int32_t)count;
    return (int32_t)count;
}

static int32_t bytesRead(HostStream *stream, void *buffer, uint32_t count) {
    Bytes *b = (Bytes *)stream;
    if (count == 1 && b->position < b->size) {
        *(char *)buffer = b->data[b->position++];
        return 1;
    }
    return bytesReadMore(b, buffer, count);
}

static int32_t bytesSeek(HostStream *stream, int32_t offset, int32_t whence) {
    Bytes *b = (Bytes *)stream;
    int32_t base = whence == 1 ? b->position : whence == 2 ? b->size : 0;
    if (base + offset < 0 || base + offset > b->size) return 0;
    b->position = base + offset;
    return 1;
}

static int32_t bytesTell(HostStream *stream) { return ((Bytes *)stream)->position; }
static int32_t bytesEnd(HostStream *stream) {
    (void)stream;
    return 1;
}

static void *hostAlloc(HostAllocator *a, uint32_t size) {
    (void)a;
    return size >= 0x80000000u ? NULL : malloc(size ? size : 1);
}
static int32_t hostFree(HostAllocator *a, void *block) {
    (void)a;
    free(block);
    return 1;
}
static void *hostCalloc(HostAllocator *a, uint32_t count, uint32_t size) {
    (void)a;
    if (size != 0 && count >= 0x80000000u / size) return NULL;
    return calloc(count ? count : 1, size ? size : 1);
}
static void *hostRealloc(HostAllocator *a, void *block, uint32_t size) {
    (void)a;
    return size >= 0x80000000u ? NULL : realloc(block, size ? size : 1);
}
static HostStream *hostOpenFile(HostEnvironment *e, const char *path, const char *mode) {
    (void)e;
    (void)path;
    (void)mode;
    return NULL;
}

static ZqHostWord sheetCallback(ZqHostWord cookie, int32_t request, int64_t argument,
                                int32_t reserved) {
    (void)reserved;
    if (request == REQUEST_ALLOCATE_TEXT) {
        if (argument <= 0 || argument >= 0x80000000) return 0;
        return (ZqHostWord)malloc((size_t)argument);
    }
    if (request == REQUEST_REGISTER_SHADING) return (ZqHostWord)(++*(int32_t *)cookie);
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s LIBRARY DOCUMENT\n", argv[0]);
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    /* POSIX's way from dlsym's object pointer to a function pointer. */
    ZqGetSSReaderInterfaceFn get = NULL;
    void *symbol = library ? dlsym(library, "zqGetSSReaderInterface") : NULL;
    memcpy(&get, &symbol, sizeof(get));
    if (get == NULL) {
        fprintf(stderr, "%s: %s\n", argv[1], dlerror());
        return 1;
    }
    SSReaderInterface table;
    memset(&table, 0, sizeof(table));
    get(&table);

    int descriptor = open(argv[2], O_RDONLY);
    struct stat status;
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || status.st_size >= 0x7FFFFFFF) {
        perror(argv[2]);
        return 1;
    }
    char *data = malloc((size_t)status.st_size + 1);
    size_t have = 0;
    while (data != NULL && have < (size_t)status.st_size) {
        ssize_t n = read(descriptor, data + have, (size_t)status.st_size - have);
        if (n <= 0) break;
        have += (size_t)n;
    }
    close(descriptor);

    Bytes stream;
    memset(&stream, 0, sizeof(stream));
    stream.data = data;
    stream.size = (int32_t)have;
    stream.base.begin = bytesBegin;
    stream.base.read = bytesRead;
    stream.base.seek = bytesSeek;
    stream.base.tell = bytesTell;
    stream.base.end = bytesEnd;

    static HostEnvironment environment;
    environment.openFile = hostOpenFile;
    environment.allocator.alloc = hostAlloc;
    environment.allocator.free = hostFree;
    environment.allocator.calloc = hostCalloc;
    environment.allocator.realloc = hostRealloc;

    DocumentContext *document = table.createDocument(0, 0, &stream.base, &environment, 0, 0);
    DocumentInfo info;
    memset(&info, 0, sizeof(info));
    if (document == NULL || table.openDocument(document, &info, 0) != 1) {
        fprintf(stderr, "%s: cannot be opened\n", argv[2]);
        return 1;
    }
    long long records = 0, cells = 0;
    for (int32_t i = 0; i < info.sheetCount; ++i) {
        int32_t shadings = 0;
        SheetContext *sheet = table.openSheet(document, (ZqHostWord)&shadings,
                                              info.sheets[i].viewOffset, sheetCallback, 0);
        if (sheet == NULL) continue;
        ReaderChunk chunk;
        memset(&chunk, 0, sizeof(chunk));
        while (table.nextChunk(sheet, &chunk) == ZQ_CHUNK_READY) {
            ++records;
            if (chunk.kind == CHUNK_CELL) {
                ++cells;
                free(chunk.body.cell.text);
                chunk.body.cell.text = NULL;
            } else if (chunk.kind == CHUNK_OBJECT && chunk.body.object.objectInfo != NULL) {
                GraphicObjectInfo *object = chunk.body.object.objectInfo;
                EmbeddedObjectStream *embedded = (EmbeddedObjectStream *)object->dataStream;
                if (embedded != NULL) embedded->destroy(object->dataStream);
                free(object);
            }
        }
        table.closeSheet(sheet);
    }
    table.destroyDocument(document);
    free(data);
    printf("%lld records, %lld cells\n", records, cells);
    return 0;
}
