/*
 * zqread: reader module for the line-oriented spreadsheet text format that
 * begins "*BEGIN SPREADSHEETS VERSION=".
 *
 * This header is everything a host shares with the module: the one export,
 * the table of operations it fills, the host's own service objects that the
 * module calls, and the records handed back on every pull. It compiles as C
 * and as C++.
 *
 * Layouts. Hosts of this module read the shared records by byte position.
 * In a 32-bit build (pointers of 4 bytes) every record below has the host's
 * 32-bit layout exactly; the offsets are checked at compile time at the end
 * of this file. In a 64-bit build the field order and the width of every
 * non-pointer field stay the same; pointers take 8 bytes and are aligned
 * naturally, so the offsets behind a pointer move. The 64-bit offsets are
 * written beside each record ("64:") and checked the same way.
 *
 * HostStream and EmbeddedObjectStream put begin/read/seek/tell/end at the
 * same offsets in both widths, since a host calls an embedded object stream
 * through the slots of its own stream type.
 *
 * Linking: a Linux shared object exports by name only; the export has no
 * ordinal (the platform has none). The library records its own handle at
 * load time and keeps no other global state.
 */
#ifndef ZQREAD_H
#define ZQREAD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define ZQ_EXPORT __declspec(dllexport)
#else
#define ZQ_EXPORT __attribute__((visibility("default")))
#endif

/* A host value as wide as a pointer: 32 bits in the 32-bit layout. Used for
 * the sheet callback's cookie and its result, which a 64-bit host needs to
 * carry a pointer. */
typedef uintptr_t ZqHostWord;

typedef struct HostStream HostStream;
typedef struct HostAllocator HostAllocator;
typedef struct HostEnvironment HostEnvironment;
typedef struct DocumentContext DocumentContext;
typedef struct SheetContext SheetContext;

/* ---- Host stream ------------------------------------------------------- */

typedef int32_t (*HostStreamBeginFn)(HostStream *stream);
typedef int32_t (*HostStreamReadFn)(HostStream *stream, void *buffer, uint32_t count);
typedef int32_t (*HostStreamSeekFn)(HostStream *stream, int32_t offset, int32_t whence);
typedef int32_t (*HostStreamTellFn)(HostStream *stream);
typedef int32_t (*HostStreamEndFn)(HostStream *stream);
typedef int32_t (*HostStreamQueryFn)(HostStream *stream, char *name, int32_t kind);
typedef int32_t (*HostStreamDestroyFn)(HostStream *stream);

/* The document's byte stream, lent by the host. The module reads only
 * streamTag and the five operations; the words before them have the shape of
 * the first fields of EmbeddedObjectStream so that the slots line up.
 *   32-bit: streamTag 20, begin 32, read 36, seek 44, tell 48, end 52 (56)
 *   64-bit: streamTag 28, begin 40, read 48, seek 64, tell 72, end 80 (88) */
struct HostStream {
    int32_t hostWord0;
    int32_t hostWord1;
    int32_t hostWord2;
    void *hostObject;
    int32_t hostWord4;
    int32_t streamTag;
    int32_t hostReserved[2];
    HostStreamBeginFn begin;
    HostStreamReadFn read;
    void *hostSlot10;
    HostStreamSeekFn seek;
    HostStreamTellFn tell;
    HostStreamEndFn end; /* may be null */
};

/* ---- Host environment -------------------------------------------------- */

typedef void *(*HostAllocFn)(HostAllocator *allocator, uint32_t size);
typedef int32_t (*HostFreeFn)(HostAllocator *allocator, void *block);
typedef void *(*HostCallocFn)(HostAllocator *allocator, uint32_t count, uint32_t size);
typedef void *(*HostReallocFn)(HostAllocator *allocator, void *block, uint32_t size);

/* The allocator sub-object; its operations take its own address first.
 *   32-bit: alloc 4, free 8, calloc 16, realloc 44 (48 bytes)
 *   64-bit: alloc 8, free 16, calloc 32, realloc 88 (96 bytes) */
struct HostAllocator {
    int32_t allocatorTag;
    HostAllocFn alloc;
    HostFreeFn free;
    void *hostSlot3;
    HostCallocFn calloc;
    void *hostSlots5to10[6];
    HostReallocFn realloc;
};

