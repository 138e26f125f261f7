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
 * ZqHostStream and ZqEmbeddedObjectStream put begin/read/seek/tell/end at the
 * same offsets in both widths, since a host calls an embedded object stream
 * through the slots of its own stream type.
 *
 * Linking: a Linux shared object exports by name only; the export has no
 * ordinal (the platform has none). The library keeps no global state.
 *
 * Names. Every name this header declares begins with Zq (types) or ZQ_
 * (constants and macros), the export with zq, so that nothing of it meets a
 * host's own names in C's one global namespace. The names of release 1.0.0
 * (HostStream, ReaderChunk, CHUNK_CELL, REQUEST_ALLOCATE_TEXT, ...) stay
 * available as aliases of the prefixed ones while ZQREAD_COMPAT_1_0 is
 * defined, which this header does for every 1.x release unless the host
 * defines ZQREAD_NO_COMPAT before including it; the list is at the end of
 * this file. The aliases are typedefs and macros: `struct HostStream` (the
 * old tag) is `struct ZqHostStream` now.
 */
#ifndef ZQREAD_H
#define ZQREAD_H

#include <stddef.h>
#include <stdint.h>

#include "zqread/version.h" /* ZQREAD_VERSION_MAJOR, ..., ZQREAD_VERSION_STRING */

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

typedef struct ZqHostStream ZqHostStream;
typedef struct ZqHostAllocator ZqHostAllocator;
typedef struct ZqHostEnvironment ZqHostEnvironment;
typedef struct ZqDocumentContext ZqDocumentContext;
typedef struct ZqSheetContext ZqSheetContext;

/* ---- Host stream ------------------------------------------------------- */

typedef int32_t (*ZqHostStreamBeginFn)(ZqHostStream *stream);
typedef int32_t (*ZqHostStreamReadFn)(ZqHostStream *stream, void *buffer, uint32_t count);
typedef int32_t (*ZqHostStreamSeekFn)(ZqHostStream *stream, int32_t offset, int32_t whence);
typedef int32_t (*ZqHostStreamTellFn)(ZqHostStream *stream);
typedef int32_t (*ZqHostStreamEndFn)(ZqHostStream *stream);
typedef int32_t (*ZqHostStreamQueryFn)(ZqHostStream *stream, char *name, int32_t kind);
typedef int32_t (*ZqHostStreamDestroyFn)(ZqHostStream *stream);

/* The document's byte stream, lent by the host. The module reads only
 * streamTag and the five operations; the words before them have the shape of
 * the first fields of ZqEmbeddedObjectStream so that the slots line up.
 *   32-bit: streamTag 20, begin 32, read 36, seek 44, tell 48, end 52 (56)
 *   64-bit: streamTag 28, begin 40, read 48, seek 64, tell 72, end 80 (88) */
struct ZqHostStream {
    int32_t hostWord0;
    int32_t hostWord1;
    int32_t hostWord2;
    void *hostObject;
    int32_t hostWord4;
    int32_t streamTag;
    int32_t hostReserved[2];
    ZqHostStreamBeginFn begin;
    ZqHostStreamReadFn read;
    void *hostSlot10;
    ZqHostStreamSeekFn seek;
    ZqHostStreamTellFn tell;
    ZqHostStreamEndFn end; /* may be null */
};

/* ---- Host environment -------------------------------------------------- */

typedef void *(*ZqHostAllocFn)(ZqHostAllocator *allocator, uint32_t size);
typedef int32_t (*ZqHostFreeFn)(ZqHostAllocator *allocator, void *block);
typedef void *(*ZqHostCallocFn)(ZqHostAllocator *allocator, uint32_t count, uint32_t size);
typedef void *(*ZqHostReallocFn)(ZqHostAllocator *allocator, void *block, uint32_t size);

/* The allocator sub-object; its operations take its own address first.
 *   32-bit: alloc 4, free 8, calloc 16, realloc 44 (48 bytes)
 *   64-bit: alloc 8, free 16, calloc 32, realloc 88 (96 bytes) */
