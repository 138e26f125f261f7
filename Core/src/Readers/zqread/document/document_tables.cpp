// Colour maps and the typeface table, each read section by section from the
// document stream, and the lookups by number into them.
#include "document_tables.h"

#include <string.h>

#include "../cells/table_lookups.h"
#include "../services/host_services.h"
#include "../text/keywords.h"
#include "../text/line_reader.h"
#include "../text/numbers.h"

namespace zq {

namespace {

// Numbers a colour line can carry: seven after a one-word name.
constexpr int32_t kColourLineNumbers = 7;

// scanf "%*s": white space, then a run of other characters. False when the
// text ends before the word, which converts nothing.
bool skipWord(const char **cursor) {
    const char *p = *cursor;
    while (isCSpace(*p)) ++p;
    if (*p == '\0') return false;
    while (*p != '\0' && !isCSpace(*p)) ++p;
    *cursor = p;
    return true;
}

// One ink subtracted from the key level: below 0 is no light at all, else the
// low byte is what the entry keeps.
uint8_t lightLevel(int64_t key, int64_t ink) {
    const int64_t level = key - ink;
    return level < 0 ? 0 : static_cast<uint8_t>(level & 0xFF);
}

// A colour line is a name and cyan, magenta, yellow and black among its
// numbers. A one-word name is followed by seven numbers, the inks being the
// third to sixth; a two-word name by six, the inks the second to fifth.
// numbers persists over the lines of one map: a line that supplies fewer
// numbers than its layout needs takes the rest from the lines before it.
void readColourLine(const char *line, int32_t *numbers, uint8_t *entry) {
    const char *cursor = line;
    int32_t converted = 0;
    if (skipWord(&cursor)) converted = scanNumberFields(cursor, numbers, kColourLineNumbers, false);
    if (converted == 0) {
        cursor = line;
        if (skipWord(&cursor) && skipWord(&cursor))
            scanNumberFields(cursor, numbers, kColourLineNumbers - 1, false);
    }
    const int32_t *inks = converted == kColourLineNumbers ? numbers + 2 : numbers + 1;
    const int64_t key = 255 - static_cast<int64_t>(inks[3]);
    entry[0] = lightLevel(key, inks[0]);
    entry[1] = lightLevel(key, inks[1]);
    entry[2] = lightLevel(key, inks[2]);
}

bool readTableLine(DocumentContext *document, char *line) {
    int32_t lineStart = 0;
    return readLine(document->stream, line, &lineStart, kLineCapacity);
}

// Stores a copy of the line (or the face that stands for it) in slot, freeing
// the name an earlier table left there. False when no block is to be had.
bool storeTypeface(DocumentContext *document, int32_t slot, const char *line) {
    const size_t length = strlen(line);
    char *name =
        static_cast<char *>(hostAlloc(document->environment, static_cast<int64_t>(length) + 1));
    if (name == nullptr) return false;
    // The symbol face is written under another name in these documents; the
    // copy fits, the stored name being shorter than the one it replaces.
    static constexpr char kWrittenSymbolFace[] = "Morewingbats";
    static constexpr char kSymbolFace[] = "WingDings";
    if (length == keywordLength(kWrittenSymbolFace) && startsWithKeyword(line, kWrittenSymbolFace))
        memcpy(name, kSymbolFace, sizeof(kSymbolFace));
    else
        memcpy(name, line, length + 1);
    hostFree(document->environment, document->typefaces.names[slot]);
    document->typefaces.names[slot] = name;
    return true;
}

}  // namespace

int32_t scanNumberFields(const char *text, int32_t *values, int32_t capacity, bool anyBase) {
    int32_t converted = 0;
    const char *cursor = text;
    while (converted < capacity) {
        const char *end = cursor;
        const int32_t value = anyBase ? integerToInt(cursor, &end) : decimalToInt(cursor, &end);
        if (end == cursor) break;
        values[converted++] = value;
        cursor = end;
    }
    return converted;
}

void initColourMaps(ColourMaps *maps) { memset(maps, 0, sizeof(ColourMaps)); }
void initTypefaces(TypefaceTable *table) { memset(table, 0, sizeof(TypefaceTable)); }

void clearColourMaps(ZqHostEnvironment *environment, ColourMaps *maps) {
    hostFree(environment, maps->maps);
    maps->maps = nullptr;
    maps->count = 0;
}

void clearTypefaces(ZqHostEnvironment *environment, TypefaceTable *table) {
    for (char *&name : table->names) {
        hostFree(environment, name);
        name = nullptr;
    }
    table->count = 0;
}

bool readColourMap(DocumentContext *document) {
    // When the array cannot grow, the maps read so far stay in place.
    ColourMap *map =
        growArray(document->environment, &document->colourMaps.maps, document->colourMaps.count);
    if (map == nullptr) return false;
    char line[kLineCapacity];
    memset(line, 0, sizeof(line));
    int32_t numbers[kColourLineNumbers] = {};
    // The line in hand when the loop stops is consumed with the section: the
    // end line, or the first line behind a full map.
    bool more = readTableLine(document, line);
    while (more && map->count < kColourMapEntries && !startsWithKeyword(line, kColourMapEnd)) {
        readColourLine(line, numbers, map->entries[map->count]);
        ++map->count;
        more = readTableLine(document, line);
    }
    ++document->colourMaps.count;
    return true;
}

bool readTypefaceTable(DocumentContext *document) {
    char line[kLineCapacity];
    memset(line, 0, sizeof(line));
    bool ended = !readTableLine(document, line);
    // An end of the stream right behind the opening line leaves an empty
    // line in hand, which is stored as a name like any other.
    if (ended) line[0] = '\0';
    int32_t stored = 0;
    bool allocated = true;
    while (!startsWithKeyword(line, kTypefaceTableEnd) && stored < kTypefaceSlots) {
        if (!storeTypeface(document, stored, line)) {
            allocated = false;
            break;
        }
        ++stored;
        if (ended || !readTableLine(document, line)) {
            ended = true;
            break;
        }
    }
    // A later table replaces the earlier one from entry 0: names it left
    // behind the new count are of no further use.
    for (int32_t slot = stored; slot < kTypefaceSlots; ++slot) {
        hostFree(document->environment, document->typefaces.names[slot]);
        document->typefaces.names[slot] = nullptr;
    }
    document->typefaces.count = stored;
    if (stored > 0) setFontFace(&document->defaultFont, document->typefaces.names[0]);
    return allocated && !ended;
}

}  // namespace zq