typedef HostStream *(*HostOpenFileFn)(HostEnvironment *environment, const char *path,
                                      const char *mode);

/* The host's environment: file opening for linked objects, the allocator and
 * the one error report.
 *   32-bit: openFile 100, allocator 148, errorCode 8804 (8808 bytes)
 *   64-bit: openFile 104, allocator 160, errorCode 8864 (8872 bytes) */
struct HostEnvironment {
    int32_t hostWords0to24[25];
    HostOpenFileFn openFile;
    int32_t hostWords26to36[11];
    HostAllocator allocator;
    uint8_t hostReserved[8608];
    int32_t errorCode; /* set to ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS, never read */
};

#define ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS 4

/* ---- Sheet callback ---------------------------------------------------- */

/* hostCallback(hostCookie, request, argument, 0). For REQUEST_ALLOCATE_TEXT
 * the argument is a byte count and the result a host-owned block (or 0); for
 * REQUEST_REGISTER_SHADING the argument is the address of a ShadingSpec and
 * the result a shading id in its low 32 bits. */
typedef ZqHostWord (*HostSheetCallback)(ZqHostWord hostCookie, int32_t request, int64_t argument,
                                        int32_t reserved);

#define REQUEST_ALLOCATE_TEXT 0
#define REQUEST_REGISTER_SHADING 2

/* A fill pattern registered with the host (16 bytes). */
typedef struct ShadingSpec {
    int32_t pattern;
    int32_t percent;
    int32_t foreground;
    int32_t background;
} ShadingSpec;

/* ---- Document summary -------------------------------------------------- */

/* One sheet of the document (540 bytes in both widths). */
typedef struct SheetEntry {
    char name[512];
    int32_t nameLength;
    uint8_t entryMark;
    uint8_t reserved517[3];
    int32_t entryFlags;
    int32_t viewOffset; /* pass back to openSheet */
    int32_t nameCount;
    uint8_t reserved532[8];
} SheetEntry;

/* The host's summary record: 32-bit 1036 bytes, sheets at 1032;
 * 64-bit 1040 bytes, sheets at 1032. */
typedef struct DocumentInfo {
    int32_t sheetCount;
    uint8_t hostReserved[1028];
    SheetEntry *sheets; /* owned by the module until destroyDocument */
} DocumentInfo;

/* ---- Fonts ------------------------------------------------------------- */

/* 44 bytes in both widths. */
typedef struct FontSpec {
    char face[32];
    int32_t size; /* points */
    uint8_t bold;
    uint8_t italic;
    uint8_t underline;
    uint8_t reserved39;
    uint16_t familyFlags;
    uint8_t reserved42[2];
} FontSpec;

/* ---- Embedded object stream -------------------------------------------- */

/* Handed to the host in GraphicObjectInfo.dataStream; the host calls it as a
 * HostStream (cast the pointer), so every operation takes a HostStream first.
 *   32-bit: dataSize 8, sheet 12, objectIndex 16, streamTag 20, begin 32,
 *           read 36, seek 44, tell 48, end 52, queryProperty 56, destroy 60 (68)
 *   64-bit: dataSize 8, sheet 16, objectIndex 24, streamTag 28, begin 40,
 *           read 48, seek 64, tell 72, end 80, queryProperty 88, destroy 96 (112) */
typedef struct EmbeddedObjectStream {
    int32_t streamType; /* always 3 */
    int32_t reserved4;
    int32_t dataSize;
    SheetContext *sheet;
    int32_t objectIndex;
    int32_t streamTag;
    int32_t reserved24[2];
    HostStreamBeginFn begin;
    HostStreamReadFn read;
    void *reservedSlot40;
    HostStreamSeekFn seek;
    HostStreamTellFn tell;
    HostStreamEndFn end;
    HostStreamQueryFn queryProperty; /* kind 2, "AG_PAGESIZE": the size text */
    HostStreamDestroyFn destroy;     /* frees the record */
    uint32_t reserved64;
} EmbeddedObjectStream;

/* ---- Records of a sheet ------------------------------------------------ */