struct ZqHostAllocator {
    int32_t allocatorTag;
    ZqHostAllocFn alloc;
    ZqHostFreeFn free;
    void *hostSlot3;
    ZqHostCallocFn calloc;
    void *hostSlots5to10[6];
    ZqHostReallocFn realloc;
};

typedef ZqHostStream *(*ZqHostOpenFileFn)(ZqHostEnvironment *environment, const char *path,
                                          const char *mode);

/* The host's environment: file opening for linked objects, the allocator and
 * the one error report.
 *   32-bit: openFile 100, allocator 148, errorCode 8804 (8808 bytes)
 *   64-bit: openFile 104, allocator 160, errorCode 8864 (8872 bytes) */
struct ZqHostEnvironment {
    int32_t hostWords0to24[25];
    ZqHostOpenFileFn openFile;
    int32_t hostWords26to36[11];
    ZqHostAllocator allocator;
    uint8_t hostReserved[8608];
    int32_t errorCode; /* set to ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS, never read */
};

#define ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS 4

/* ---- Sheet callback ---------------------------------------------------- */

/* hostCallback(hostCookie, request, argument, 0). For ZQ_REQUEST_ALLOCATE_TEXT
 * the argument is a byte count and the result a host-owned block (or 0); for
 * ZQ_REQUEST_REGISTER_SHADING the argument is the address of a ZqShadingSpec and
 * the result a shading id in its low 32 bits. */
typedef ZqHostWord (*ZqHostSheetCallback)(ZqHostWord hostCookie, int32_t request, int64_t argument,
                                          int32_t reserved);

#define ZQ_REQUEST_ALLOCATE_TEXT 0
#define ZQ_REQUEST_REGISTER_SHADING 2

/* A fill pattern registered with the host (16 bytes). */
typedef struct ZqShadingSpec {
    int32_t pattern;
    int32_t percent;
    int32_t foreground;
    int32_t background;
} ZqShadingSpec;

/* ---- Document summary -------------------------------------------------- */

/* One sheet of the document (540 bytes in both widths). */
typedef struct ZqSheetEntry {
    char name[512];
    int32_t nameLength;
    uint8_t entryMark;
    uint8_t reserved517[3];
    int32_t entryFlags;
    int32_t viewOffset; /* pass back to openSheet */
    int32_t nameCount;
    uint8_t reserved532[8];
} ZqSheetEntry;

/* The host's summary record: 32-bit 1036 bytes, sheets at 1032;
 * 64-bit 1040 bytes, sheets at 1032. */
typedef struct ZqDocumentInfo {
    int32_t sheetCount;
    uint8_t hostReserved[1028];
    ZqSheetEntry *sheets; /* owned by the module until destroyDocument */
} ZqDocumentInfo;

/* ---- Fonts ------------------------------------------------------------- */

/* 44 bytes in both widths. */
typedef struct ZqFontSpec {
    char face[32];
    int32_t size; /* points */
    uint8_t bold;
    uint8_t italic;
    uint8_t underline;
    uint8_t reserved39;
    uint16_t familyFlags;
    uint8_t reserved42[2];
} ZqFontSpec;

/* ---- Embedded object stream -------------------------------------------- */

/* Handed to the host in ZqGraphicObjectInfo.dataStream; the host calls it as a
 * ZqHostStream (cast the pointer), so every operation takes a ZqHostStream first.
 *   32-bit: dataSize 8, sheet 12, objectIndex 16, streamTag 20, begin 32,
 *           read 36, seek 44, tell 48, end 52, queryProperty 56, destroy 60 (68)
 *   64-bit: dataSize 8, sheet 16, objectIndex 24, streamTag 28, begin 40,
 *           read 48, seek 64, tell 72, end 80, queryProperty 88, destroy 96 (112) */
typedef struct ZqEmbeddedObjectStream {
    int32_t streamType; /* always 3 */
    int32_t reserved4;
    int32_t dataSize;
    ZqSheetContext *sheet;
    int32_t objectIndex;
    int32_t streamTag;
    int32_t reserved24[2];
    ZqHostStreamBeginFn begin;
    ZqHostStreamReadFn read;
    void *reservedSlot40;
    ZqHostStreamSeekFn seek;
    ZqHostStreamTellFn tell;
    ZqHostStreamEndFn end;
    ZqHostStreamQueryFn queryProperty; /* kind 2, "AG_PAGESIZE": the size text */
    ZqHostStreamDestroyFn destroy;     /* frees the record */
    uint32_t reserved64;
} ZqEmbeddedObjectStream;

