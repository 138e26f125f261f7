// Private records of the module: the document and sheet contexts and the
// tables they own. Every subsystem includes this header; none of these types
// crosses the host boundary except by opaque pointer.
#ifndef ZQREAD_INTERNAL_H
#define ZQREAD_INTERNAL_H

#include <stdint.h>

#include "text/format_types.h"
#include "zqread.h"

namespace zq {

// Capacities fixed by the format and the host's records.
constexpr int kColourMapEntries = 260;   // colour entries per COLORMAP section
constexpr int kTypefaceSlots = 255;      // typeface table entries
constexpr int kAttributeSlots = 1000;    // attribute table entries
constexpr int kListItems = 20;           // items of one width or height list line
constexpr int kSizeTextCapacity = 60;    // GraphicObjectEntry::sizeText
constexpr int kSheetNameCapacity = 512;  // ZqSheetEntry::name
// Planes are written in one or two letter bytes of 0x41..0x7A, so no plane
// number exceeds (0x7A - 64) * 26 + (0x7A - 64); -1 names none.
constexpr int kPlaneSlots = (0x7A - 64) * 26 + (0x7A - 64) + 1;

// Cell flag grid bits.
constexpr uint8_t FLAG_EMITTED = 1;
constexpr uint8_t FLAG_VISIBLE = 2;
constexpr uint8_t FLAG_TITLE = 4;

// Chunk sequencer states (SheetContext::state). A pull runs from state to
// state within one call until a record is filled or the sheet ends:
//
//   SEQ_HEADER -> SEQ_OPTION -> SEQ_DISPATCH
//   SEQ_DISPATCH -> the first phase with work left, in this order:
//       SEQ_ROW_HEIGHTS, SEQ_COLUMN_WIDTHS, SEQ_HIDDEN, SEQ_OBJECTS, then
//       SEQ_CELLS (after the seek to the sheet's cell lines) or, without
//       cell lines, SEQ_FORMAT_ONLY
//   SEQ_ROW_HEIGHTS, SEQ_COLUMN_WIDTHS, SEQ_HIDDEN, SEQ_OBJECTS -> back to
//       SEQ_DISPATCH when the phase has no more to give
//   SEQ_CELLS -> SEQ_FORMAT_ONLY when the sheet's cell lines are over
//   SEQ_FORMAT_ONLY -> the end, when no format-only cell is left
//   any state -> SEQ_ENDED when a list line cannot be read again or a seek
//       to the cell lines fails: every later pull returns the end.
enum SequencerState : int32_t {
    SEQ_ENDED = -1,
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

// The document's tables, each in the struct of the folder that reads it,
// which also frees it (the clear functions of their headers); all start
// zeroed, as createDocument makes the context.

// The COLORMAP sections (document/document_tables.h).
struct ColourMaps {
    ColourMap *maps;  // one block of count maps
    int32_t count;
};

// The TYPEFACE TABLE (document/document_tables.h): a block per name.
struct TypefaceTable {
    char *names[kTypefaceSlots];
    int32_t count;
};

// The attribute table's qualifying lines (document/attribute_table.h).
struct AttributeTable {
    AttributeEntry *entries[kAttributeSlots];
    int32_t count;
};

// A line start that no line has: "no such line".
constexpr int32_t kNoLine = INT32_MAX;

// By plane, where the sheet's cell lines begin, and where its cell reader
// may stop looking for them (document/document_scan.h). Planes from 0 to
// count - 1; a sheet of a plane beyond them cannot be opened.
struct SheetStarts {
    int32_t *offsets;  // count entries, 0: the plane has no cell line; one block with the ends
    int32_t count;
    // Set by a scan that read the cell lines to the end of the document. A
    // line "may be a cell line" of a plane when the cell reader, reading the
    // line whole, takes it for one of the plane's; a line the scan reads cut
    // (longer than its buffer), or a piece of one, may be one of any plane,
    // since the reader may cut it elsewhere. Per plane: planeEnd, the end of
    // the last line that may be one of the plane's (0: none), and planeNext,
    // the start of the first line behind it that may be a cell line of any
    // plane (kNoLine: none). anyEnd and anyNext are the same for the lines of
    // any plane, anyEnd starting at the first line of the cell lines. A sheet
    // takes its plane's pair when its end lies behind anyEnd, else the other.
    bool endsKnown;
    int32_t *planeEnd;   // count entries, behind offsets
    int32_t *planeNext;  // count entries, behind planeEnd
    int32_t anyEnd;
    int32_t anyNext;
};

// The "Row List " run (document/row_list_starts.h).
struct RowLists {
    int32_t firstOffset;  // the run's first line, 0 without one
    // Per plane, the first line of the run that a sheet of the plane reads,
    // or 0 when it reads none.
    int32_t planeStarts[kPlaneSlots];
};

// The graphic object index (objects/object_index.h).
struct ObjectIndex {
    GraphicObjectEntry *entries;  // one block of count entries
    int32_t count;
    // Per plane, the number of indexed objects and the first and last entry of
    // the plane (-1 when it has none), so that a sheet counts and finds its
    // objects without walking the entries of every other plane.
    int32_t planeCount[kPlaneSlots];
    int32_t planeFirst[kPlaneSlots];
    int32_t planeLast[kPlaneSlots];
};

}  // namespace zq

// The two contexts complete the opaque types of the public header.
struct ZqDocumentContext {
    // What createDocument was given.
    ZqHostStream *stream;
    ZqHostEnvironment *environment;
    uint32_t optionFlags;
    // The summary the first complete open handed the host (interface/).
    ZqDocumentInfo cachedSummary;
    // What the document scan reads besides the tables (document/): the
    // version, the grid size, the page symbols' option and the defaults, the
    // last of them changed by the attribute table's first line.
    int32_t versionCode;
    int32_t lastRow;
    int32_t lastColumn;
    int32_t symbolsOption;
    int32_t defaultFormatType;
    int32_t defaultPrecision;
    int32_t defaultDateForm;
    uint16_t defaultTextFlags;
    uint8_t defaultNumberFlags;
    int32_t defaultBackColour;
    int32_t defaultTextColour;
    ZqFontSpec defaultFont;
    zq::ColourMaps colourMaps;
    zq::TypefaceTable typefaces;
    zq::AttributeTable attributes;
    zq::SheetStarts sheetStarts;
    zq::RowLists rowLists;
    zq::ObjectIndex objects;
};

namespace zq {

// One row of the cell flag grid: flag bytes for columns 0..lastColumn and,
// for rows that a "Row List " line names, format ids per grid column.
struct CellFlagRow {
    uint8_t *flags;
    int32_t *formats;
};

struct CellFlagGrid {
    CellFlagRow *rows;    // lastRow + 1 entries
    int32_t rowCount;     // entries of rows that exist (for a grid built part-way)
    int32_t columnCount;  // lastColumn + 1
};

// The two axes of a sheet. Row flags live in column 0 of the grid, column
// flags in row 0.
enum Axis : int32_t { AXIS_ROWS = 0, AXIS_COLUMNS = 1 };
constexpr int32_t kAxes = 2;
constexpr Axis kBothAxes[kAxes] = {AXIS_ROWS, AXIS_COLUMNS};

// A width or height list of the view block, read one line (and one batch of
// at most kListItems items of it) at a time while its records are pulled.
struct ExtentList {
    int32_t numbers[kListItems];  // row or column of each item of the batch
    int32_t extents[kListItems];  // its height or width
    int32_t index;                // next item of the batch
    int32_t count;                // items in the batch; 0: the line is read (again)
    int32_t offset;               // the list line being read; 0: the list is over
    // Position in the line where its next batch begins, when it holds more
    // than kListItems; 0 otherwise.
    int32_t resume;
};

// A set of numbers (sheet/number_set.h). 64 numbers to a word, and six
// levels hold every int32 number.
constexpr int32_t kNumberSetLevels = 6;
struct NumberSet {
    uint64_t *words;                       // null: no set
    int64_t levelStart[kNumberSetLevels];  // each level's first word, the numbers' own first
    int32_t levels;
};

// What an open sheet keeps per axis.
struct AxisState {
    ExtentList extents;    // row heights, column widths
    int32_t hiddenCursor;  // number at which the search for a hidden run goes on
    int32_t titleCount;    // title lines of the view block (marked or not)
    // Title marks before each number (prefix sums over FLAG_TITLE), built at
    // open so that a remap costs O(1); null without titles or memory for it.
    int32_t *titlesBefore;
    // While the view block is read: the flag bytes its visible lines have
    // assigned, and, once that is a few times the axis, the numbers whose
    // byte a visible line would still change (not visible yet, or marked as
    // a title since), so that every later visible line costs what it
    // changes, not what it covers.
    int64_t visibleWork;
    NumberSet toMarkVisible;
    bool noVisibleSet;  // its block was refused: lines mark byte by byte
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

struct ZqSheetContext {
    ZqDocumentContext *document;
    ZqHostStream *stream;
    ZqHostEnvironment *environment;
    int32_t cellDataOffset;
    char lineBuffer[zq::kLineCapacity];
    zq::SequencerState state;
    int32_t sheetFlag1;
    int32_t sheetFlag2;
    int32_t pageSettings[5];
    int32_t defaultColumnWidth;
    ZqHostWord hostCookie;
    zq::AxisState axes[zq::kAxes];  // by zq::Axis
    zq::ObjectStreamState objectStream;
    zq::CellFlagGrid grid;
    int32_t hiddenCount;
    int32_t hiddenDone;
    ZqHostSheetCallback hostCallback;
    int32_t openFlags;
    int32_t sheetPlane;
    int32_t formatWalkRow;
    int32_t formatWalkColumn;
    int32_t objectsOnSheet;
    int32_t objectsDone;
    int32_t nextObjectIndex;
};

namespace zq {
// The module's own names for its two contexts.
using DocumentContext = ::ZqDocumentContext;
using SheetContext = ::ZqSheetContext;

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

// The flag byte of row (column) n: in column 0 (row 0) of the grid.
inline uint8_t *axisFlagByte(const SheetContext *sheet, Axis axis, int64_t n) {
    return axis == AXIS_ROWS ? flagByte(sheet, n, 0) : flagByte(sheet, 0, n);
}
inline uint8_t axisFlags(const SheetContext *sheet, Axis axis, int64_t n) {
    return axis == AXIS_ROWS ? gridFlags(sheet, n, 0) : gridFlags(sheet, 0, n);
}

// How many flag bytes the grid holds along an axis: an axis is empty when the
// other dimension has no entry. Every flag beyond these reads 0.
inline int32_t axisFlagExtent(const SheetContext *sheet, Axis axis) {
    const CellFlagGrid &grid = sheet->grid;
    if (axis == AXIS_ROWS) return grid.columnCount > 0 ? grid.rowCount : 0;
    return grid.rowCount > 0 ? grid.columnCount : 0;
}

// The last row (column) of the document's grid size.
inline int32_t axisLast(const DocumentContext *document, Axis axis) {
    return axis == AXIS_ROWS ? document->lastRow : document->lastColumn;
}
}  // namespace zq

#endif
