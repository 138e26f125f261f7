// Lookups by number in the colour maps, the typeface table and the attribute
// table.
#include "table_lookups.h"

#include <string.h>

namespace zq {

namespace {
constexpr int32_t kFaceCapacity = static_cast<int32_t>(sizeof(ZqFontSpec::face));
}  // namespace

int32_t colourNumber(const DocumentContext *document, int32_t n) {
    if (document->colourMaps.maps == nullptr || document->colourMaps.count < 1) return 0;
    const ColourMap &first = document->colourMaps.maps[0];
    // Negative numbers, such as the -1 decodeShading checks for after a scan, end here as 0, which
    // callers cannot tell from a real black entry.
    if (n < 0 || n >= first.count) return 0;
    const uint8_t *entry = first.entries[n];
    // Red is the low byte: an entry of 255, 128, 0 gives 255 + 128 * 256 = 33023.
    return static_cast<int32_t>(entry[0]) | (static_cast<int32_t>(entry[1]) << 8) |
           (static_cast<int32_t>(entry[2]) << 16);
}

const char *typefaceName(const DocumentContext *document, int32_t n) {
    // The slot bound holds even when the count exceeds the table.
    if (n < 0 || n >= document->typefaces.count || n >= kTypefaceSlots) return nullptr;
    return document->typefaces.names[n];
}

void setFontFace(ZqFontSpec *font, const char *name) {
    int32_t length = 0;
    while (length < kFaceCapacity - 1 && name[length] != '\0') {
        font->face[length] = name[length];
        ++length;
    }
    // The loop leaves length at 31 or less, so at least one zero is written here and ends the
    // name.
    memset(font->face + length, 0, static_cast<size_t>(kFaceCapacity - length));
}

const AttributeEntry *findAttribute(const DocumentContext *document, int32_t formatId) {
    const int32_t count =
        document->attributes.count < kAttributeSlots ? document->attributes.count : kAttributeSlots;
    for (int32_t i = 0; i < count; ++i) {
        const AttributeEntry *entry = document->attributes.entries[i];
        // Ids are compared rather than used as indexes, and null slots are passed over.
        if (entry != nullptr && entry->id == formatId) return entry;
    }
    return nullptr;
}

}  // namespace zq