/* ---- Cell flags ---------------------------------------------------------
 *
 * ZqCellChunkBody.cellFlags says where a cell's content sits in it and
 * whether it wraps. The alignment codes of the cell's format code set at most
 * one horizontal and one vertical bit (each code clears the bits of the
 * others it replaces), the wrap codes one of the two wrap bits; the document's
 * defaults come first. No other bit is ever set. */
#define ZQ_CELL_MIDDLE 0x0001u  /* vertically centred (code ,VC) */
#define ZQ_CELL_BOTTOM 0x0002u  /* at the bottom (,VB; the default of texts and numbers) */
#define ZQ_CELL_CENTRE 0x0004u  /* centred (,3) */
#define ZQ_CELL_RIGHT 0x0008u   /* right-aligned (,2) */
#define ZQ_CELL_JUSTIFY 0x0010u /* justified (,4) */
#define ZQ_CELL_WRAP 0x0020u    /* the text wraps inside the cell (code W) */
/* The text does not wrap (code WO). Texts and numbers start with it, but for
 * general numbers and dates, which take neither wrap bit. */
#define ZQ_CELL_NO_WRAP 0x0080u
#define ZQ_CELL_TOP 0x0200u  /* at the top (,VT) */
#define ZQ_CELL_LEFT 0x0400u /* left-aligned (,1; always for a bar) */

/* ZqCellChunkBody.fontChanged. A cell line always writes its font
 * (ZQ_FONT_WRITTEN). A format-only cell, one that has a format in its row's
 * format list but no cell line, carries its position, shading and borders
 * alone, never a font or a text (ZQ_FONT_FORMAT_ONLY): the field is how a host
 * tells the two kinds of cell record apart. */
#define ZQ_FONT_FORMAT_ONLY 0
#define ZQ_FONT_WRITTEN 1

/* ---- Border styles -------------------------------------------------------
 *
 * The style byte of each border of a cell (ZqCellChunkBody, when hasBorders)
 * and of each frame line of an object (ZqFrameLine). A format code numbers
 * the line of a left, right or top border 0 to 5; the module hands over its
 * own numbering, in which 2, 3 and 4 are free. A bottom border is always
 * ZQ_BORDER_SINGLE, whatever its number (it is the line under an underlined
 * cell), and an object's frame is drawn with ZQ_BORDER_THIN lines. */
#define ZQ_BORDER_NONE 0   /* no line: the document's 0, and 6 and above */
#define ZQ_BORDER_DOTTED 1 /* the document's 4 */
#define ZQ_BORDER_THIN 5   /* the document's 1 */
#define ZQ_BORDER_MEDIUM 6 /* the document's 2 */
#define ZQ_BORDER_THICK 7  /* the document's 3 */
#define ZQ_BORDER_SINGLE 8 /* the document's 5, and every bottom border: a plain line */

/* ---- Records of a sheet ------------------------------------------------ */

#define ZQ_CHUNK_SHEET 10
#define ZQ_CHUNK_COLUMNS 11
#define ZQ_CHUNK_ROWS 12
#define ZQ_CHUNK_CELL 15
#define ZQ_CHUNK_SHEET_OPTION 16
#define ZQ_CHUNK_OBJECT 17

/* Descriptor of a graphic object, allocated per object chunk from the host
 * allocator and owned by the host. 32-bit 52 bytes; 64-bit 56 bytes with
 * dataStream at 32. */
typedef struct ZqGraphicObjectInfo {
    int32_t descriptorTag; /* 36 */
    int32_t reserved4[2];
    int32_t lineStyle;
    int32_t lineColour;
    int32_t descriptorFlag; /* 1 */
    int32_t reserved24[2];
    ZqHostStream *dataStream; /* linked file, ZqEmbeddedObjectStream or null */
    int32_t reserved36[4];
} ZqGraphicObjectInfo;

