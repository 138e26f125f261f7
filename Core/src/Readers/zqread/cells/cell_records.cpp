// Cell records: one per cell line of the sheet, with its display text, font,
// colours, alignment, borders and shading; then one per cell that only has a
// format id from the sheet's "Row List " lines.
#include "cell_records.h"

#include <string.h>

#include "../services/host_services.h"
#include "../text/cell_value.h"
#include "../text/line_reader.h"
#include "../text/scanners.h"
#include "format_codes.h"
#include "table_lookups.h"
#include "value_text.h"

namespace zq {

namespace {

constexpr int32_t kTrailerCode = 7;
constexpr uint8_t kShownFlags = FLAG_VISIBLE | FLAG_TITLE;

// A cell is shown when both its row and its column are visible or titles.
// Row 0 and column 0 hold no cell flags of their own, so their cells are
// always hidden.
bool isHidden(SheetContext *sheet, int32_t row, int32_t column) {
    return (gridFlags(sheet, row, 0) & kShownFlags) == 0 ||
           (gridFlags(sheet, 0, column) & kShownFlags) == 0;
}

// The decoder keeps left, right, top, bottom; the record orders the sides
// left, top, right, bottom.
void copyBorders(const BorderSpec &borders, ZqCellChunkBody *cell) {
    cell->leftBorderStyle = borders.styles[0];
    cell->leftBorderColour = borders.colours[0];
    cell->rightBorderStyle = borders.styles[1];
    cell->rightBorderColour = borders.colours[1];
    cell->topBorderStyle = borders.styles[2];
    cell->topBorderColour = borders.colours[2];
    cell->bottomBorderStyle = borders.styles[3];
    cell->bottomBorderColour = borders.colours[3];
}

// The shading of the code registered with the host: its id, or 0 when the
// code has none to draw.
int32_t registerShading(SheetContext *sheet, const FormatCodeParts &parts) {
    ZqShadingSpec shading;
    if (!decodeShading(sheet->document, parts, &shading)) return 0;
    return requestShading(sheet, &shading);
}

// Appends a continuation piece to the host block. The block is freed and
// *block set to null when it cannot grow.
void appendPiece(ZqHostEnvironment *environment, char **block, int32_t *length, const char *piece) {
    const int64_t pieceLength = static_cast<int64_t>(strlen(piece));
    if (*block == nullptr || pieceLength == 0) return;
    const int64_t size = int64_t{*length} + pieceLength + 1;
    void *grown = *block;
    // A block granted for the overflow size is smaller than the text, which
    // the host could not be told the length of anyway: it goes too.
    if (!resizeBlock(environment, &grown, size)) {
        hostFree(environment, grown);
        *block = nullptr;
        return;
    }
    memcpy(static_cast<char *>(grown) + *length, piece, static_cast<size_t>(pieceLength) + 1);
    *length = static_cast<int32_t>(size - 1);
    *block = static_cast<char *>(grown);
}

// Continuation lines of a label (each further line that begins with a blank)
// or of a quoted string (every line up to the closing quote). Lines are
// taken even when the block is gone, so that the stream is left behind the
// cell's lines in every case; the stream is then put back to the first line
// not taken. Returns the block, or null; *length is the text's length.
char *appendContinuationLines(SheetContext *sheet, char *block, int32_t *length, int32_t type,
                              bool complete) {
    // readLine terminates what it reads and the pieces are read up to the
    // terminator: the buffer is not cleared first.
    char line[kLongLineCapacity];
    int32_t lineStart = 0;
    bool haveLine = readLine(sheet->stream, line, &lineStart, kLongLineCapacity);
    while (haveLine && (!complete || (type == FORMAT_TEXT && line[0] == ' '))) {
        const char *piece = nullptr;
        complete = unescapeContinuation(line, type, &piece);
        appendPiece(sheet->environment, &block, length, piece);
        haveLine = readLine(sheet->stream, line, &lineStart, kLongLineCapacity);
    }
    // lineStart is where the last read began, the line that was not taken or
    // the point where the stream ended.
    if (streamSeek(sheet->stream, lineStart) == 0) {
        hostFree(sheet->environment, block);
        return nullptr;
    }
    return block;
}

// formatCellValue, with the length of the text (up to its first zero byte).
char *formatCellText(SheetContext *sheet, char *value, int32_t type, int32_t precision,
                     int32_t dateForm, int32_t *length) {
    char text[kValueTextCapacity];
    bool complete = true;
    // The text always fits its buffer; the bound is stated for the copy.
    int32_t n = formatValueText(value, type, precision, dateForm, text, &complete);
    n = n < 0 ? 0 : (n > kValueTextCapacity - 1 ? kValueTextCapacity - 1 : n);
    *length = n;
    char *block = static_cast<char *>(hostAlloc(sheet->environment, int64_t{n} + 1));
    if (block != nullptr) {
        memcpy(block, text, static_cast<size_t>(n));
        block[n] = '\0';
    }
    if (type != FORMAT_TEXT && type != FORMAT_QUOTED) return block;
    return appendContinuationLines(sheet, block, length, type, complete);
}

// Formats the value and hands the text to the host in a block of its own.
// A value that could not be formatted gives a cell without text; a block the
// host refuses leaves text null with the size that was asked for.
void deliverText(SheetContext *sheet, ZqCellChunkBody *cell, char *value, int32_t type,
                 int32_t precision, int32_t dateForm) {
    cell->text = nullptr;
    cell->textLength = 0;
    int32_t textLength = 0;
    char *text = formatCellText(sheet, value, type, precision, dateForm, &textLength);
    if (text == nullptr) return;
    const size_t length = static_cast<size_t>(textLength);
    if (length < static_cast<size_t>(INT32_MAX)) {
        const int32_t size = static_cast<int32_t>(length + 1);
        char *block = requestTextBlock(sheet, size);
        cell->textLength = size;
        cell->text = block;
        if (block != nullptr) memcpy(block, text, length + 1);
    }
    hostFree(sheet->environment, text);
}

// The fields every cell record starts from before its format is read.
void resetCellFormat(const DocumentContext *document, ZqCellChunkBody &cell) {
    cell.textColour = document->defaultTextColour;
    cell.backColour = document->defaultBackColour;
    cell.fontChanged = ZQ_FONT_FORMAT_ONLY;
    cell.shadingId = -1;
    cell.hasBorders = 0;
    cell.cellFlags = 0;
}

void resetFormatOnlyRecord(const DocumentContext *document, ZqReaderChunk *chunk) {
    ZqCellChunkBody &cell = chunk->body.cell;
    resetCellFormat(document, cell);
    cell.text = nullptr;
    cell.textLength = 0;
    cell.trailerValue = 0;
    chunk->kind = ZQ_CHUNK_CELL;
}

}  // namespace

char *formatCellValue(SheetContext *sheet, char *value, int32_t type, int32_t precision,
                      int32_t dateForm) {
    int32_t length = 0;
    return formatCellText(sheet, value, type, precision, dateForm, &length);
}

namespace {

// What one pass over a format code finds, from its "(" up to the ")" that
// closes it or the end of the text, whichever comes first.
struct CodeScan {
    char *end;            // the ")" or the NUL
    const char *partEnd;  // the first "," or "|", or null
    const char *bars[2];  // the first two "|", or null
    bool blank;           // a blank lies in front of end
};

// The byte loop: every character is looked at, and the marks are taken
// without branches on it (codes differ from line to line).
void scanCodeBytes(char *q, CodeScan *scan) {
    const char *partEnd = scan->partEnd;
    const char *first = scan->bars[0];
    const char *second = scan->bars[1];
    bool blank = scan->blank;
    for (; *q != '\0' && *q != ')'; ++q) {
        const char c = *q;
        const bool bar = c == '|';
        partEnd = ((partEnd == nullptr) & (bar | (c == ','))) ? q : partEnd;
        second = (bar & (first != nullptr) & (second == nullptr)) ? q : second;
        first = (bar & (first == nullptr)) ? q : first;
        blank = blank | (c == ' ');
    }
    *scan = CodeScan{q, partEnd, {first, second}, blank};
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7Full;

// The high bit of every byte of x that is 0, and no other bit: the sum of
// the low seven bits never carries into the next byte.
inline uint64_t zeroBytes(uint64_t x) { return ~(((x & kLowSeven) + kLowSeven) | x | kLowSeven); }
inline uint64_t bytesEqual(uint64_t x, char c) {
    return zeroBytes(x ^ (kEveryByte * static_cast<unsigned char>(c)));
}
inline int32_t byteIndex(uint64_t bits) { return __builtin_ctzll(bits) >> 3; }
#endif

// The code from open, eight bytes at a time while they lie inside the
// buffer (bufferEnd is one past its last byte; bytes behind the NUL are read
// but never count), then a byte at a time.
CodeScan scanCode(char *open, const char *bufferEnd) {
    CodeScan scan{nullptr, nullptr, {nullptr, nullptr}, false};
    char *q = open;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; bufferEnd - q >= 8; q += 8) {
        uint64_t x = 0;
        memcpy(&x, q, sizeof(x));
        const uint64_t stops = zeroBytes(x) | bytesEqual(x, ')');
        // The bits below the first stop's: what lies in front of it.
        const uint64_t inFront = stops != 0 ? (stops & (0 - stops)) - 1 : ~uint64_t{0};
        uint64_t bars = bytesEqual(x, '|') & inFront;
        const uint64_t parts = (bars | bytesEqual(x, ',')) & inFront;
        if (scan.partEnd == nullptr && parts != 0) scan.partEnd = q + byteIndex(parts);
        if (scan.bars[1] == nullptr && bars != 0) {
            if (scan.bars[0] == nullptr) {
                scan.bars[0] = q + byteIndex(bars);
                bars &= bars - 1;
            }
            if (bars != 0) scan.bars[1] = q + byteIndex(bars);
        }
        scan.blank = scan.blank | ((bytesEqual(x, ' ') & inFront) != 0);
        if (stops != 0) {
            scan.end = q + byteIndex(stops);
            return scan;
        }
    }
#else
    (void)bufferEnd;
#endif
    scanCodeBytes(q, &scan);
    return scan;
}

// A cell line as the cell search leaves it: the format code in the sheet's
// line buffer, where its parts begin, where the value begins, and the address.
struct CellLine {
    char *code;
    char *value;
    FormatCodeParts parts;
    int32_t sheetNumber;
    int32_t row;
    int32_t column;
};

// Behind the last line that may be one of the sheet's cell lines, every line
// up to the next that may be a cell line at all is none, and is passed over
// with one seek; behind the last of those the sheet's cell lines are over,
// as at the end of the stream (what the scan found, SheetStarts). The line
// that began at lineStart has been read.
enum class NoCellLines { Read, PassedOver, Over };
NoCellLines passOverNoCellLines(SheetContext *sheet, int32_t lineStart) {
    const SheetStarts &starts = sheet->document->sheetStarts;
    if (!starts.endsKnown) return NoCellLines::Read;
    const int32_t plane = sheet->sheetPlane;
    const bool own = plane >= 0 && plane < starts.count && starts.planeEnd[plane] > starts.anyEnd;
    const int32_t end = own ? starts.planeEnd[plane] : starts.anyEnd;
    const int32_t next = own ? starts.planeNext[plane] : starts.anyNext;
    if (lineStart < end || lineStart >= next) return NoCellLines::Read;
    if (next == kNoLine) return NoCellLines::Over;
    // A seek refused leaves the lines to be read one by one.
    return streamSeek(sheet->stream, next) != 0 ? NoCellLines::PassedOver : NoCellLines::Read;
}

// Reads on to the next cell line (false at the end of the stream). The code
// is read once up to its ")": its part bars and whether it holds a blank. A
// code with both bars in front of the ")" has its parts there; and when the
// first blank of the line is the one behind the ")" and the address is read
// in one pass without stepping over a blank, the value begins behind the
// rest of the address token. Every other line takes the general searches.
bool readCellLine(SheetContext *sheet, CellLine *cell) {
    // Every reader of the line stops at its NUL, which readLine always
    // writes: the buffer needs no clearing in front of it.
    char *line = sheet->lineBuffer;
    char *open = nullptr;
    CodeScan scan{};
    for (;;) {
        int32_t lineStart = 0;
        if (!readLine(sheet->stream, line, &lineStart, kLineCapacity)) return false;
        const NoCellLines gap = passOverNoCellLines(sheet, lineStart);
        if (gap == NoCellLines::Over) return false;
        if (gap == NoCellLines::PassedOver) continue;
        // "P " carries nothing: the line is read from its first "(".
        open = cellLineCode(line);
        if (open == nullptr) continue;
        scan = scanCode(open, line + kLineCapacity);
        // A code that is never closed leaves no address inside the text: the
        // line is passed over like any line that is not a cell line.
        if (*scan.end == ')') break;
    }
    cell->code = open;
    const int32_t available = kLineCapacity - static_cast<int32_t>(open - line);
    if (scan.bars[1] != nullptr) {
        cell->parts =
            FormatCodeParts{open, available, scan.partEnd, scan.bars[0] + 1, scan.bars[1] + 1};
    } else {
        cell->parts = findFormatCodeParts(open, available);
    }

    char *const close = scan.end;
    char *cursor = close + 1;
    const bool oneBlank = !scan.blank && close[1] == ' ' && close[2] != ' ' && close[2] != '\n';
    const bool onePass = scanCellAddress(&cursor, &cell->sheetNumber, &cell->column, &cell->row);
    if (oneBlank && onePass) {
        while (*cursor != '\0' && *cursor != ' ') ++cursor;
        cell->value = *cursor == '\0' ? cursor : cursor + 1;
    } else {
        cell->value = findCellValue(open);
    }
    return true;
}

}  // namespace

bool locateCellLine(SheetContext *sheet, int32_t *sheetNumber, int32_t *row, int32_t *column,
                    char **code) {
    CellLine cell;
    if (!readCellLine(sheet, &cell)) return false;
    *sheetNumber = cell.sheetNumber;
    *row = cell.row;
    *column = cell.column;
    *code = cell.code;
    return true;
}

bool readCellChunk(SheetContext *sheet, ZqReaderChunk *chunk) {
    DocumentContext *document = sheet->document;
    ZqCellChunkBody &cell = chunk->body.cell;
    resetCellFormat(document, cell);
    cell.trailerFlag = 0;
    cell.trailerCode = kTrailerCode;
    int32_t precision = 0;

    CellLine line;
    BorderSpec borders;
    for (;;) {
        if (!readCellLine(sheet, &line)) return false;
        const FormatCodeParts &parts = line.parts;
        // Shading is registered before the line is judged, also for a line
        // that then ends the sheet's cells.
        cell.shadingId = registerShading(sheet, parts);
        cell.hasBorders = decodeBorders(document, parts, &borders) ? 1 : 0;
        // An empty cell with nothing to draw is no record; its format id may
        // still bring it out as a format-only cell.
        if (*line.value != '\0' || cell.shadingId != 0 || cell.hasBorders != 0) break;
    }
    if (line.sheetNumber != sheet->sheetPlane) return false;
    const int32_t row = line.row;
    const int32_t column = line.column;
    char *const code = line.code;
    char *const value = line.value;
    const FormatCodeParts &parts = line.parts;

    uint8_t *flags = nullptr;
    if (row >= 0 && row <= document->lastRow && column >= 0 && column <= document->lastColumn)
        flags = flagByte(sheet, row, column);
    if (flags == nullptr) {
        sheet->environment->errorCode = ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS;
        return false;
    }
    const bool hidden = isHidden(sheet, row, column);
    // Row 0 and column 0 are the row and column flags, not cells.
    if (row > 0 && column > 0) *flags |= FLAG_EMITTED;

    int32_t type = FORMAT_GENERAL;
    int32_t dateForm = 0;
    decodeNumberFormat(document, code, CodeSource::CellLine, &type, &precision, &dateForm);
    if (type == FORMAT_GENERAL && beginsQuoted(value)) type = FORMAT_QUOTED;
    decodeAlignment(document, parts, &cell.cellFlags, type);
    // The font is decoded in the record itself: every emitted text cell
    // carries it, and no path that returns earlier writes it.
    cell.font = document->defaultFont;
    decodeFontAttributes(document, parts, &cell.font, &cell.backColour, &cell.textColour,
                         &cell.cellFlags);
    if (cell.hasBorders != 0) copyBorders(borders, &cell);
    cell.fontChanged = ZQ_FONT_WRITTEN;

    // A hidden cell's value is never formatted, so the continuation lines of
    // its string stay in the stream and the next search passes over them.
    if (hidden) {
        cell.text = nullptr;
        cell.textLength = 0;
    } else {
        deliverText(sheet, &cell, value, type, precision, dateForm);
    }
    cell.trailerValue = 0;
    chunk->kind = ZQ_CHUNK_CELL;
    cell.column = column;
    cell.row = row;
    return true;
}

bool readFormatOnlyCell(SheetContext *sheet, ZqReaderChunk *chunk) {
    const DocumentContext *document = sheet->document;
    if (document->attributes.count <= 0) {
        sheet->formatWalkRow = 0;
        sheet->formatWalkColumn = 0;
        return false;
    }
    const CellFlagGrid &grid = sheet->grid;
    const int64_t lastRow =
        document->lastRow < grid.rowCount - 1 ? document->lastRow : grid.rowCount - 1;
    const int64_t lastColumn =
        document->lastColumn < grid.columnCount - 1 ? document->lastColumn : grid.columnCount - 1;
    int64_t row = sheet->formatWalkRow < 1 ? 1 : sheet->formatWalkRow;
    if (grid.rows == nullptr || row > lastRow) return false;

    // Only the first record of the walk is filled in full; the later ones
    // write their position, shading and borders into the record the host
    // hands back.
    ZqCellChunkBody &cell = chunk->body.cell;
    if (sheet->formatWalkRow == 1) resetFormatOnlyRecord(document, chunk);

    int64_t column = sheet->formatWalkColumn < 1 ? 1 : sheet->formatWalkColumn;
    for (; row <= lastRow; ++row, column = 1) {
        const CellFlagRow &gridRow = grid.rows[row];
        if (gridRow.formats == nullptr || gridRow.flags == nullptr) continue;
        for (; column <= lastColumn; ++column) {
            const int32_t formatId = gridRow.formats[column];
            if (formatId == 0 || (gridRow.flags[column] & FLAG_EMITTED) != 0) continue;
            // The table keeps only lines with a shading and border part; an
            // id without an entry has nothing to draw and makes no record.
            const AttributeEntry *entry = findAttribute(document, formatId);
            if (entry == nullptr) continue;
            const FormatCodeParts parts = findFormatCodeParts(entry->text);
            cell.shadingId = registerShading(sheet, parts);
            BorderSpec borders;
            cell.hasBorders = decodeBorders(document, parts, &borders) ? 1 : 0;
            if (cell.hasBorders != 0) copyBorders(borders, &cell);
            cell.column = static_cast<int32_t>(column);
            cell.row = static_cast<int32_t>(row);
            sheet->formatWalkRow = static_cast<int32_t>(row);
            sheet->formatWalkColumn = static_cast<int32_t>(column + 1);
            return true;
        }
    }
    sheet->formatWalkRow = static_cast<int32_t>(lastRow + 1);
    sheet->formatWalkColumn = 1;
    return false;
}

}  // namespace zq
