// The chunk sequencer: header, option, row heights, column widths, hidden
// ranges, objects, cells and format-only cells, one record per pull.
#include "sequencer.h"

#include "../cells/cell_records.h"
#include "../objects/object_chunks.h"
#include "../services/host_services.h"
#include "../text/keywords.h"
#include "../text/line_reader.h"
#include "../text/numbers.h"
#include "../text/scanners.h"
#include "sheet_open.h"
#include "title_remap.h"

namespace zq {

namespace {

// What differs between the height and the width list: the keyword of their
// lines, how an item is scanned and the record kind.
struct ListKind {
    Axis axis;
    const char *keyword;
    int32_t keywordLength;
    // One item at *position of the line buffer; false at the end of the list.
    bool (*scanItem)(SheetContext *sheet, int32_t *position, int32_t *number, int32_t *extent);
    int32_t chunkKind;

    bool isListLine(const char *line) const {
        return startsWithIgnoringCase(line, keyword, static_cast<size_t>(keywordLength));
    }
};

// A height item row:v. The high bit of v (32768) is a flag of the format and
// is dropped once; the rest is in units of 1/22 of the host's.
bool scanRowHeight(SheetContext *sheet, int32_t *position, int32_t *row, int32_t *height) {
    int32_t value = 0;
    if (!scanNumberPair(sheet->lineBuffer, position, row, &value)) return false;
    const int64_t units = value >= 32768 ? int64_t{value} - 32768 : value;
    *height = clampToInt32(units * 22);
    return true;
}

bool scanColumnWidth(SheetContext *sheet, int32_t *position, int32_t *column, int32_t *width) {
    char *cursor = sheet->lineBuffer + *position;
    int32_t characters = 0;
    if (!scanColumnItem(&cursor, column, &characters)) return false;
    *position = static_cast<int32_t>(cursor - sheet->lineBuffer);
    *width = widthFromCharacters(characters, sheet->document->defaultFont.size);
    return true;
}

constexpr ListKind kListKinds[kAxes] = {
    {AXIS_ROWS, kRowHeightsLine, static_cast<int32_t>(keywordLength(kRowHeightsLine)),
     scanRowHeight, ZQ_CHUNK_ROWS},
    {AXIS_COLUMNS, kColumnWidthsLine, static_cast<int32_t>(keywordLength(kColumnWidthsLine)),
     scanColumnWidth, ZQ_CHUNK_COLUMNS},
};

ListStep endList(SheetContext *sheet, ExtentList &list) {
    list.offset = 0;
    list.count = 0;
    list.resume = 0;
    sheet->state = SEQ_DISPATCH;
    return ListStep::ListOver;
}

// Reads the list line at its offset again and takes up to kListItems items
// from it, from where the previous batch of the same line stopped. -1 when
// the line cannot be read again, else the number of items taken.
int32_t parseListLine(SheetContext *sheet, const ListKind &kind, ExtentList &list) {
    if (streamSeek(sheet->stream, list.offset) == 0) return -1;
    int32_t lineStart = 0;
    if (!readLine(sheet->stream, sheet->lineBuffer, &lineStart, kLineCapacity)) return -1;
    if (!kind.isListLine(sheet->lineBuffer)) return -1;
    int32_t position = list.resume != 0 ? list.resume : kind.keywordLength;
    int32_t n = 0;
    while (n < kListItems && kind.scanItem(sheet, &position, &list.numbers[n], &list.extents[n]))
        ++n;
    list.resume = 0;
    if (n == kListItems) {
        // Look for one more item without keeping it: the next batch starts here.
        int32_t probe = position;
        int32_t number = 0;
        int32_t extent = 0;
        if (kind.scanItem(sheet, &probe, &number, &extent)) list.resume = position;
    }
    list.index = 0;
    list.count = n;
    return n;
}

ListStep emitListItem(SheetContext *sheet, ZqReaderChunk *chunk, const ListKind &kind) {
    ExtentList &list = sheet->axes[kind.axis].extents;
    if (list.offset == 0) return endList(sheet, list);
    if (list.count == 0) {
        const int32_t taken = parseListLine(sheet, kind, list);
        if (taken < 0) {
            sheet->state = SEQ_ENDED;
            return ListStep::SheetEnded;
        }
        // A line without items ends its list instead of being read again.
        if (taken == 0) return endList(sheet, list);
    }
    int32_t number = list.numbers[list.index];
    remapTitle(sheet, kind.axis, &number);
    chunk->kind = kind.chunkKind;
    chunk->body.extent.first = number;
    chunk->body.extent.last = number;
    chunk->body.extent.extent = list.extents[list.index];
    ++list.index;
    if (list.index < list.count) return ListStep::Record;

    list.count = 0;
    if (list.resume != 0) return ListStep::Record;
    // The stream still stands behind the list line: a list goes on while the
    // following lines are list lines of the same kind.
    int32_t lineStart = 0;
    if (readLine(sheet->stream, sheet->lineBuffer, &lineStart, kLineCapacity) &&
        kind.isListLine(sheet->lineBuffer)) {
        list.offset = lineStart;
        return ListStep::Record;
    }
    list.offset = 0;
    sheet->state = SEQ_DISPATCH;
    return ListStep::Record;
}

// The next hidden run of rows or columns from its cursor. Numbers beyond the
// grid have no flag byte and are hidden, as countHidden counted them.
bool fillHiddenRun(SheetContext *sheet, ZqReaderChunk *chunk, Axis axis) {
    int32_t &cursor = sheet->axes[axis].hiddenCursor;
    const int64_t limit = axisLast(sheet->document, axis);
    const int64_t extent = axisFlagExtent(sheet, axis);
    int64_t first = cursor;
    while (first <= limit && first < extent && axisFlags(sheet, axis, first) != 0) ++first;
    if (first > limit) {
        cursor = clampToInt32(first);
        return false;
    }
    int64_t end = first + 1;
    while (end <= limit && end < extent && axisFlags(sheet, axis, end) == 0) ++end;
    if (end >= extent && end <= limit) end = limit + 1;

    int32_t from = static_cast<int32_t>(first);
    int32_t to = static_cast<int32_t>(end - 1);
    remapTitle(sheet, axis, &from);
    remapTitle(sheet, axis, &to);
    chunk->kind = kListKinds[axis].chunkKind;
    chunk->body.extent.first = from;
    chunk->body.extent.last = to;
    chunk->body.extent.extent = 0;
    sheet->hiddenDone = clampToInt32(int64_t{sheet->hiddenDone} + (end - first));
    cursor = clampToInt32(end);
    return true;
}

bool fillHiddenRange(SheetContext *sheet, ZqReaderChunk *chunk) {
    const bool filled =
        fillHiddenRun(sheet, chunk, AXIS_ROWS) || fillHiddenRun(sheet, chunk, AXIS_COLUMNS);
    // With no run left the ranges are over, whatever the count said.
    if (!filled) sheet->hiddenDone = sheet->hiddenCount;
    if (sheet->hiddenDone == sheet->hiddenCount) sheet->state = SEQ_DISPATCH;
    return filled;
}

void fillSheetHeader(const SheetContext *sheet, ZqReaderChunk *chunk) {
    const DocumentContext *document = sheet->document;
    ZqSheetChunkBody &body = chunk->body.sheet;
    chunk->kind = ZQ_CHUNK_SHEET;
    body.sheetType = 2;
    body.lastRow = document->lastRow;
    body.lastColumn = document->lastColumn;
    body.sheetFlag1 = sheet->sheetFlag1;
    body.sheetFlag2 = sheet->sheetFlag2;
    body.defaultColumnWidth = sheet->defaultColumnWidth;
    body.defaultFontSize = clampToInt32(int64_t{document->defaultFont.size} * 20);
    for (int i = 0; i < 5; ++i) body.pageSettings[i] = sheet->pageSettings[i];
    body.defaultFontFlag = 1;
    body.defaultFont = document->defaultFont;
    body.defaultShadingId = -1;
    body.sheetFlag3 = 1;
}

// Chooses the next phase that has work. False when the seek to the sheet's
// cell lines fails, which ends the sheet.
bool dispatch(SheetContext *sheet, bool objectsStalled) {
    if (sheet->axes[AXIS_ROWS].extents.offset != 0) {
        sheet->state = SEQ_ROW_HEIGHTS;
    } else if (sheet->axes[AXIS_COLUMNS].extents.offset != 0) {
        sheet->state = SEQ_COLUMN_WIDTHS;
    } else if (sheet->hiddenDone != sheet->hiddenCount) {
        sheet->state = SEQ_HIDDEN;
    } else if (!objectsStalled && sheet->objectsDone < sheet->objectsOnSheet &&
               (sheet->document->optionFlags & ZQ_OPTION_NO_OBJECTS) == 0) {
        sheet->state = SEQ_OBJECTS;
    } else if (sheet->cellDataOffset != 0) {
        if (streamSeek(sheet->stream, sheet->cellDataOffset) == 0) {
            sheet->state = SEQ_ENDED;
            return false;
        }
        sheet->state = SEQ_CELLS;
    } else {
        sheet->state = SEQ_FORMAT_ONLY;
    }
    return true;
}

}  // namespace

ListStep emitExtent(SheetContext *sheet, ZqReaderChunk *chunk, Axis axis) {
    return emitListItem(sheet, chunk, kListKinds[axis]);
}

void emitHiddenRange(SheetContext *sheet, ZqReaderChunk *chunk) { fillHiddenRange(sheet, chunk); }

int32_t nextChunk(SheetContext *sheet, ZqReaderChunk *chunk) {
    if (sheet == nullptr || sheet->document == nullptr || chunk == nullptr) return -1;
    // A phase with nothing to give is passed over within the same call.
    bool objectsStalled = false;
    for (;;) {
        switch (sheet->state) {
            case SEQ_HEADER:
                fillSheetHeader(sheet, chunk);
                sheet->state = SEQ_OPTION;
                return 0;
            case SEQ_OPTION:
                chunk->kind = ZQ_CHUNK_SHEET_OPTION;
                chunk->body.option.optionValue = sheet->document->symbolsOption;
                sheet->state = SEQ_DISPATCH;
                return 0;
            case SEQ_ROW_HEIGHTS:
            case SEQ_COLUMN_WIDTHS: {
                const Axis axis = sheet->state == SEQ_ROW_HEIGHTS ? AXIS_ROWS : AXIS_COLUMNS;
                const ListStep step = emitExtent(sheet, chunk, axis);
                if (step == ListStep::Record) return 0;
                if (step == ListStep::SheetEnded) return 1;
                break;
            }
            case SEQ_HIDDEN:
                if (fillHiddenRange(sheet, chunk)) return 0;
                break;
            case SEQ_OBJECTS: {
                const int32_t done = sheet->objectsDone;
                if (readObjectChunk(sheet, chunk)) return 0;
                sheet->state = SEQ_DISPATCH;
                // An emitter call that counts no object would bring the
                // dispatch back here for ever: the objects are over.
                if (sheet->objectsDone == done) objectsStalled = true;
                break;
            }
            case SEQ_CELLS:
                if (readCellChunk(sheet, chunk)) {
                    remapTitleRow(sheet, &chunk->body.cell.row);
                    remapTitleColumn(sheet, &chunk->body.cell.column);
                    return 0;
                }
                sheet->state = SEQ_FORMAT_ONLY;
                break;
            case SEQ_FORMAT_ONLY:
                return readFormatOnlyCell(sheet, chunk) ? 0 : 1;
            case SEQ_DISPATCH:
                if (!dispatch(sheet, objectsStalled)) return 1;
                break;
            case SEQ_ENDED:
            default:
                return 1;
        }
    }
}

}  // namespace zq