#define CHUNK_SHEET 10
#define CHUNK_COLUMNS 11
#define CHUNK_ROWS 12
#define CHUNK_CELL 15
#define CHUNK_SHEET_OPTION 16
#define CHUNK_OBJECT 17

/* Descriptor of a graphic object, allocated per object chunk from the host
 * allocator and owned by the host. 32-bit 52 bytes; 64-bit 56 bytes with
 * dataStream at 32. */
typedef struct GraphicObjectInfo {
    int32_t descriptorTag; /* 36 */
    int32_t reserved4[2];
    int32_t lineStyle;
    int32_t lineColour;
    int32_t descriptorFlag; /* 1 */
    int32_t reserved24[2];
    HostStream *dataStream; /* linked file, EmbeddedObjectStream or null */
    int32_t reserved36[4];
} GraphicObjectInfo;

/* Offsets in the comments of the bodies count from the start of the record. */
typedef struct SheetChunkBody {
    int32_t sheetType;          /* 8 */
    int32_t lastRow;            /* 12 */
    int32_t lastColumn;         /* 16 */
    int32_t sheetFlag1;         /* 20 */
    int32_t sheetFlag2;         /* 24 */
    int32_t defaultColumnWidth; /* 28 */
    int32_t defaultFontSize;    /* 32, points x 20 */
    int32_t pageSettings[5];    /* 36 */
    int32_t defaultFontFlag;    /* 56 */
    FontSpec defaultFont;       /* 60 */
    int32_t defaultShadingId;   /* 104 */
    int32_t reserved108[4];
    int32_t sheetFlag3; /* 124 */
    int32_t reserved128[12];
} SheetChunkBody;

/* CHUNK_COLUMNS and CHUNK_ROWS: a width or height, or a hidden range. */
typedef struct ExtentChunkBody {
    int32_t first;  /* 8 */
    int32_t last;   /* 12 */
    int32_t extent; /* 16, 0 for a hidden range */
    int32_t reserved20[39];
} ExtentChunkBody;

typedef struct SheetOptionChunkBody {
    int32_t optionValue; /* 8 */
    int32_t reserved12[41];
} SheetOptionChunkBody;

/* 32-bit offsets; in the 64-bit layout text takes 16..23 and every field
 * behind it moves by 4 (textLength 24, ..., font 80, shadingId 124). */
typedef struct CellChunkBody {
    int32_t column;     /* 8 */
    int32_t row;        /* 12 */
    char *text;         /* 16, host block from REQUEST_ALLOCATE_TEXT */
    int32_t textLength; /* 20, with the NUL; 0 without text */
    uint16_t cellFlags; /* 24 */
    uint8_t reserved26[2];
    int32_t backColour;       /* 28 */
    int32_t textColour;       /* 32 */
    int32_t hasBorders;       /* 36 */
    uint8_t leftBorderStyle;  /* 40 */
    uint8_t reserved41[3];
    int32_t leftBorderColour; /* 44 */
    uint8_t topBorderStyle;   /* 48 */
    uint8_t reserved49[3];
    int32_t topBorderColour;   /* 52 */
    uint8_t rightBorderStyle;  /* 56 */
    uint8_t reserved57[3];
    int32_t rightBorderColour; /* 60 */
    uint8_t bottomBorderStyle; /* 64 */
    uint8_t reserved65[3];
    int32_t bottomBorderColour; /* 68 */
    int32_t fontChanged;        /* 72 */
    FontSpec font;              /* 76 */
    int32_t shadingId;          /* 120 */
    uint8_t trailerFlag;        /* 124 */
    uint8_t reserved125[3];
    int32_t trailerCode;  /* 128 */
    int32_t trailerValue; /* 132 */
    int32_t reserved136[10];
} CellChunkBody;

typedef struct FrameLine {
    uint8_t style;
    uint8_t reserved[3];
    int32_t colour;
} FrameLine;

/* 32-bit offsets; in the 64-bit layout objectInfo takes 48..55 and the
 * fields behind it move by 8 (hasFrame 68, frame 72). */
