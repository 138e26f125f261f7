// Object records: each graphic object of the open sheet, re-read from its
// block, becomes a ZQ_CHUNK_OBJECT with a descriptor and the stream of its data.
#include "object_chunks.h"

#include <math.h>
#include <string.h>

#include "../services/host_services.h"
#include "../text/keywords.h"
#include "../text/line_reader.h"
#include "../text/numbers.h"
#include "../text/scanners.h"
#include "line_fields.h"
#include "object_stream.h"

namespace zq {

namespace {

// The numbers by which hosts of this kind of module know an object record and
// its descriptor; the module writes them and reads nothing back.
constexpr int32_t kObjectType = 21;
constexpr int32_t kDescriptorTag = 36;
constexpr int32_t kDescriptorFlag = 1;
constexpr int32_t kFramedLineStyle = 3;
constexpr uint8_t kFrameLineStyle = ZQ_BORDER_THIN;
constexpr int32_t kUnframedLineColour = 0xffffff;
// Offsets in a cell: horizontal ones in characters of the default font (this
// many per point of its size), vertical ones in 1/256 of the row.
constexpr int32_t kHorizontalScale = 14400;
constexpr double kVerticalScale = 256.0;

// What one object's block says, as the emitter reads it.
struct ObjectProperties {
    char path[kLineCapacity];
    int32_t hidden;
    int32_t linked;
    int32_t noBorder;
    int32_t fromColumn;
    int32_t fromRow;
    int32_t toColumn;
    int32_t toRow;
    float fromX;
    float fromY;
    float toX;
    float toY;
};

void copyText(char *out, int32_t capacity, const char *text) {
    int32_t i = 0;
    for (; i < capacity - 1 && text[i] != '\0'; ++i) out[i] = text[i];
    out[i] = '\0';
}

// Appends tag and text to the size text, cut so that it keeps its terminator.
void appendSizeText(GraphicObjectEntry *entry, char tag, const char *text) {
    char *out = entry->sizeText;
    int32_t used = 0;
    while (used < kSizeTextCapacity - 1 && out[used] != '\0') ++used;
    if (used < kSizeTextCapacity - 1) out[used++] = tag;
    while (used < kSizeTextCapacity - 1 && *text != '\0') out[used++] = *text++;
    out[used] = '\0';
}

void readAttributes(const char *text, ObjectProperties *properties) {
    int32_t *const integers[] = {&properties->hidden, &properties->linked, &properties->noBorder};
    scanFields(text, "Hidden:%d, Locked:%*d, Print:%*d, Link:%d, NoBorder:%d",
               FieldTargets{integers, 3, nullptr, 0});
}

// A corner: the sheet letters and one separator, the cell's column letters and
// row, then a word, one character and the X offset, and the same for Y.
void readCorner(char *text, int32_t *column, int32_t *row, float *x, float *y) {
    char *cursor = text;
    scanColumnLetters(&cursor);
    if (*cursor != '\0') ++cursor;
    *column = scanColumnLetters(&cursor);
    *row = scanInteger(&cursor);
    float *const reals[] = {x, y};
    scanFields(cursor, "%*s %*c %f %*s %*c %f", FieldTargets{nullptr, 0, reals, 2});
}

// Reads the object's property lines, from its start line up to its end line or
// the first block inside it (the graphics data), whichever comes first. The
// size text is rebuilt here, so an object emitted again (its sheet opened a
// second time) gets the same text instead of a doubled one. 0 when the block
// cannot be reached.
bool readObjectBlock(SheetContext *sheet, GraphicObjectEntry *entry, ObjectProperties *properties) {
    if (streamSeek(sheet->stream, entry->startOffset) == 0) return false;
    memset(properties, 0, sizeof(ObjectProperties));
    entry->sizeText[0] = '\0';
    char *line = sheet->lineBuffer;
    int32_t lineStart = 0;
    while (readLine(sheet->stream, line, &lineStart, kLineCapacity)) {
        if (startsWithKeyword(line, kGraphicEndLine) || startsWithKeyword(line, kBlockBegin)) break;
        if (startsWithKeyword(line, kObjectPathLine)) {
            copyText(properties->path, kLineCapacity, line + keywordLength(kObjectPathLine));
        } else if (startsWithKeyword(line, kObjectAttrsLine)) {
            readAttributes(line + keywordLength(kObjectAttrsLine), properties);
        } else if (startsWithKeyword(line, kTopCornerLine)) {
            readCorner(line + keywordLength(kTopCornerLine), &properties->fromColumn,
                       &properties->fromRow, &properties->fromX, &properties->fromY);
        } else if (startsWithKeyword(line, kBottomCornerLine)) {
            readCorner(line + keywordLength(kBottomCornerLine), &properties->toColumn,
                       &properties->toRow, &properties->toX, &properties->toY);
        } else if (startsWithKeyword(line, kSourceWidthLine)) {
            appendSizeText(entry, 'W', line + keywordLength(kSourceWidthLine));
        } else if (startsWithKeyword(line, kSourceHeightLine)) {
            appendSizeText(entry, 'H', line + keywordLength(kSourceHeightLine));
        }
    }
    return true;
}

// The sheet's next entry at or after nextObjectIndex, in index order. Entries
// of other planes are passed over wherever they stand, so a sheet gets every
// one of its objects however the blocks are ordered in the document; the
// cursor only moves forward and stays within the span of the plane's entries,
// so one sheet's objects cost at most one walk of that span.
int32_t findSheetEntry(const SheetContext *sheet) {
    const DocumentContext *document = sheet->document;
    const int32_t plane = sheet->sheetPlane;
    if (plane < 0 || plane >= kPlaneSlots || document->objects.planeFirst[plane] < 0) return -1;
    int32_t index = sheet->nextObjectIndex < 0 ? 0 : sheet->nextObjectIndex;
    if (index < document->objects.planeFirst[plane]) index = document->objects.planeFirst[plane];
    int32_t last = document->objects.planeLast[plane];
    if (last >= document->objects.count) last = document->objects.count - 1;
    while (index <= last && document->objects.entries[index].plane != plane) ++index;
    return index <= last ? index : -1;
}

// A document without a default font size has no character unit; its
// horizontal offsets are then 0 and the anchor cells alone place the object.
int32_t horizontalUnit(const DocumentContext *document) {
    const int32_t size = document->defaultFont.size;
    return size == 0 ? 0 : kHorizontalScale / size;
}

void fillObjectChunk(const SheetContext *sheet, const ObjectProperties &properties,
                     ZqGraphicObjectInfo *info, ZqReaderChunk *chunk) {
    ZqObjectChunkBody &body = chunk->body.object;
    chunk->kind = ZQ_CHUNK_OBJECT;
    body.objectType = kObjectType;
    body.fromColumn = properties.fromColumn;
    body.fromRow = properties.fromRow;
    body.toColumn = properties.toColumn;
    body.toRow = properties.toRow;
    // The offsets are single-precision numbers; the products are exact in
    // double precision and truncated once.
    const double unit = horizontalUnit(sheet->document);
    body.fromX = truncateToInt32(unit * properties.fromX);
    body.toX = truncateToInt32(unit * properties.toX);
    body.fromY = truncateToInt32(properties.fromY * kVerticalScale);
    body.toY = truncateToInt32(properties.toY * kVerticalScale);
    body.objectInfo = info;

    info->descriptorTag = kDescriptorTag;
    info->descriptorFlag = kDescriptorFlag;
    if (properties.noBorder == 0) {
        info->lineStyle = kFramedLineStyle;
        info->lineColour = 0;
        body.hasFrame = 1;
        for (ZqFrameLine &line : body.frame) {
            line.style = kFrameLineStyle;
            line.colour = 0;
        }
    } else {
        info->lineStyle = 0;
        info->lineColour = kUnframedLineColour;
        body.hasFrame = 0;
    }
}

// One object record, passing over hidden objects; 0 when no record was made.
bool emitNextObject(SheetContext *sheet, ZqReaderChunk *chunk) {
    ObjectProperties properties;
    int32_t index = -1;
    for (;;) {
        memset(&chunk->body, 0, sizeof(chunk->body));
        ++sheet->objectsDone;
        index = findSheetEntry(sheet);
        if (index < 0) return false;
        GraphicObjectEntry *entry = &sheet->document->objects.entries[index];
        if (!readObjectBlock(sheet, entry, &properties)) return false;
        // A hidden object counts as handled and yields nothing.
        if (properties.hidden == 0) break;
        sheet->nextObjectIndex = index + 1;
    }

    auto *info = static_cast<ZqGraphicObjectInfo *>(
        hostAlloc(sheet->environment, sizeof(ZqGraphicObjectInfo)));
    if (info == nullptr) return false;
    memset(info, 0, sizeof(ZqGraphicObjectInfo));
    fillObjectChunk(sheet, properties, info, chunk);

    if (properties.linked != 0) {
        info->dataStream = openLinkedFile(sheet->environment, properties.path);
    } else if ((sheet->openFlags & ZQ_OPEN_NO_OBJECT_STREAMS) == 0) {
        info->dataStream = reinterpret_cast<ZqHostStream *>(createObjectStream(sheet, index));
    }
    sheet->nextObjectIndex = index + 1;
    return true;
}

}  // namespace

ZqHostStream *openLinkedFile(ZqHostEnvironment *environment, const char *path) {
    if (environment->openFile == nullptr) return nullptr;
    return environment->openFile(environment, path, "rb");
}

bool readObjectChunk(SheetContext *sheet, ZqReaderChunk *chunk) {
    const bool result = emitNextObject(sheet, chunk);
    if (sheet->objectsDone >= sheet->objectsOnSheet) sheet->state = SEQ_DISPATCH;
    return result;
}

}  // namespace zq