/* Offsets in the comments of the bodies count from the start of the record. */
typedef struct ZqSheetChunkBody {
    int32_t sheetType;          /* 8 */
    int32_t lastRow;            /* 12 */
    int32_t lastColumn;         /* 16 */
    int32_t sheetFlag1;         /* 20 */
    int32_t sheetFlag2;         /* 24 */
    int32_t defaultColumnWidth; /* 28 */
    int32_t defaultFontSize;    /* 32, points x 20 */
    int32_t pageSettings[5];    /* 36 */
    int32_t defaultFontFlag;    /* 56 */
    ZqFontSpec defaultFont;     /* 60 */
    int32_t defaultShadingId;   /* 104 */
    int32_t reserved108[4];
    int32_t sheetFlag3; /* 124 */
    int32_t reserved128[12];
} ZqSheetChunkBody;

/* ZQ_CHUNK_COLUMNS and ZQ_CHUNK_ROWS: a width or height, or a hidden range. */
typedef struct ZqExtentChunkBody {
    int32_t first;  /* 8 */
    int32_t last;   /* 12 */
    int32_t extent; /* 16, 0 for a hidden range */
    int32_t reserved20[39];
} ZqExtentChunkBody;

typedef struct ZqSheetOptionChunkBody {
    int32_t optionValue; /* 8 */
    int32_t reserved12[41];
} ZqSheetOptionChunkBody;

/* 32-bit offsets; in the 64-bit layout text takes 16..23 and every field
 * behind it moves by 4 (textLength 24, ..., font 80, shadingId 124). */
typedef struct ZqCellChunkBody {
    int32_t column;     /* 8 */
    int32_t row;        /* 12 */
    char *text;         /* 16, host block from ZQ_REQUEST_ALLOCATE_TEXT */
    int32_t textLength; /* 20, with the NUL; 0 without text */
    uint16_t cellFlags; /* 24, ZQ_CELL_* */
    uint8_t reserved26[2];
    int32_t backColour;      /* 28 */
    int32_t textColour;      /* 32 */
    int32_t hasBorders;      /* 36 */
    uint8_t leftBorderStyle; /* 40, ZQ_BORDER_* */
    uint8_t reserved41[3];
    int32_t leftBorderColour; /* 44 */
    uint8_t topBorderStyle;   /* 48 */
    uint8_t reserved49[3];
    int32_t topBorderColour;  /* 52 */
    uint8_t rightBorderStyle; /* 56 */
    uint8_t reserved57[3];
    int32_t rightBorderColour; /* 60 */
    uint8_t bottomBorderStyle; /* 64 */
    uint8_t reserved65[3];
    int32_t bottomBorderColour; /* 68 */
    int32_t fontChanged;        /* 72, ZQ_FONT_WRITTEN or ZQ_FONT_FORMAT_ONLY */
    ZqFontSpec font;            /* 76 */
    int32_t shadingId;          /* 120 */
    uint8_t trailerFlag;        /* 124 */
    uint8_t reserved125[3];
    int32_t trailerCode;  /* 128 */
    int32_t trailerValue; /* 132 */
    int32_t reserved136[10];
} ZqCellChunkBody;

typedef struct ZqFrameLine {
    uint8_t style; /* ZQ_BORDER_* */
    uint8_t reserved[3];
    int32_t colour;
} ZqFrameLine;

/* 32-bit offsets; in the 64-bit layout objectInfo takes 48..55 and the
 * fields behind it move by 8 (hasFrame 68, frame 72). */
typedef struct ZqObjectChunkBody {
    int32_t objectType;              /* 8, always 21 */
    int32_t fromColumn;              /* 12 */
    int32_t fromRow;                 /* 16 */
    int32_t toColumn;                /* 20 */
    int32_t toRow;                   /* 24 */
    int32_t fromX;                   /* 28 */
    int32_t fromY;                   /* 32, 1/256 units */
    int32_t toX;                     /* 36 */
    int32_t toY;                     /* 40 */
    ZqGraphicObjectInfo *objectInfo; /* 44 */
    int32_t reserved48[3];
    int32_t hasFrame;     /* 60 */
    ZqFrameLine frame[4]; /* 64 */
    int32_t reserved96[20];
} ZqObjectChunkBody;