typedef struct ObjectChunkBody {
    int32_t objectType; /* 8, always 21 */
    int32_t fromColumn; /* 12 */
    int32_t fromRow;    /* 16 */
    int32_t toColumn;   /* 20 */
    int32_t toRow;      /* 24 */
    int32_t fromX;      /* 28 */
    int32_t fromY;      /* 32, 1/256 units */
    int32_t toX;        /* 36 */
    int32_t toY;        /* 40 */
    GraphicObjectInfo *objectInfo; /* 44 */
    int32_t reserved48[3];
    int32_t hasFrame;   /* 60 */
    FrameLine frame[4]; /* 64 */
    int32_t reserved96[20];
} ObjectChunkBody;

/* The record the host passes to every nextChunk. 176 bytes in the 32-bit
 * layout, 184 in the 64-bit one. */
typedef struct ReaderChunk {
    int32_t kind;
    int32_t reserved4;
    union {
        SheetChunkBody sheet;
        ExtentChunkBody extent; /* CHUNK_COLUMNS, CHUNK_ROWS */
        SheetOptionChunkBody option;
        CellChunkBody cell;
        ObjectChunkBody object;
    } body;
} ReaderChunk;

/* ---- The table of operations ------------------------------------------- */

typedef DocumentContext *(*CreateDocumentFn)(uint32_t hostHandle, uint32_t ignored,
                                             HostStream *stream, HostEnvironment *environment,
                                             uint32_t hostValue, uint32_t optionFlags);
typedef void (*DestroyDocumentFn)(DocumentContext *document);
typedef int32_t (*QueryValueFn)(uint32_t first, uint32_t second);
typedef int32_t (*OpenDocumentFn)(DocumentContext *document, DocumentInfo *info, int32_t flag);
typedef SheetContext *(*OpenSheetFn)(DocumentContext *document, ZqHostWord hostCookie,
                                     int32_t viewOffset, HostSheetCallback hostCallback,
                                     int32_t openFlags);
typedef int32_t (*NextChunkFn)(SheetContext *sheet, ReaderChunk *chunk);
typedef void (*CloseSheetFn)(SheetContext *sheet);

/* Option flags of createDocument and open flags of openSheet. */
#define ZQ_OPTION_NO_OBJECTS 1u
#define ZQ_OPEN_NO_OBJECT_STREAMS 1

/* nextChunk results */
#define ZQ_CHUNK_READY 0
#define ZQ_CHUNK_END 1
#define ZQ_CHUNK_NO_SHEET (-1)

/* The host owns the table; the export writes slots 0, 1, 2, 4, 6, 7, 8,
 * sets slot 5 to null and leaves slot 3 and anything behind slot 8 alone. */
typedef struct SSReaderInterface {
    CreateDocumentFn createDocument; /* 0 */
    DestroyDocumentFn destroyDocument;
    QueryValueFn queryValue;
    void *hostSlot3;
    OpenDocumentFn openDocument; /* 4 */
    void *slot5;
    OpenSheetFn openSheet; /* 6 */
    NextChunkFn nextChunk;
    CloseSheetFn closeSheet; /* 8 */
} SSReaderInterface;

typedef SSReaderInterface *(*ZqGetSSReaderInterfaceFn)(SSReaderInterface *table);

ZQ_EXPORT SSReaderInterface *zqGetSSReaderInterface(SSReaderInterface *table);

/* ---- Layout checks ----------------------------------------------------- */

