// The attribute table: the document's numbered format codes between
// "Attr Table Start" and "Attr Table end", and the document default format
// and font that its first line gives.
#include "attribute_table.h"

#include <string.h>

#include "../cells/format_codes.h"
#include "../cells/table_lookups.h"
#include "../services/host_services.h"
#include "../text/keywords.h"
#include "../text/line_reader.h"

namespace zq {

namespace {

// A line is kept only when it has a shading and border part: text behind its
// second "|" that does not close the code at once. Lines without one still
// count for the ids of the lines after them.
bool hasShadingAndBorderPart(const char *line) {
    const char *bar = strchr(line, '|');
    if (bar == nullptr) return false;
    bar = strchr(bar + 1, '|');
    return bar != nullptr && bar[1] != ')';
}

// Appends one entry for line; false when either block cannot be had, with
// nothing half-made left in the table.
bool appendAttribute(DocumentContext *document, int32_t id, const char *line) {
    ZqHostEnvironment *environment = document->environment;
    auto *entry = static_cast<AttributeEntry *>(hostAlloc(environment, sizeof(AttributeEntry)));
    if (entry == nullptr) return false;
    const int64_t length = static_cast<int64_t>(strlen(line));
    auto *text = static_cast<char *>(hostAlloc(environment, length + 1));
    if (text == nullptr) {
        hostFree(environment, entry);
        return false;
    }
    memcpy(text, line, static_cast<size_t>(length) + 1);
    entry->id = id;
    entry->spare = -1;
    entry->text = text;
    document->attributes.entries[document->attributes.count] = entry;
    ++document->attributes.count;
    return true;
}

// The first line sets the document default format and font.
void setDocumentDefaults(DocumentContext *document, const char *line) {
    int32_t type = document->defaultFormatType;
    // Codes without a precision character leave the default precision as
    // the scan set it.
    int32_t precision = document->defaultPrecision;
    int32_t dateForm = document->defaultDateForm;
    decodeNumberFormat(document, line, CodeSource::AttributeTable, &type, &precision, &dateForm);
    document->defaultFormatType = type;
    document->defaultPrecision = precision;
    document->defaultDateForm = dateForm;

    decodeFontAttributes(document, line, kLineCapacity, &document->defaultFont,
                         &document->defaultBackColour, &document->defaultTextColour,
                         &document->defaultTextFlags);
}

}  // namespace

void initAttributeTable(AttributeTable *table) { memset(table, 0, sizeof(AttributeTable)); }

void clearAttributeTable(ZqHostEnvironment *environment, AttributeTable *table) {
    for (AttributeEntry *&entry : table->entries) {
        if (entry == nullptr) continue;
        hostFree(environment, entry->text);
        hostFree(environment, entry);
        entry = nullptr;
    }
    table->count = 0;
}

bool readAttributeTable(DocumentContext *document) {
    // A later section starts from the first slot: no entry of an earlier
    // table stays reachable.
    clearAttributeTable(document->environment, &document->attributes);

    char line[kLineCapacity];
    memset(line, 0, sizeof(line));
    int32_t lineStart = 0;
    bool atEnd = !readLine(document->stream, line, &lineStart, kLineCapacity);
    // The end of the stream right behind the opening line leaves an empty
    // first line: the defaults are decoded from nothing.
    if (atEnd) line[0] = '\0';
    setDocumentDefaults(document, line);

    bool result = true;
    for (int32_t lineNumber = 1; !atEnd; ++lineNumber) {
        if (startsWithKeyword(line, kAttributeTableEnd)) break;
        if (document->attributes.count >= kAttributeSlots) break;
        if (hasShadingAndBorderPart(line) && !appendAttribute(document, lineNumber, line)) {
            result = false;
            break;
        }
        atEnd = !readLine(document->stream, line, &lineStart, kLineCapacity);
    }
    if (atEnd) result = false;
    return result;
}

}  // namespace zq