/* The record the host passes to every nextChunk. 176 bytes in the 32-bit
 * layout, 184 in the 64-bit one. */
typedef struct ZqReaderChunk {
    int32_t kind;
    int32_t reserved4;
    union {
        ZqSheetChunkBody sheet;
        ZqExtentChunkBody extent; /* ZQ_CHUNK_COLUMNS, ZQ_CHUNK_ROWS */
        ZqSheetOptionChunkBody option;
        ZqCellChunkBody cell;
        ZqObjectChunkBody object;
    } body;
} ZqReaderChunk;

/* ---- The table of operations ------------------------------------------- */

typedef ZqDocumentContext *(*ZqCreateDocumentFn)(uint32_t hostHandle, uint32_t ignored,
                                                 ZqHostStream *stream,
                                                 ZqHostEnvironment *environment, uint32_t hostValue,
                                                 uint32_t optionFlags);
typedef void (*ZqDestroyDocumentFn)(ZqDocumentContext *document);
typedef int32_t (*ZqQueryValueFn)(uint32_t first, uint32_t second);
typedef int32_t (*ZqOpenDocumentFn)(ZqDocumentContext *document, ZqDocumentInfo *info,
                                    int32_t flag);
typedef ZqSheetContext *(*ZqOpenSheetFn)(ZqDocumentContext *document, ZqHostWord hostCookie,
                                         int32_t viewOffset, ZqHostSheetCallback hostCallback,
                                         int32_t openFlags);
typedef int32_t (*ZqNextChunkFn)(ZqSheetContext *sheet, ZqReaderChunk *chunk);
typedef void (*ZqCloseSheetFn)(ZqSheetContext *sheet);

/* Option flags of createDocument and open flags of openSheet. */
#define ZQ_OPTION_NO_OBJECTS 1u
#define ZQ_OPEN_NO_OBJECT_STREAMS 1

/* nextChunk results */
#define ZQ_CHUNK_READY 0
#define ZQ_CHUNK_END 1
#define ZQ_CHUNK_NO_SHEET (-1)

/* The host owns the table; the export writes slots 0, 1, 2, 4, 6, 7, 8,
 * sets slot 5 to null and leaves slot 3 and anything behind slot 8 alone. */
typedef struct ZqSSReaderInterface {
    ZqCreateDocumentFn createDocument; /* 0 */
    ZqDestroyDocumentFn destroyDocument;
    ZqQueryValueFn queryValue;
    void *hostSlot3;
    ZqOpenDocumentFn openDocument; /* 4 */
    void *slot5;
    ZqOpenSheetFn openSheet; /* 6 */
    ZqNextChunkFn nextChunk;
    ZqCloseSheetFn closeSheet; /* 8 */
} ZqSSReaderInterface;

typedef ZqSSReaderInterface *(*ZqGetSSReaderInterfaceFn)(ZqSSReaderInterface *table);

ZQ_EXPORT ZqSSReaderInterface *zqGetSSReaderInterface(ZqSSReaderInterface *table);

/* ---- The names of release 1.0.0 ------------------------------------------ */

