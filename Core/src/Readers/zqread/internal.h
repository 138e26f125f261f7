// Private records of the module: the document and sheet contexts and the
// tables they own. Every subsystem includes this header; none of these types
// crosses the host boundary except by opaque pointer.
#ifndef ZQREAD_INTERNAL_H
#define ZQREAD_INTERNAL_H

#include <stdint.h>

#include "zqread.h"

namespace zq {

// Capacities fixed by the format and the host's records.
constexpr int kLineCapacity = 200;         // every line buffer but continuations
constexpr int kLongLineCapacity = 512;     // continuation lines, value text buffers
constexpr int kColourMapEntries = 260;     // colour entries per COLORMAP section
constexpr int kTypefaceSlots = 255;        // typeface table entries
constexpr int kAttributeSlots = 1000;      // attribute table entries
constexpr int kListItems = 20;             // items of one width or height list line
constexpr int kSizeTextCapacity = 60;      // GraphicObjectEntry::sizeText
constexpr int kSheetNameCapacity = 512;    // SheetEntry::name
// Planes are written in one or two letter bytes of 0x41..0x7A, so no plane
// number exceeds (0x7A - 64) * 26 + (0x7A - 64); -1 names none.
constexpr int kPlaneSlots = (0x7A - 64) * 26 + (0x7A - 64) + 1;

// Cell flag grid bits.
constexpr uint8_t FLAG_EMITTED = 1;
constexpr uint8_t FLAG_VISIBLE = 2;
constexpr uint8_t FLAG_TITLE = 4;

// Number-format types of a format code.
enum : int32_t {
    FORMAT_TEXT = 0,
    FORMAT_DATE = 1,
    FORMAT_COMMA = 17,
    FORMAT_CURRENCY = 18,
    FORMAT_FIXED = 19,
    FORMAT_TIME12_SECONDS = 20,
    FORMAT_TIME12 = 21,
    FORMAT_TIME24_SECONDS = 22,
    FORMAT_TIME24 = 23,
    FORMAT_BAR = 24,
    FORMAT_GENERAL = 25,
    FORMAT_BOOLEAN = 26,
    FORMAT_PERCENT = 27,
    FORMAT_SCIENTIFIC = 28,
    FORMAT_QUOTED = 29,
};

// Chunk sequencer states (SheetContext::state).
enum : int32_t {
    SEQ_HEADER = 0,
    SEQ_CELLS = 1,
    SEQ_COLUMN_WIDTHS = 5,
    SEQ_HIDDEN = 6,
    SEQ_OPTION = 7,
    SEQ_ROW_HEIGHTS = 9,
    SEQ_DISPATCH = 10,
    SEQ_FORMAT_ONLY = 11,
    SEQ_OBJECTS = 12,
};

// One COLORMAP section: entries of red, green, blue and one unused byte.
struct ColourMap {
    uint8_t entries[kColourMapEntries][4];
    int32_t count;
};

// One qualifying line of the attribute table.
struct AttributeEntry {
    int32_t id;     // line number within the table, from 1
    int32_t spare;  // -1
    char *text;     // the whole line, own block
};

// One graphic or chart block found by the document scan.
struct GraphicObjectEntry {
    int32_t startOffset;     // "Graphic Obj Start: " line
    int32_t plane;           // sheet plane, 0 without "Object Plane: "
    int32_t graphicsLength;  // bytes of the graphics block, 0 without one
    int32_t graphicsOffset;  // "*BEGIN GRAPHICS VERSION" line, 0 without one
    char sizeText[kSizeTextCapacity];
};

}  // namespace zq