#ifdef __cplusplus
#define ZQ_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define ZQ_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
#define ZQ_AT(type, member, p32, p64)                                                   \
    ZQ_STATIC_ASSERT(offsetof(type, member) == (sizeof(void *) == 4 ? (p32) : (p64)), \
                     #type "." #member " offset")
#define ZQ_SIZE(type, s32, s64) \
    ZQ_STATIC_ASSERT(sizeof(type) == (sizeof(void *) == 4 ? (s32) : (s64)), #type " size")

ZQ_AT(HostStream, streamTag, 20, 28);
ZQ_AT(HostStream, begin, 32, 40);
ZQ_AT(HostStream, read, 36, 48);
ZQ_AT(HostStream, seek, 44, 64);
ZQ_AT(HostStream, tell, 48, 72);
ZQ_AT(HostStream, end, 52, 80);

ZQ_AT(EmbeddedObjectStream, streamType, 0, 0);
ZQ_AT(EmbeddedObjectStream, dataSize, 8, 8);
ZQ_AT(EmbeddedObjectStream, sheet, 12, 16);
ZQ_AT(EmbeddedObjectStream, objectIndex, 16, 24);
ZQ_AT(EmbeddedObjectStream, streamTag, 20, 28);
ZQ_AT(EmbeddedObjectStream, begin, 32, 40);
ZQ_AT(EmbeddedObjectStream, read, 36, 48);
ZQ_AT(EmbeddedObjectStream, reservedSlot40, 40, 56);
ZQ_AT(EmbeddedObjectStream, seek, 44, 64);
ZQ_AT(EmbeddedObjectStream, tell, 48, 72);
ZQ_AT(EmbeddedObjectStream, end, 52, 80);
ZQ_AT(EmbeddedObjectStream, queryProperty, 56, 88);
ZQ_AT(EmbeddedObjectStream, destroy, 60, 96);
ZQ_AT(EmbeddedObjectStream, reserved64, 64, 104);
ZQ_SIZE(EmbeddedObjectStream, 68, 112);

ZQ_AT(HostAllocator, alloc, 4, 8);
ZQ_AT(HostAllocator, free, 8, 16);
ZQ_AT(HostAllocator, calloc, 16, 32);
ZQ_AT(HostAllocator, realloc, 44, 88);
ZQ_AT(HostEnvironment, openFile, 100, 104);
ZQ_AT(HostEnvironment, allocator, 148, 160);
ZQ_AT(HostEnvironment, allocator.alloc, 152, 168);
ZQ_AT(HostEnvironment, allocator.free, 156, 176);
ZQ_AT(HostEnvironment, allocator.calloc, 164, 192);
ZQ_AT(HostEnvironment, allocator.realloc, 192, 248);
ZQ_AT(HostEnvironment, errorCode, 8804, 8864);

ZQ_SIZE(ShadingSpec, 16, 16);
ZQ_AT(SheetEntry, nameLength, 512, 512);
ZQ_AT(SheetEntry, entryMark, 516, 516);
ZQ_AT(SheetEntry, entryFlags, 520, 520);
ZQ_AT(SheetEntry, viewOffset, 524, 524);
ZQ_AT(SheetEntry, nameCount, 528, 528);
ZQ_SIZE(SheetEntry, 540, 540);
ZQ_AT(DocumentInfo, sheets, 1032, 1032);
ZQ_SIZE(DocumentInfo, 1036, 1040);

ZQ_AT(FontSpec, size, 32, 32);
ZQ_AT(FontSpec, bold, 36, 36);
ZQ_AT(FontSpec, italic, 37, 37);
ZQ_AT(FontSpec, underline, 38, 38);
ZQ_AT(FontSpec, familyFlags, 40, 40);
ZQ_SIZE(FontSpec, 44, 44);

ZQ_AT(GraphicObjectInfo, lineStyle, 12, 12);
ZQ_AT(GraphicObjectInfo, lineColour, 16, 16);
ZQ_AT(GraphicObjectInfo, descriptorFlag, 20, 20);
ZQ_AT(GraphicObjectInfo, dataStream, 32, 32);
ZQ_SIZE(GraphicObjectInfo, 52, 56);

ZQ_AT(ReaderChunk, body, 8, 8);
ZQ_AT(ReaderChunk, body.sheet.sheetType, 8, 8);
ZQ_AT(ReaderChunk, body.sheet.lastRow, 12, 12);
ZQ_AT(ReaderChunk, body.sheet.lastColumn, 16, 16);
ZQ_AT(ReaderChunk, body.sheet.sheetFlag1, 20, 20);
ZQ_AT(ReaderChunk, body.sheet.sheetFlag2, 24, 24);
ZQ_AT(ReaderChunk, body.sheet.defaultColumnWidth, 28, 28);
ZQ_AT(ReaderChunk, body.sheet.defaultFontSize, 32, 32);
ZQ_AT(ReaderChunk, body.sheet.pageSettings, 36, 36);
ZQ_AT(ReaderChunk, body.sheet.defaultFontFlag, 56, 56);
ZQ_AT(ReaderChunk, body.sheet.defaultFont, 60, 60);
ZQ_AT(ReaderChunk, body.sheet.defaultShadingId, 104, 104);
ZQ_AT(ReaderChunk, body.sheet.reserved108, 108, 108);
ZQ_AT(ReaderChunk, body.sheet.sheetFlag3, 124, 124);
ZQ_AT(ReaderChunk, body.sheet.reserved128, 128, 128);
ZQ_AT(ReaderChunk, body.extent.first, 8, 8);
ZQ_AT(ReaderChunk, body.extent.last, 12, 12);
ZQ_AT(ReaderChunk, body.extent.extent, 16, 16);
ZQ_AT(ReaderChunk, body.option.optionValue, 8, 8);
ZQ_AT(ReaderChunk, body.cell.column, 8, 8);
ZQ_AT(ReaderChunk, body.cell.row, 12, 12);
ZQ_AT(ReaderChunk, body.cell.text, 16, 16);
ZQ_AT(ReaderChunk, body.cell.textLength, 20, 24);
ZQ_AT(ReaderChunk, body.cell.cellFlags, 24, 28);
ZQ_AT(ReaderChunk, body.cell.backColour, 28, 32);
ZQ_AT(ReaderChunk, body.cell.textColour, 32, 36);
ZQ_AT(ReaderChunk, body.cell.hasBorders, 36, 40);
ZQ_AT(ReaderChunk, body.cell.leftBorderStyle, 40, 44);
ZQ_AT(ReaderChunk, body.cell.leftBorderColour, 44, 48);
ZQ_AT(ReaderChunk, body.cell.topBorderStyle, 48, 52);
ZQ_AT(ReaderChunk, body.cell.topBorderColour, 52, 56);
ZQ_AT(ReaderChunk, body.cell.rightBorderStyle, 56, 60);
ZQ_AT(ReaderChunk, body.cell.rightBorderColour, 60, 64);
ZQ_AT(ReaderChunk, body.cell.bottomBorderStyle, 64, 68);
ZQ_AT(ReaderChunk, body.cell.bottomBorderColour, 68, 72);
ZQ_AT(ReaderChunk, body.cell.fontChanged, 72, 76);
ZQ_AT(ReaderChunk, body.cell.font, 76, 80);
ZQ_AT(ReaderChunk, body.cell.shadingId, 120, 124);
ZQ_AT(ReaderChunk, body.cell.trailerFlag, 124, 128);
ZQ_AT(ReaderChunk, body.cell.trailerCode, 128, 132);
ZQ_AT(ReaderChunk, body.cell.trailerValue, 132, 136);
ZQ_AT(ReaderChunk, body.cell.reserved136, 136, 140);
ZQ_AT(ReaderChunk, body.object.objectType, 8, 8);
ZQ_AT(ReaderChunk, body.object.fromColumn, 12, 12);
ZQ_AT(ReaderChunk, body.object.fromRow, 16, 16);
ZQ_AT(ReaderChunk, body.object.toColumn, 20, 20);
ZQ_AT(ReaderChunk, body.object.toRow, 24, 24);
ZQ_AT(ReaderChunk, body.object.fromX, 28, 28);
ZQ_AT(ReaderChunk, body.object.fromY, 32, 32);
ZQ_AT(ReaderChunk, body.object.toX, 36, 36);
ZQ_AT(ReaderChunk, body.object.toY, 40, 40);
ZQ_AT(ReaderChunk, body.object.objectInfo, 44, 48);
ZQ_AT(ReaderChunk, body.object.reserved48, 48, 56);
ZQ_AT(ReaderChunk, body.object.hasFrame, 60, 68);
ZQ_AT(ReaderChunk, body.object.frame, 64, 72);
ZQ_AT(ReaderChunk, body.object.reserved96, 96, 104);
ZQ_SIZE(ReaderChunk, 176, 184);
ZQ_SIZE(FrameLine, 8, 8);

ZQ_AT(SSReaderInterface, createDocument, 0, 0);
ZQ_AT(SSReaderInterface, openDocument, 16, 32);
ZQ_AT(SSReaderInterface, closeSheet, 32, 64);
ZQ_SIZE(SSReaderInterface, 36, 72);

#undef ZQ_AT
#undef ZQ_SIZE

#ifdef __cplusplus
}
#endif

#endif /* ZQREAD_H */