#if !defined(ZQREAD_NO_COMPAT) && !defined(ZQREAD_COMPAT_1_0)
#define ZQREAD_COMPAT_1_0 1
#endif
#ifdef ZQREAD_COMPAT_1_0
typedef ZqHostStream HostStream;
typedef ZqHostAllocator HostAllocator;
typedef ZqHostEnvironment HostEnvironment;
typedef ZqDocumentContext DocumentContext;
typedef ZqSheetContext SheetContext;
typedef ZqHostStreamBeginFn HostStreamBeginFn;
typedef ZqHostStreamReadFn HostStreamReadFn;
typedef ZqHostStreamSeekFn HostStreamSeekFn;
typedef ZqHostStreamTellFn HostStreamTellFn;
typedef ZqHostStreamEndFn HostStreamEndFn;
typedef ZqHostStreamQueryFn HostStreamQueryFn;
typedef ZqHostStreamDestroyFn HostStreamDestroyFn;
typedef ZqHostAllocFn HostAllocFn;
typedef ZqHostFreeFn HostFreeFn;
typedef ZqHostCallocFn HostCallocFn;
typedef ZqHostReallocFn HostReallocFn;
typedef ZqHostOpenFileFn HostOpenFileFn;
typedef ZqHostSheetCallback HostSheetCallback;
typedef ZqShadingSpec ShadingSpec;
typedef ZqSheetEntry SheetEntry;
typedef ZqDocumentInfo DocumentInfo;
typedef ZqFontSpec FontSpec;
typedef ZqEmbeddedObjectStream EmbeddedObjectStream;
typedef ZqGraphicObjectInfo GraphicObjectInfo;
typedef ZqSheetChunkBody SheetChunkBody;
typedef ZqExtentChunkBody ExtentChunkBody;
typedef ZqSheetOptionChunkBody SheetOptionChunkBody;
typedef ZqCellChunkBody CellChunkBody;
typedef ZqFrameLine FrameLine;
typedef ZqObjectChunkBody ObjectChunkBody;
typedef ZqReaderChunk ReaderChunk;
typedef ZqCreateDocumentFn CreateDocumentFn;
typedef ZqDestroyDocumentFn DestroyDocumentFn;
typedef ZqQueryValueFn QueryValueFn;
typedef ZqOpenDocumentFn OpenDocumentFn;
typedef ZqOpenSheetFn OpenSheetFn;
typedef ZqNextChunkFn NextChunkFn;
typedef ZqCloseSheetFn CloseSheetFn;
typedef ZqSSReaderInterface SSReaderInterface;
#define REQUEST_ALLOCATE_TEXT ZQ_REQUEST_ALLOCATE_TEXT
#define REQUEST_REGISTER_SHADING ZQ_REQUEST_REGISTER_SHADING
#define CHUNK_SHEET ZQ_CHUNK_SHEET
#define CHUNK_COLUMNS ZQ_CHUNK_COLUMNS
#define CHUNK_ROWS ZQ_CHUNK_ROWS
#define CHUNK_CELL ZQ_CHUNK_CELL
#define CHUNK_SHEET_OPTION ZQ_CHUNK_SHEET_OPTION
#define CHUNK_OBJECT ZQ_CHUNK_OBJECT
#endif /* ZQREAD_COMPAT_1_0 */

/* ---- Layout checks ----------------------------------------------------- */

