// Sheet open: reads a sheet's view block into the cell flag grid, keeps the
// offsets of its width and height lists and reads its "Row List " format ids.
#include "sheet_open.h"

#include <string.h>

#include "../services/host_services.h"
#include "../text/keywords.h"
#include "../text/line_reader.h"
#include "../text/numbers.h"
#include "../text/scanners.h"
#include "../text/view_lines.h"
#include "number_set.h"
#include "title_remap.h"

namespace zq {

namespace {

bool readSheetLine(SheetContext *sheet, int32_t *lineStart) {
    return readLine(sheet->stream, sheet->lineBuffer, lineStart, kLineCapacity);
}

// The row table and one cleared flag row per grid row. rowCount follows the
// rows actually made, so closeSheet frees a grid that stopped part-way.
bool buildGrid(SheetContext *sheet) {
    const DocumentContext *document = sheet->document;
    // A corner that scanned as -1 leaves that dimension without entries.
    const int64_t rows = document->lastRow < 0 ? 0 : int64_t{document->lastRow} + 1;
    const int64_t columns = document->lastColumn < 0 ? 0 : int64_t{document->lastColumn} + 1;
    if (rows == 0) return true;
    auto *table =
        static_cast<CellFlagRow *>(allocateArray(sheet->environment, rows, sizeof(CellFlagRow)));
    if (table == nullptr) return false;
    sheet->grid.rows = table;
    sheet->grid.rowCount = 0;
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t *flags = nullptr;
        if (columns > 0) {
            flags = static_cast<uint8_t *>(allocateArray(sheet->environment, columns, 1));
            if (flags == nullptr) return false;
            memset(flags, 0, static_cast<size_t>(columns));
        }
        table[r].flags = flags;
        table[r].formats = nullptr;
        sheet->grid.rowCount = static_cast<int32_t>(r + 1);
    }
    sheet->grid.columnCount = static_cast<int32_t>(columns);
    return true;
}

void freeGrid(SheetContext *sheet) {
    CellFlagGrid &grid = sheet->grid;
    if (grid.rows == nullptr) return;
    for (int32_t r = 0; r < grid.rowCount; ++r) hostFree(sheet->environment, grid.rows[r].flags);
    for (int32_t r = 0; r < grid.rowCount; ++r) hostFree(sheet->environment, grid.rows[r].formats);
    hostFree(sheet->environment, grid.rows);
    grid.rows = nullptr;
    grid.rowCount = 0;
    grid.columnCount = 0;
}

// Visible lines may assign this many times the axis's flag bytes one by one
// before the set of bytes they would still change is made: a view block of a
// few visible lines never makes one.
constexpr int64_t kVisibleWorkBeforeSet = 4;

struct AxisOfSheet {
    const SheetContext *sheet;
    Axis axis;
};

// A number whose flag byte a visible line would change: every one but those a
// visible line has set and no title line has marked since. Row or column 0
// is none.
bool changedByVisibleLine(const void *context, int64_t n) {
    const auto *of = static_cast<const AxisOfSheet *>(context);
    return n >= 1 && axisFlags(of->sheet, of->axis, n) != FLAG_VISIBLE;
}

// Makes rows (columns) first..last visible. The byte is assigned, so a title
// mark set by an earlier title line is lost. Row and column 0 carry the other
// axis's flags: only 1 up to the last grid entry are rows (columns) here, and
// numbers outside that are passed over. A view block of many lines over the
// whole axis assigns each byte once, and again only after a title line.
void markVisibleRange(SheetContext *sheet, Axis axis, int64_t first, int64_t last) {
    const int64_t extent = axisFlagExtent(sheet, axis);
    if (first < 1) first = 1;
    if (last > extent - 1) last = extent - 1;
    if (first > last) return;
    AxisState &state = sheet->axes[axis];
    if (state.toMarkVisible.words == nullptr && !state.noVisibleSet &&
        state.visibleWork > kVisibleWorkBeforeSet * extent) {
        const AxisOfSheet of{sheet, axis};
        // Without the block the lines go on byte by byte, to the same flags.
        state.noVisibleSet = !makeNumberSet(sheet->environment, &state.toMarkVisible, extent,
                                            changedByVisibleLine, &of);
    }
    if (state.toMarkVisible.words != nullptr) {
        NumberSet &toMark = state.toMarkVisible;
        for (int64_t i = nextNumber(&toMark, first); i >= 0 && i <= last;
             i = nextNumber(&toMark, i + 1)) {
            *axisFlagByte(sheet, axis, i) = FLAG_VISIBLE;
            removeNumber(&toMark, i);
        }
        return;
    }
    state.visibleWork += last - first + 1;
    for (int64_t i = first; i <= last; ++i) *axisFlagByte(sheet, axis, i) = FLAG_VISIBLE;
}

void freeVisibleSets(SheetContext *sheet) {
    for (AxisState &state : sheet->axes) freeNumberSet(sheet->environment, &state.toMarkVisible);
}

// The first width (height) list line of the view block is where the list's
// records begin; later ones are reached from it.
void noteListLine(SheetContext *sheet, Axis axis, int32_t lineStart) {
    ExtentList &list = sheet->axes[axis].extents;
    if (list.offset != 0) return;
    list.offset = lineStart;
    list.count = 0;
}

void markTitle(SheetContext *sheet, int64_t row, int64_t column) {
    // Only real rows and columns (from 1) take a title mark.
    if (row < 0 || column < 0 || (row == 0 && column == 0)) return;
    uint8_t *flags = flagByte(sheet, row, column);
    if (flags == nullptr) return;
    *flags = static_cast<uint8_t>(*flags | FLAG_TITLE);
    // The next visible line over it must take the mark away again.
    NumberSet &toMark = sheet->axes[column == 0 ? AXIS_ROWS : AXIS_COLUMNS].toMarkVisible;
    if (toMark.words != nullptr) addNumber(&toMark, column == 0 ? row : column);
}

// The visible lines of each axis: their keyword and how their range is read.
struct VisibleKind {
    const char *keyword;
    size_t keywordLength;
    VisibleLine (*scan)(char *line, int32_t *first, int32_t *last);
};
constexpr VisibleKind kVisibleKinds[kAxes] = {
    {kRowsVisible, keywordLength(kRowsVisible), scanVisibleRows},
    {kColumnsVisible, keywordLength(kColumnsVisible), scanVisibleColumns},
};

void readViewBlock(SheetContext *sheet) {
    const DocumentContext *document = sheet->document;
    char *line = sheet->lineBuffer;
    for (;;) {
        int32_t lineStart = 0;
        // A stream that ends inside the view block ends the block there; the
        // sheet opens with what was read.
        if (!readSheetLine(sheet, &lineStart) || startsWithKeyword(line, kViewEnd)) {
            freeVisibleSets(sheet);
            return;
        }
        if (startsWithKeyword(line, kDefaultColumnWidthLine)) {
            const int32_t characters = decimalToInt(line + keywordLength(kDefaultColumnWidthLine));
            sheet->defaultColumnWidth = widthFromCharacters(characters, document->defaultFont.size);
        } else if (startsWithKeyword(line, kDefaultRowHeightLine)) {
            // Nothing the module produces depends on the default row height.
        } else if (startsWithKeyword(line, kColumnWidthsLine)) {
            noteListLine(sheet, AXIS_COLUMNS, lineStart);
        } else if (startsWithKeyword(line, kRowHeightsLine)) {
            noteListLine(sheet, AXIS_ROWS, lineStart);
        } else if (startsWithKeyword(line, kRowsVisible)) {
            readVisibleLines(sheet, AXIS_ROWS);
        } else if (startsWithKeyword(line, kColumnsVisible)) {
            readVisibleLines(sheet, AXIS_COLUMNS);
        } else if (startsWithKeyword(line, kTitleRow)) {
            markTitle(sheet, scanTitleRow(line), 0);
            // The count is of title lines read, also of those whose row is not
            // in the grid or loses its mark to a later visible line.
            ++sheet->axes[AXIS_ROWS].titleCount;
        } else if (startsWithKeyword(line, kTitleColumn)) {
            markTitle(sheet, 0, scanTitleColumn(line));
            ++sheet->axes[AXIS_COLUMNS].titleCount;
        }
    }
}

// Steps over the one separator character of a "Row List " item, never over
// the end of the text.
void stepOver(char **cursor) {
    if (**cursor != '\0') ++*cursor;
}

// The items of one "Row List " line of the sheet: "!" then the grid row, then
// triples of first and last table column (counted from 0) and format id.
void readRowListLine(SheetContext *sheet) {
    char *line = sheet->lineBuffer;
    // A line without "!" has no items that could be read inside its text.
    int32_t bang = 0;
    while (bang < kLineCapacity - 1 && line[bang] != '\0' && line[bang] != '!') ++bang;
    if (line[bang] != '!') return;
    char *cursor = line + bang + 1;
    const int32_t row = scanInteger(&cursor);
    if (row < 0 || row >= sheet->grid.rowCount || sheet->grid.columnCount == 0) return;
    stepOver(&cursor);
    CellFlagRow &gridRow = sheet->grid.rows[row];
    const int32_t columns = sheet->grid.columnCount;
    if (gridRow.formats == nullptr) {
        auto *formats =
            static_cast<int32_t *>(allocateArray(sheet->environment, columns, sizeof(int32_t)));
        // Without memory the row keeps no format ids; the open goes on.
        if (formats == nullptr) return;
        memset(formats, 0, sizeof(int32_t) * static_cast<size_t>(columns));
        gridRow.formats = formats;
    }
    for (;;) {
        const int32_t first = scanInteger(&cursor);
        stepOver(&cursor);
        const int32_t last = scanInteger(&cursor);
        stepOver(&cursor);
        const int32_t format = scanInteger(&cursor);
        // An item cut short by the end of the line has no format to give.
        if (first < 0 || last < 0 || format < 0) return;
        // Up to the last grid column, which holds cells like any other.
        int64_t to = int64_t{last} + 1;
        if (to > columns - 1) to = columns - 1;
        for (int64_t c = int64_t{first} + 1; c <= to; ++c) gridRow.formats[c] = format;
        while (*cursor == ' ') ++cursor;
        if (*cursor == '\0') return;
    }
}

// Everything of the open up to the view-block loop: the stream, the grid and
// the "View Start," line with the sheet's plane. False fails the open.
bool openView(SheetContext *sheet, int32_t viewOffset) {
    const DocumentContext *document = sheet->document;
    if (sheet->stream == nullptr || streamBegin(sheet->stream) == 0) return false;
    sheet->pageSettings[0] = 576;
    sheet->pageSettings[1] = 576;
    sheet->pageSettings[2] = 480;
    sheet->pageSettings[3] = 480;
    sheet->pageSettings[4] = 0;
    sheet->state = SEQ_HEADER;
    sheet->sheetFlag1 = 1;
    sheet->sheetFlag2 = 1;
    sheet->formatWalkRow = 1;
    sheet->formatWalkColumn = 1;
    for (AxisState &state : sheet->axes) state.hiddenCursor = 1;
    if (streamSeek(sheet->stream, viewOffset) == 0) return false;
    if (!buildGrid(sheet)) return false;

    int32_t lineStart = 0;
    if (!readSheetLine(sheet, &lineStart)) return false;
    if (!startsWithKeyword(sheet->lineBuffer, kViewStart)) return false;
    char *tilde = strchr(sheet->lineBuffer + keywordLength(kViewStart), '~');
    if (tilde == nullptr) return false;
    char *cursor = tilde + 1;
    sheet->sheetPlane = scanColumnLetters(&cursor);
    if (document->sheetStarts.offsets == nullptr || sheet->sheetPlane < 0 ||
        sheet->sheetPlane >= document->sheetStarts.count)
        return false;

    sheet->cellDataOffset = document->sheetStarts.offsets[sheet->sheetPlane];
    if (document->objects.entries != nullptr && sheet->sheetPlane < kPlaneSlots)
        sheet->objectsOnSheet += document->objects.planeCount[sheet->sheetPlane];
    return true;
}

}  // namespace

