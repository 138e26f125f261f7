// The graphic object index: one entry per graphics or chart block, made while
// the document is scanned, so that the object emitter can seek straight back.
#include "object_index.h"

#include <string.h>

#include "../services/host_services.h"
#include "../text/keywords.h"
#include "../text/line_reader.h"
#include "../text/numbers.h"
#include "../text/scanners.h"

namespace zq {

namespace {

bool isIndexedType(const char *line) {
    if (!startsWithKeyword(line, kObjectTypeLine)) return false;
    const char *type = line + keywordLength(kObjectTypeLine);
    return startsWithKeyword(type, kGraphicsType) || startsWithKeyword(type, kChartType);
}

// The graphics block runs through the 13 characters of "*END GRAPHICS" and
// the byte after them.
int32_t graphicsLengthTo(int32_t endLineOffset, int32_t graphicsOffset) {
    return clampToInt32(int64_t{endLineOffset} - graphicsOffset + 14);
}

}  // namespace

void initObjectIndex(ObjectIndex *index) { memset(index, 0, sizeof(ObjectIndex)); }

void clearObjectIndex(ZqHostEnvironment *environment, ObjectIndex *index) {
    hostFree(environment, index->entries);
    index->entries = nullptr;
    index->count = 0;
    indexObjectPlanes(index);
}

void indexObjectPlanes(ObjectIndex *index) {
    memset(index->planeCount, 0, sizeof(index->planeCount));
    memset(index->planeFirst, 0xFF, sizeof(index->planeFirst));
    memset(index->planeLast, 0xFF, sizeof(index->planeLast));
    for (int32_t i = 0; i < index->count; ++i) {
        // An entry whose plane no view block can name belongs to no sheet.
        const int32_t plane = index->entries[i].plane;
        if (plane < 0 || plane >= kPlaneSlots) continue;
        if (index->planeFirst[plane] < 0) index->planeFirst[plane] = i;
        index->planeLast[plane] = i;
        ++index->planeCount[plane];
    }
}

bool indexGraphicObject(DocumentContext *document, int32_t startOffset) {
    ZqHostStream *stream = document->stream;
    char line[kLineCapacity];
    memset(line, 0, sizeof(line));
    int32_t lineStart = 0;

    bool haveLine = readLine(stream, line, &lineStart, kLineCapacity);
    GraphicObjectEntry *entry = nullptr;
    if (haveLine && isIndexedType(line)) {
        entry =
            growArray(document->environment, &document->objects.entries, document->objects.count);
        if (entry == nullptr) return false;
        entry->startOffset = startOffset;
        haveLine = readLine(stream, line, &lineStart, kLineCapacity);
        if (haveLine && startsWithKeyword(line, kObjectPlaneLine)) {
            char *cursor = line + keywordLength(kObjectPlaneLine);
            entry->plane = scanColumnLetters(&cursor);
        }
    }

    // Blocks opened by "*BEGIN " may hold lines of their own that look like the
    // object's end; only an end line outside every block ends the object.
    int32_t depth = 0;
    while (haveLine) {
        if (depth == 0 && startsWithKeyword(line, kGraphicEndLine)) break;
        if (startsWithKeyword(line, kBlockBegin))
            ++depth;
        else if (startsWithKeyword(line, kBlockEnd))
            --depth;
        if (entry != nullptr) {
            if (startsWithKeyword(line, kGraphicsBegin))
                entry->graphicsOffset = lineStart;
            else if (startsWithKeyword(line, kGraphicsEnd))
                entry->graphicsLength = graphicsLengthTo(lineStart, entry->graphicsOffset);
        }
        haveLine = readLine(stream, line, &lineStart, kLineCapacity);
    }

    if (entry != nullptr) ++document->objects.count;
    return true;
}

}  // namespace zq