#ifdef __cplusplus
#define ZQ_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define ZQ_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
#define ZQ_AT(type, member, p32, p64)                                                 \
    ZQ_STATIC_ASSERT(offsetof(type, member) == (sizeof(void *) == 4 ? (p32) : (p64)), \
                     #type "." #member " offset")
#define ZQ_SIZE(type, s32, s64) \
    ZQ_STATIC_ASSERT(sizeof(type) == (sizeof(void *) == 4 ? (s32) : (s64)), #type " size")

ZQ_AT(ZqHostStream, streamTag, 20, 28);
ZQ_AT(ZqHostStream, begin, 32, 40);
ZQ_AT(ZqHostStream, read, 36, 48);
ZQ_AT(ZqHostStream, seek, 44, 64);
ZQ_AT(ZqHostStream, tell, 48, 72);
ZQ_AT(ZqHostStream, end, 52, 80);

ZQ_AT(ZqEmbeddedObjectStream, streamType, 0, 0);
ZQ_AT(ZqEmbeddedObjectStream, dataSize, 8, 8);
ZQ_AT(ZqEmbeddedObjectStream, sheet, 12, 16);
ZQ_AT(ZqEmbeddedObjectStream, objectIndex, 16, 24);
ZQ_AT(ZqEmbeddedObjectStream, streamTag, 20, 28);
ZQ_AT(ZqEmbeddedObjectStream, begin, 32, 40);
ZQ_AT(ZqEmbeddedObjectStream, read, 36, 48);
ZQ_AT(ZqEmbeddedObjectStream, reservedSlot40, 40, 56);
ZQ_AT(ZqEmbeddedObjectStream, seek, 44, 64);
ZQ_AT(ZqEmbeddedObjectStream, tell, 48, 72);
ZQ_AT(ZqEmbeddedObjectStream, end, 52, 80);
ZQ_AT(ZqEmbeddedObjectStream, queryProperty, 56, 88);
ZQ_AT(ZqEmbeddedObjectStream, destroy, 60, 96);
ZQ_AT(ZqEmbeddedObjectStream, reserved64, 64, 104);
ZQ_SIZE(ZqEmbeddedObjectStream, 68, 112);

ZQ_AT(ZqHostAllocator, alloc, 4, 8);
ZQ_AT(ZqHostAllocator, free, 8, 16);
ZQ_AT(ZqHostAllocator, calloc, 16, 32);
ZQ_AT(ZqHostAllocator, realloc, 44, 88);
ZQ_AT(ZqHostEnvironment, openFile, 100, 104);
ZQ_AT(ZqHostEnvironment, allocator, 148, 160);
ZQ_AT(ZqHostEnvironment, allocator.alloc, 152, 168);
ZQ_AT(ZqHostEnvironment, allocator.free, 156, 176);
ZQ_AT(ZqHostEnvironment, allocator.calloc, 164, 192);
ZQ_AT(ZqHostEnvironment, allocator.realloc, 192, 248);
ZQ_AT(ZqHostEnvironment, errorCode, 8804, 8864);

ZQ_SIZE(ZqShadingSpec, 16, 16);
ZQ_AT(ZqSheetEntry, nameLength, 512, 512);
ZQ_AT(ZqSheetEntry, entryMark, 516, 516);
ZQ_AT(ZqSheetEntry, entryFlags, 520, 520);
ZQ_AT(ZqSheetEntry, viewOffset, 524, 524);
ZQ_AT(ZqSheetEntry, nameCount, 528, 528);
ZQ_SIZE(ZqSheetEntry, 540, 540);
ZQ_AT(ZqDocumentInfo, sheets, 1032, 1032);
ZQ_SIZE(ZqDocumentInfo, 1036, 1040);

ZQ_AT(ZqFontSpec, size, 32, 32);
ZQ_AT(ZqFontSpec, bold, 36, 36);
ZQ_AT(ZqFontSpec, italic, 37, 37);
ZQ_AT(ZqFontSpec, underline, 38, 38);
ZQ_AT(ZqFontSpec, familyFlags, 40, 40);
ZQ_SIZE(ZqFontSpec, 44, 44);

ZQ_AT(ZqGraphicObjectInfo, lineStyle, 12, 12);
ZQ_AT(ZqGraphicObjectInfo, lineColour, 16, 16);
ZQ_AT(ZqGraphicObjectInfo, descriptorFlag, 20, 20);
ZQ_AT(ZqGraphicObjectInfo, dataStream, 32, 32);
ZQ_SIZE(ZqGraphicObjectInfo, 52, 56);

ZQ_AT(ZqReaderChunk, body, 8, 8);
ZQ_AT(ZqReaderChunk, body.sheet.sheetType, 8, 8);
ZQ_AT(ZqReaderChunk, body.sheet.lastRow, 12, 12);
ZQ_AT(ZqReaderChunk, body.sheet.lastColumn, 16, 16);
ZQ_AT(ZqReaderChunk, body.sheet.sheetFlag1, 20, 20);
ZQ_AT(ZqReaderChunk, body.sheet.sheetFlag2, 24, 24);
ZQ_AT(ZqReaderChunk, body.sheet.defaultColumnWidth, 28, 28);
ZQ_AT(ZqReaderChunk, body.sheet.defaultFontSize, 32, 32);
ZQ_AT(ZqReaderChunk, body.sheet.pageSettings, 36, 36);
ZQ_AT(ZqReaderChunk, body.sheet.defaultFontFlag, 56, 56);
ZQ_AT(ZqReaderChunk, body.sheet.defaultFont, 60, 60);
ZQ_AT(ZqReaderChunk, body.sheet.defaultShadingId, 104, 104);
ZQ_AT(ZqReaderChunk, body.sheet.reserved108, 108, 108);
ZQ_AT(ZqReaderChunk, body.sheet.sheetFlag3, 124, 124);
ZQ_AT(ZqReaderChunk, body.sheet.reserved128, 128, 128);
ZQ_AT(ZqReaderChunk, body.extent.first, 8, 8);
ZQ_AT(ZqReaderChunk, body.extent.last, 12, 12);
ZQ_AT(ZqReaderChunk, body.extent.extent, 16, 16);
ZQ_AT(ZqReaderChunk, body.option.optionValue, 8, 8);
ZQ_AT(ZqReaderChunk, body.cell.column, 8, 8);
ZQ_AT(ZqReaderChunk, body.cell.row, 12, 12);
ZQ_AT(ZqReaderChunk, body.cell.text, 16, 16);
ZQ_AT(ZqReaderChunk, body.cell.textLength, 20, 24);
ZQ_AT(ZqReaderChunk, body.cell.cellFlags, 24, 28);
ZQ_AT(ZqReaderChunk, body.cell.backColour, 28, 32);
ZQ_AT(ZqReaderChunk, body.cell.textColour, 32, 36);
ZQ_AT(ZqReaderChunk, body.cell.hasBorders, 36, 40);
ZQ_AT(ZqReaderChunk, body.cell.leftBorderStyle, 40, 44);
ZQ_AT(ZqReaderChunk, body.cell.leftBorderColour, 44, 48);
ZQ_AT(ZqReaderChunk, body.cell.topBorderStyle, 48, 52);
ZQ_AT(ZqReaderChunk, body.cell.topBorderColour, 52, 56);
ZQ_AT(ZqReaderChunk, body.cell.rightBorderStyle, 56, 60);
ZQ_AT(ZqReaderChunk, body.cell.rightBorderColour, 60, 64);
ZQ_AT(ZqReaderChunk, body.cell.bottomBorderStyle, 64, 68);
ZQ_AT(ZqReaderChunk, body.cell.bottomBorderColour, 68, 72);
ZQ_AT(ZqReaderChunk, body.cell.fontChanged, 72, 76);
ZQ_AT(ZqReaderChunk, body.cell.font, 76, 80);
ZQ_AT(ZqReaderChunk, body.cell.shadingId, 120, 124);
ZQ_AT(ZqReaderChunk, body.cell.trailerFlag, 124, 128);
ZQ_AT(ZqReaderChunk, body.cell.trailerCode, 128, 132);
ZQ_AT(ZqReaderChunk, body.cell.trailerValue, 132, 136);
ZQ_AT(ZqReaderChunk, body.cell.reserved136, 136, 140);
ZQ_AT(ZqReaderChunk, body.object.objectType, 8, 8);
ZQ_AT(ZqReaderChunk, body.object.fromColumn, 12, 12);
ZQ_AT(ZqReaderChunk, body.object.fromRow, 16, 16);
ZQ_AT(ZqReaderChunk, body.object.toColumn, 20, 20);
ZQ_AT(ZqReaderChunk, body.object.toRow, 24, 24);
ZQ_AT(ZqReaderChunk, body.object.fromX, 28, 28);
ZQ_AT(ZqReaderChunk, body.object.fromY, 32, 32);
ZQ_AT(ZqReaderChunk, body.object.toX, 36, 36);
ZQ_AT(ZqReaderChunk, body.object.toY, 40, 40);
ZQ_AT(ZqReaderChunk, body.object.objectInfo, 44, 48);
ZQ_AT(ZqReaderChunk, body.object.reserved48, 48, 56);
ZQ_AT(ZqReaderChunk, body.object.hasFrame, 60, 68);
ZQ_AT(ZqReaderChunk, body.object.frame, 64, 72);
ZQ_AT(ZqReaderChunk, body.object.reserved96, 96, 104);
ZQ_SIZE(ZqReaderChunk, 176, 184);
ZQ_SIZE(ZqFrameLine, 8, 8);

ZQ_AT(ZqSSReaderInterface, createDocument, 0, 0);
ZQ_AT(ZqSSReaderInterface, openDocument, 16, 32);
ZQ_AT(ZqSSReaderInterface, closeSheet, 32, 64);
ZQ_SIZE(ZqSSReaderInterface, 36, 72);

#undef ZQ_AT
#undef ZQ_SIZE

#ifdef __cplusplus
}
#endif

#endif /* ZQREAD_H */