int32_t widthFromCharacters(int32_t characters, int32_t fontSize) {
    const int32_t size = (fontSize >= 1 && fontSize <= 1200) ? fontSize : kFallbackFontSize;
    const int64_t unit = 14400 / (1200 / size);
    return clampToInt32(int64_t{characters} * unit);
}

SheetContext *openSheet(DocumentContext *document, ZqHostWord hostCookie, int32_t viewOffset,
                        ZqHostSheetCallback hostCallback, int32_t openFlags) {
    if (document == nullptr || document->environment == nullptr) return nullptr;
    auto *sheet =
        static_cast<SheetContext *>(hostAlloc(document->environment, sizeof(SheetContext)));
    if (sheet == nullptr) return nullptr;
    memset(sheet, 0, sizeof(SheetContext));
    sheet->hostCallback = hostCallback;
    sheet->environment = document->environment;
    sheet->stream = document->stream;
    sheet->openFlags = openFlags;
    sheet->hostCookie = hostCookie;
    sheet->document = document;
    if (!openView(sheet, viewOffset)) {
        closeSheet(sheet);
        return nullptr;
    }
    readViewBlock(sheet);
    sheet->hiddenCount = countHidden(sheet);
    readRowFormats(sheet);
    // Without memory for the title tables the remap counts over the grid
    // instead; the numbers are the same.
    buildTitleTables(sheet);
    return sheet;
}

