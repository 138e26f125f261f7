// The chunk sequencer: header, option, row heights, column widths, hidden
// ranges, objects, cells and format-only cells, one record per pull.
#include "sequencer.h"

#include "../cells/cell_records.h"
#include "../services/host_services.h"
#include "../objects/object_chunks.h"
#include "../text/keywords.h"
#include "../text/line_reader.h"
#include "../text/scanners.h"
#include "sheet_open.h"
#include "title_remap.h"

namespace zq {

namespace {

// The fields of one width or height list, so that one walk serves both.
struct ListFields {
    int32_t *numbers;
    int32_t *extents;
    int32_t *index;
    int32_t *count;
    int32_t *offset;
    int32_t *resume;
};

struct ListKind {
    ListFields fields;
    bool (*isListLine)(const char *line);
    int32_t itemsStart;
    // One item at *position of the line buffer; false at the end of the list.
    bool (*scanItem)(SheetContext *sheet, int32_t *position, int32_t *number, int32_t *extent);
    void (*remap)(SheetContext *sheet, int32_t *number);
    int32_t chunkKind;
};

bool isRowHeightLine(const char *line) { return startsWithKeyword(line, kRowHeightsLine); }
bool isColumnWidthLine(const char *line) { return startsWithKeyword(line, kColumnWidthsLine); }

// A height item row:v. The high bit of v (32768) is a flag of the format and
// is dropped once; the rest is in units of 1/22 of the host's.
bool scanRowHeight(SheetContext *sheet, int32_t *position, int32_t *row, int32_t *height) {
    int32_t value = 0;
    if (scanNumberPair(sheet->lineBuffer, position, row, &value) == 0) return false;
    const int64_t units = value >= 32768 ? int64_t{value} - 32768 : value;
    *height = clampToInt32(units * 22);
    return true;
}

bool scanColumnWidth(SheetContext *sheet, int32_t *position, int32_t *column, int32_t *width) {
    char *cursor = sheet->lineBuffer + *position;
    int32_t characters = 0;
    if (scanColumnItem(&cursor, column, &characters) == 0) return false;
    *position = static_cast<int32_t>(cursor - sheet->lineBuffer);
    *width = widthFromCharacters(characters, sheet->document->defaultFont.size);
    return true;
}

ListKind rowHeightList(SheetContext *sheet) {
    return {{sheet->rowHeightRows, sheet->rowHeights, &sheet->rowHeightIndex,
             &sheet->rowHeightCount, &sheet->rowHeightsOffset, &sheet->rowHeightResume},
            isRowHeightLine,
            static_cast<int32_t>(keywordLength(kRowHeightsLine)),
            scanRowHeight,
            remapTitleRow,
            CHUNK_ROWS};
}

ListKind columnWidthList(SheetContext *sheet) {
    return {{sheet->columnWidthColumns, sheet->columnWidths, &sheet->columnWidthIndex,
             &sheet->columnWidthCount, &sheet->columnWidthsOffset, &sheet->columnWidthResume},
            isColumnWidthLine,
            static_cast<int32_t>(keywordLength(kColumnWidthsLine)),
            scanColumnWidth,
            remapTitleColumn,
            CHUNK_COLUMNS};
}

int32_t endList(SheetContext *sheet, const ListFields &f) {
    *f.offset = 0;
    *f.count = 0;
    *f.resume = 0;
    sheet->state = SEQ_DISPATCH;
    return kListEnded;
}

// Reads the list line at its offset again and takes up to kListItems items
// from it, from where the previous batch of the same line stopped. -1 when
// the line cannot be read again, else the number of items taken.
int32_t parseListLine(SheetContext *sheet, const ListKind &kind) {
    const ListFields &f = kind.fields;
    if (streamSeek(sheet->stream, *f.offset) == 0) return -1;
    int32_t lineStart = 0;
    if (readLine(sheet->stream, sheet->lineBuffer, &lineStart, kLineCapacity) == 0) return -1;
    if (!kind.isListLine(sheet->lineBuffer)) return -1;
    int32_t position = *f.resume != 0 ? *f.resume : kind.itemsStart;
    int32_t n = 0;
    while (n < kListItems && kind.scanItem(sheet, &position, &f.numbers[n], &f.extents[n])) ++n;
    *f.resume = 0;
    if (n == kListItems) {
        // Look for one more item without keeping it: the next batch starts here.
        int32_t probe = position;
        int32_t number = 0;
        int32_t extent = 0;
        if (kind.scanItem(sheet, &probe, &number, &extent)) *f.resume = position;
    }
    *f.index = 0;
    *f.count = n;
    return n;
}

int32_t emitListItem(SheetContext *sheet, ReaderChunk *chunk, const ListKind &kind) {
    const ListFields &f = kind.fields;
    if (*f.offset == 0) return endList(sheet, f);
    if (*f.count == 0) {
        const int32_t taken = parseListLine(sheet, kind);
        if (taken < 0) {
            sheet->state = SEQ_ENDED;
            return 1;
        }
        // A line without items ends its list instead of being read again.
        if (taken == 0) return endList(sheet, f);
    }
    int32_t number = f.numbers[*f.index];
    kind.remap(sheet, &number);
    chunk->kind = kind.chunkKind;
    chunk->body.extent.first = number;
    chunk->body.extent.last = number;
    chunk->body.extent.extent = f.extents[*f.index];
    ++*f.index;
    if (*f.index < *f.count) return 0;

    *f.count = 0;
    if (*f.resume != 0) return 0;
    // The stream still stands behind the list line: a list goes on while the
    // following lines are list lines of the same kind.
    int32_t lineStart = 0;
    if (readLine(sheet->stream, sheet->lineBuffer, &lineStart, kLineCapacity) == 1 &&
        kind.isListLine(sheet->lineBuffer)) {
        *f.offset = lineStart;
        return 0;
    }
    *f.offset = 0;
    sheet->state = SEQ_DISPATCH;
    return 0;
}

// The next hidden run of rows or columns from its cursor. Numbers beyond the
// grid have no flag byte and are hidden, as countHidden counted them.
bool fillHiddenRun(SheetContext *sheet, ReaderChunk *chunk, bool rows) {
    const DocumentContext *document = sheet->document;
    int32_t *cursor = rows ? &sheet->hiddenRowCursor : &sheet->hiddenColumnCursor;
    const int64_t limit = rows ? document->lastRow : document->lastColumn;
    const int64_t extent = rows ? rowFlagExtent(sheet) : columnFlagExtent(sheet);
    auto flagsAt = [sheet, rows](int64_t i) {
        const int32_t n = static_cast<int32_t>(i);
        return rows ? gridFlags(sheet, n, 0) : gridFlags(sheet, 0, n);
    };
    int64_t first = *cursor;
    while (first <= limit && first < extent && flagsAt(first) != 0) ++first;
    if (first > limit) {
        *cursor = clampToInt32(first);
        return false;
    }
    int64_t end = first + 1;
    while (end <= limit && end < extent && flagsAt(end) == 0) ++end;
    if (end >= extent && end <= limit) end = limit + 1;

    int32_t from = static_cast<int32_t>(first);
    int32_t to = static_cast<int32_t>(end - 1);
    if (rows) {
        remapTitleRow(sheet, &from);
        remapTitleRow(sheet, &to);
    } else {
        remapTitleColumn(sheet, &from);
        remapTitleColumn(sheet, &to);
    }
    chunk->kind = rows ? CHUNK_ROWS : CHUNK_COLUMNS;
    chunk->body.extent.first = from;
    chunk->body.extent.last = to;
    chunk->body.extent.extent = 0;
    sheet->hiddenDone = clampToInt32(int64_t{sheet->hiddenDone} + (end - first));
    *cursor = clampToInt32(end);
    return true;
}

bool fillHiddenRange(SheetContext *sheet, ReaderChunk *chunk) {
    const bool filled = fillHiddenRun(sheet, chunk, true) || fillHiddenRun(sheet, chunk, false);
    // With no run left the ranges are over, whatever the count said.
    if (!filled) sheet->hiddenDone = sheet->hiddenCount;
    if (sheet->hiddenDone == sheet->hiddenCount) sheet->state = SEQ_DISPATCH;
    return filled;
}

void fillSheetHeader(const SheetContext *sheet, ReaderChunk *chunk) {
    const DocumentContext *document = sheet->document;
    SheetChunkBody &body = chunk->body.sheet;
    chunk->kind = CHUNK_SHEET;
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
    if (sheet->rowHeightsOffset != 0) {
        sheet->state = SEQ_ROW_HEIGHTS;
    } else if (sheet->columnWidthsOffset != 0) {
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

int32_t emitRowHeight(SheetContext *sheet, ReaderChunk *chunk) {
    return emitListItem(sheet, chunk, rowHeightList(sheet));
}

int32_t emitColumnWidth(SheetContext *sheet, ReaderChunk *chunk) {
    return emitListItem(sheet, chunk, columnWidthList(sheet));
}

void emitHiddenRange(SheetContext *sheet, ReaderChunk *chunk) { fillHiddenRange(sheet, chunk); }

int32_t nextChunk(SheetContext *sheet, ReaderChunk *chunk) {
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
                chunk->kind = CHUNK_SHEET_OPTION;
                chunk->body.option.optionValue = sheet->document->symbolsOption;
                sheet->state = SEQ_DISPATCH;
                return 0;
            case SEQ_ROW_HEIGHTS: {
                const int32_t result = emitRowHeight(sheet, chunk);
                if (result != kListEnded) return result;
                break;
            }
            case SEQ_COLUMN_WIDTHS: {
                const int32_t result = emitColumnWidth(sheet, chunk);
                if (result != kListEnded) return result;
                break;
            }
            case SEQ_HIDDEN:
                if (fillHiddenRange(sheet, chunk)) return 0;
                break;
            case SEQ_OBJECTS: {
                const int32_t done = sheet->objectsDone;
                if (readObjectChunk(sheet, chunk) != 0) return 0;
                sheet->state = SEQ_DISPATCH;
                // An emitter call that counts no object would bring the
                // dispatch back here for ever: the objects are over.
                if (sheet->objectsDone == done) objectsStalled = true;
                break;
            }
            case SEQ_CELLS:
                if (readCellChunk(sheet, chunk) != 0) {
                    remapTitleRow(sheet, &chunk->body.cell.row);
                    remapTitleColumn(sheet, &chunk->body.cell.column);
                    return 0;
                }
                sheet->state = SEQ_FORMAT_ONLY;
                break;
            case SEQ_FORMAT_ONLY:
                return readFormatOnlyCell(sheet, chunk) != 0 ? 0 : 1;
            case SEQ_DISPATCH:
                if (!dispatch(sheet, objectsStalled)) return 1;
                break;
            default:
                return 1;
        }
    }
}

}  // namespace zq