// The two contexts complete the opaque types of the public header.
struct DocumentContext {
    uint32_t hostHandle;
    HostStream *stream;
    HostEnvironment *environment;
    DocumentInfo cachedSummary;
    uint32_t optionFlags;
    zq::ColourMap *colourMaps;
    int32_t colourMapCount;
    char *typefaces[zq::kTypefaceSlots];
    int32_t typefaceCount;
    zq::AttributeEntry *attributes[zq::kAttributeSlots];
    int32_t defaultFormatType;
    int32_t defaultPrecision;
    int32_t defaultDateForm;
    uint16_t defaultTextFlags;
    uint8_t defaultNumberFlags;
    int32_t defaultBackColour;
    int32_t defaultTextColour;
    FontSpec defaultFont;
    int32_t symbolsOption;
    int32_t attributeCount;
    int32_t lastRow;
    int32_t lastColumn;
    int32_t *sheetStarts;
    int32_t sheetStartCount;
    int32_t rowListOffset;
    // Per plane, the offset of the first "Row List " line that a sheet of the
    // plane reads from rowListOffset on, or 0 when it reads none.
    int32_t rowListStarts[zq::kPlaneSlots];
    uint32_t hostValue;
    int32_t versionCode;
    zq::GraphicObjectEntry *graphicObjects;
    int32_t graphicObjectCount;
};

namespace zq {

// One row of the cell flag grid: flag bytes for columns 0..lastColumn and,
// for rows that a "Row List " line names, format ids per grid column.
struct CellFlagRow {
    uint8_t *flags;
    int32_t *formats;
};

struct CellFlagGrid {
    CellFlagRow *rows;  // lastRow + 1 entries
    int32_t rowCount;   // entries of rows that exist (for a grid built part-way)
    int32_t columnCount;  // lastColumn + 1
};

// Reading state of the sheet's embedded object streams (shared by them all).
struct ObjectStreamState {
    int32_t length;
    int32_t position;
    int32_t remaining;
    int32_t active;
    GraphicObjectEntry *entry;
};

}  // namespace zq

struct SheetContext {
    DocumentContext *document;
    HostStream *stream;
    HostEnvironment *environment;
    int32_t cellDataOffset;
    char lineBuffer[zq::kLineCapacity];
    int32_t state;
    int32_t sheetFlag1;
    int32_t sheetFlag2;
    int32_t pageSettings[5];
    int32_t defaultColumnWidth;
    ZqHostWord hostCookie;
    int32_t columnWidthColumns[zq::kListItems];
    int32_t columnWidths[zq::kListItems];
    int32_t columnWidthIndex;
    int32_t columnWidthCount;
    int32_t columnWidthsOffset;
    int32_t rowHeightRows[zq::kListItems];
    int32_t rowHeights[zq::kListItems];
    int32_t rowHeightIndex;
    int32_t rowHeightCount;
    int32_t rowHeightsOffset;
    zq::ObjectStreamState objectStream;
    zq::CellFlagGrid grid;
    int32_t hiddenRowCursor;
    int32_t hiddenColumnCursor;
    int32_t hiddenCount;
    int32_t hiddenDone;
    HostSheetCallback hostCallback;
    int32_t openFlags;
    int32_t sheetPlane;
    int32_t titleRowCount;
    int32_t titleColumnCount;
    int32_t formatWalkRow;
    int32_t formatWalkColumn;
    int32_t objectsOnSheet;
    int32_t objectsDone;
    int32_t nextObjectIndex;
    // Title counts before each row and column (prefix sums over FLAG_TITLE),
    // built at open so that a remap costs O(1); null when the sheet has no
    // title rows (columns) or the table could not be allocated.
    int32_t *titleRowsBefore;
    int32_t *titleColumnsBefore;
    // Position in the current height (width) list line where its next batch
    // of items begins, when the line holds more than kListItems; 0 otherwise.
    int32_t rowHeightResume;
    int32_t columnWidthResume;
};

namespace zq {
using ::DocumentContext;
using ::SheetContext;

// The flag byte of grid row r, column c, or null where the grid has none.
inline uint8_t *flagByte(const SheetContext *sheet, int64_t row, int64_t column) {
    const CellFlagGrid &grid = sheet->grid;
    if (grid.rows == nullptr || row < 0 || row >= grid.rowCount || column < 0 ||
        column >= grid.columnCount || grid.rows[row].flags == nullptr)
        return nullptr;
    return &grid.rows[row].flags[column];
}

// The flag byte's value, 0 outside the grid.
inline uint8_t gridFlags(const SheetContext *sheet, int64_t row, int64_t column) {
    const uint8_t *flags = flagByte(sheet, row, column);
    return flags != nullptr ? *flags : 0;
}
}  // namespace zq

#endif