void closeSheet(SheetContext *sheet) {
    if (sheet == nullptr) return;
    if (sheet->stream != nullptr) streamEnd(sheet->stream);
    freeGrid(sheet);
    freeTitleTables(sheet);
    freeVisibleSets(sheet);
    hostFree(sheet->environment, sheet);
}

void readVisibleLines(SheetContext *sheet, Axis axis) {
    const VisibleKind &kind = kVisibleKinds[axis];
    for (;;) {
        int32_t first = 0;
        int32_t last = 0;
        const VisibleLine read = kind.scan(sheet->lineBuffer, &first, &last);
        if (read == VisibleLine::Range) markVisibleRange(sheet, axis, first, last);
        // A line without its ':' ends the run with the stream behind it.
        if (read == VisibleLine::NoColon) return;
        int32_t lineStart = 0;
        const bool got = readSheetLine(sheet, &lineStart);
        if (got && startsWithIgnoringCase(sheet->lineBuffer, kind.keyword, kind.keywordLength))
            continue;
        // Back to the first other line, so that the view-block loop reads it
        // next; at the end of the stream that loop reads the end again.
        streamSeek(sheet->stream, lineStart);
        return;
    }
}

int32_t countHidden(SheetContext *sheet) {
    const DocumentContext *document = sheet->document;
    int64_t hidden = 0;
    for (const Axis axis : kBothAxes) {
        const int64_t limit = axisLast(document, axis);
        const int64_t extent = axisFlagExtent(sheet, axis);
        const int64_t inGrid = limit < extent - 1 ? limit : extent - 1;
        for (int64_t i = 1; i <= inGrid; ++i)
            if (axisFlags(sheet, axis, i) == 0) ++hidden;
        // Numbers beyond the grid have no flag byte: they read as hidden.
        const int64_t beyond = extent > 1 ? extent : 1;
        if (limit >= beyond) hidden += limit - beyond + 1;
    }
    return clampToInt32(hidden);
}

void readRowFormats(SheetContext *sheet) {
    const DocumentContext *document = sheet->document;
    if (document->rowLists.firstOffset == 0) return;
    // The scan noted where this plane's lines begin in the run; the lines of
    // lower planes before them are not read again.
    if (sheet->sheetPlane < 0 || sheet->sheetPlane >= kPlaneSlots) return;
    const int32_t start = document->rowLists.planeStarts[sheet->sheetPlane];
    if (start == 0) return;
    if (streamSeek(sheet->stream, start) == 0) return;
    int32_t lineStart = 0;
    if (!readSheetLine(sheet, &lineStart)) return;
    // The run lists its lines in increasing order of plane.
    while (startsWithKeyword(sheet->lineBuffer, kRowListLine)) {
        char *cursor = sheet->lineBuffer + keywordLength(kRowListLine);
        const int32_t plane = scanColumnLetters(&cursor);
        if (plane > sheet->sheetPlane) return;
        if (plane == sheet->sheetPlane) readRowListLine(sheet);
        do {
            if (!readSheetLine(sheet, &lineStart)) return;
        } while (startsWithKeyword(sheet->lineBuffer, kFormatLine));
    }
}

}  // namespace zq
