// Document open: the signature check, then the one pass over the document
// that collects the sheet list, the grid size, the page symbols and the
// offsets that the sheet views seek to later.
#include "document_scan.h"

#include <string.h>

#include "../cells/table_lookups.h"
#include "../objects/object_index.h"
#include "../services/host_services.h"
#include "../text/cell_value.h"
#include "../text/keywords.h"
#include "../text/line_reader.h"
#include "../text/number_format.h"
#include "../text/scanners.h"
#include "../text/signature.h"
#include "attribute_table.h"
#include "document_tables.h"
#include "row_list_starts.h"

namespace zq {

namespace {

// The page symbols are ten numbers behind the line's first 16 characters.
constexpr int32_t kSymbolsSkipped = 16;
constexpr int32_t kSymbolsNumbers = 10;

// The flags every sheet entry carries for the host, which expects them of a
// sheet of this format; nothing in the module reads them back.
constexpr int32_t kEntryFlags = 0x4000;

// Document defaults, set before the first line of every scan.
constexpr uint16_t kDefaultTextFlags = ZQ_CELL_BOTTOM | ZQ_CELL_NO_WRAP;
constexpr uint8_t kDefaultNumberFlags = ZQ_CELL_BOTTOM | ZQ_CELL_NO_WRAP;
constexpr int32_t kWhite = 0xFFFFFF;
constexpr uint16_t kFamilyFlags = 0x1200;

// Alignment bits of the cell flags, as the alignment codes ,1 ,2 and ,3 set
// them; the page symbols name the document's default alignment by the same
// numbers.
constexpr uint16_t kAlignmentBits[] = {ZQ_CELL_LEFT, ZQ_CELL_RIGHT, ZQ_CELL_CENTRE};

// Reads exactly count bytes, however the host divides them into reads, and
// terminates them.
bool readField(ZqHostStream *stream, char *field, int32_t count) {
    int32_t got = 0;
    while (got < count) {
        const int32_t n = streamRead(stream, field + got, static_cast<uint32_t>(count - got));
        if (n <= 0 || n > count - got) return false;
        got += n;
    }
    field[count] = '\0';
    return true;
}

// The signature, the version field and the encoding field; the encoding
// name behind them is left for the scan, which passes it over as a line.
bool checkSignature(DocumentContext *document) {
    ZqHostStream *stream = document->stream;
    char field[sizeof(kSignature)];
    if (!readField(stream, field, keywordLength(kSignature))) return false;
    if (!startsWithKeyword(field, kSignature)) return false;

    if (!readField(stream, field, kVersionFieldLength)) return false;
    const int32_t version = versionCode(field);
    if (version < 0) return false;
    document->versionCode = version;

    if (!readField(stream, field, keywordLength(kEncodingField))) return false;
    return startsWithKeyword(field, kEncodingKeyword);
}

}  // namespace

void initSheetStarts(SheetStarts *starts) { memset(starts, 0, sizeof(SheetStarts)); }

void clearSheetStarts(ZqHostEnvironment *environment, SheetStarts *starts) {
    hostFree(environment, starts->offsets);
    starts->offsets = nullptr;
    starts->planeEnd = nullptr;
    starts->planeNext = nullptr;
    starts->count = 0;
    starts->endsKnown = false;
}

void applyScanDefaults(DocumentContext *document) {
    document->defaultFormatType = kScanDefaultFormat.type;
    document->defaultPrecision = kScanDefaultFormat.precision;
    document->defaultDateForm = kScanDefaultFormat.dateForm;
    document->defaultTextFlags = kDefaultTextFlags;
    document->defaultNumberFlags = kDefaultNumberFlags;
    document->defaultBackColour = kWhite;
    document->defaultTextColour = 0;
    document->symbolsOption = 0;
    memset(&document->defaultFont, 0, sizeof(ZqFontSpec));
    setFontFace(&document->defaultFont, "Times");
    document->defaultFont.familyFlags = kFamilyFlags;
}

namespace {

// The state of one pass: the line in hand and the sheets found so far.
struct Scan {
    DocumentContext *document;
    ZqDocumentInfo *info;
    char line[kLineCapacity];
    int32_t lineStart;
    int32_t sheetCount;
    int32_t result;
    bool atEnd;  // the last line asked for was the end of the stream
    RowListStarts rowLists;

    bool readNext() {
        atEnd = !readLine(document->stream, line, &lineStart, kLineCapacity);
        return !atEnd;
    }
    // A bound read from the file was broken: the whole scan fails and reports
    // no sheets, though the entries made stay allocated.
    void failWithoutSheets() {
        result = 0;
        sheetCount = 0;
    }
};

// Copies text up to stop (exclusive) or its end into a sheet name, cut to
// fit; returns the characters copied.
int32_t copySheetName(char *name, const char *text, char stop) {
    int32_t length = 0;
    while (length < kSheetNameCapacity - 1 && text[length] != '\0' && text[length] != stop) {
        name[length] = text[length];
        ++length;
    }
    name[length] = '\0';
    return length;
}

// "View Start, Name: " opens a sheet's view block. The name begins one
// character behind the keyword and ends at the first ":"; a line without one
// gives the rest of the line.
void addSheetEntry(Scan &scan) {
    DocumentContext *document = scan.document;
    // The entries made so far stay in the host's record and are reported.
    ZqSheetEntry *entry = growArray(document->environment, &scan.info->sheets, scan.sheetCount);
    if (entry == nullptr) {
        scan.result = 0;
        return;
    }
    const char *name = scan.line + keywordLength(kViewNameLine);
    if (*name != '\0') ++name;
    const int32_t length = copySheetName(entry->name, name, ':');
    entry->nameLength = length;
    entry->nameCount = length;
    entry->entryMark = 0;
    entry->entryFlags = kEntryFlags;
    entry->viewOffset = scan.lineStart;
    ++scan.sheetCount;
}

// "SHEETS TABLE": one "SHEET " line per named sheet, the sheet in letters and
// its name between two "~". The first other line ends the table and is
// dropped.
void readSheetNames(Scan &scan) {
    if (!scan.readNext()) return;
    while (startsWithKeyword(scan.line, kSheetNameLine)) {
        char *cursor = scan.line + keywordLength(kSheetNameLine);
        const int32_t sheet = scanColumnLetters(&cursor);
        const char *open = strchr(cursor, '~');
        const char *close = open != nullptr ? strchr(open + 1, '~') : nullptr;
        if (close != nullptr) {
            if (sheet < 1 || sheet > scan.sheetCount) {
                scan.failWithoutSheets();
                return;
            }
            // The length from the view line stays: hosts read it as given there.
            copySheetName(scan.info->sheets[sheet - 1].name, open + 1, '~');
        }
        if (!scan.readNext()) return;
    }
}

// "Bottom right corner ": column letters and a row number behind the first
// ":", or right behind the keyword when the line has none.
void readGridSize(Scan &scan) {
    char *cursor = strchr(scan.line, ':');
    cursor = cursor != nullptr ? cursor + 1 : scan.line + keywordLength(kGridLine);
    scan.document->lastColumn = scanColumnLetters(&cursor);
    scan.document->lastRow = scanInteger(&cursor);
}

// "Symbols ": of the ten numbers, the sixth is the default font size, the
// eighth the sheet option handed to the host, the ninth the default text
// alignment and the tenth the default number alignment. A line that stops
// early leaves the values it does not reach as they were.
void readPageSymbols(Scan &scan) {
    DocumentContext *document = scan.document;
    const char *text = scan.line;
    for (int32_t i = 0; i < kSymbolsSkipped && *text != '\0'; ++i) ++text;
    int32_t numbers[kSymbolsNumbers] = {};
    const int32_t count = scanNumberFields(text, numbers, kSymbolsNumbers, true);
    if (count >= 6) document->defaultFont.size = numbers[5];
    if (count >= 8) document->symbolsOption = numbers[7];
    if (count >= 9 && numbers[8] >= 1 && numbers[8] <= 3)
        document->defaultTextFlags |= kAlignmentBits[numbers[8] - 1];
    // Number alignment 1 is the numbers' own default and sets no bit.
    if (count >= 10 && numbers[9] >= 2 && numbers[9] <= 3)
        document->defaultNumberFlags |= static_cast<uint8_t>(kAlignmentBits[numbers[9] - 1]);
}

// One line behind "Headers and Footers End", as the sheet start table and as
// the sheets' cell reader take it.
struct SectionLine {
    int32_t start;
    // Cell lines begin with their format code; the other lines among them
    // (such as the continuation lines of long strings) belong to the run
    // they stand in.
    bool startsRun;
    int32_t sheetNumber;  // of a line that startsRun
    // The reader takes the line, read whole, for a cell line of this plane:
    // its code closes (the reader finds the ")" from the code's "(", which
    // can lie behind a first ")" of a "P " line).
    bool cellLine;
    int32_t plane;
};

bool readSectionLine(DocumentContext *document, SectionLine *out) {
    // readLine terminates every line it returns, and nothing here reads past
    // the terminator: the buffer is not cleared first.
    char line[kLineCapacity];
    if (!readLine(document->stream, line, &out->start, kLineCapacity)) return false;
    out->startsRun = false;
    out->cellLine = false;
    const char first = asciiLower(line[0]);
    if (first != '(' && first != 'p' && first != 'i') return true;
    char *close = strchr(line, ')');
    char *address = close != nullptr ? close + 1 : line + strlen(line);
    out->startsRun = true;
    out->sheetNumber = scanSheetPrefix(&address);
    char *code = cellLineCode(line);
    char *codeClose = code == line ? close : (code != nullptr ? strchr(code, ')') : nullptr);
    if (codeClose == nullptr) return true;
    out->cellLine = true;
    out->plane = out->sheetNumber;
    if (codeClose != close) {
        char *cursor = codeClose + 1;
        out->plane = scanSheetPrefix(&cursor);
    }
    return true;
}

// Where each plane's cell lines end (SheetStarts), kept line by line: the
// line that may be a cell line gives the plane still waiting for its next one
// (or the lines of any plane) that next one, and becomes the one waiting.
class CellLineEnds {
  public:
    CellLineEnds(SheetStarts *starts, int32_t sectionStart) : starts_(starts) {
        starts->endsKnown = false;
        for (int32_t p = 0; p < starts->count; ++p) {
            starts->planeEnd[p] = 0;
            starts->planeNext[p] = kNoLine;
        }
        starts->anyEnd = sectionStart;
        starts->anyNext = kNoLine;
    }

    // A line from start to end (the next line's start). A line that fills the
    // buffer was cut, and the piece behind it belongs to the same long line.
    void add(const SectionLine &line, int32_t end) {
        const bool cut = int64_t{end} - line.start >= kLineCapacity;
        const bool longLine = cut || inLongLine_;
        inLongLine_ = cut;
        if (!longLine && !line.cellLine) return;
        if (longLine) {
            giveNext(line.start);
            starts_->anyEnd = end;
            starts_->anyNext = kNoLine;
            waiting_ = kAny;
        } else {
            if (waiting_ != line.plane) giveNext(line.start);
            waiting_ = kNobody;
            if (line.plane >= 0 && line.plane < starts_->count) {
                starts_->planeEnd[line.plane] = end;
                starts_->planeNext[line.plane] = kNoLine;
                waiting_ = line.plane;
            }
        }
    }

    void complete() { starts_->endsKnown = true; }

  private:
    static constexpr int32_t kNobody = INT32_MIN;
    static constexpr int32_t kAny = INT32_MIN + 1;

    void giveNext(int32_t start) {
        if (waiting_ == kAny) starts_->anyNext = start;
        if (waiting_ >= 0) starts_->planeNext[waiting_] = start;
    }

    SheetStarts *starts_;
    int32_t waiting_ = kAny;  // the first line that may be a cell line ends the section's start
    bool inLongLine_ = false;
};

// "Headers and Footers End": the cell lines of all sheets follow, grouped by
// sheet. Records, by sheet number, where each sheet's last run of cell lines
// begins, and where each plane's cell lines end; reads to the end of the
// document.
void buildSheetStarts(Scan &scan) {
    DocumentContext *document = scan.document;
    // A document opened again after a scan without sheets builds its table
    // anew; the old one must not be lost.
    clearSheetStarts(document->environment, &document->sheetStarts);

    // Per plane its start, and the end of its cell lines and the next
    // possible cell line behind them: three entries in one block.
    constexpr int64_t kEntriesPerPlane = 3;
    const int64_t count = static_cast<int64_t>(scan.sheetCount) + 1;
    auto *starts = static_cast<int32_t *>(
        allocateArray(document->environment, count, kEntriesPerPlane * sizeof(int32_t)));
    if (starts == nullptr) {
        scan.result = 0;
        return;
    }
    memset(starts, 0, static_cast<size_t>(count) * sizeof(int32_t));
    document->sheetStarts.offsets = starts;
    document->sheetStarts.planeEnd = starts + count;
    document->sheetStarts.planeNext = starts + 2 * count;
    document->sheetStarts.count = static_cast<int32_t>(count);

    int32_t previous = 0;
    SectionLine line;
    bool haveLine = readSectionLine(document, &line);
    CellLineEnds ends(&document->sheetStarts, line.start);
    while (haveLine) {
        if (line.startsRun) {
            const int32_t current = line.sheetNumber;
            if (current < 0 || current >= document->sheetStarts.count) {
                scan.failWithoutSheets();
                return;
            }
            if (current != previous) {
                starts[current] = line.start;
                previous = current;
            }
        }
        SectionLine next;
        haveLine = readSectionLine(document, &next);
        // A line ends where the next begins; the last one where the stream
        // ends.
        ends.add(line, next.start);
        line = next;
    }
    ends.complete();
    scan.atEnd = true;
}

void dispatchLine(Scan &scan) {
    DocumentContext *document = scan.document;
    const char *line = scan.line;
    if (startsWithKeyword(line, kColourMapLine)) {
        scan.result = readColourMap(document);
    } else if (startsWithKeyword(line, kViewNameLine)) {
        addSheetEntry(scan);
    } else if (startsWithKeyword(line, kTypefaceTableLine)) {
        scan.result = readTypefaceTable(document);
    } else if (startsWithKeyword(line, kAttributeTableStart)) {
        scan.result = readAttributeTable(document);
    } else if (startsWithKeyword(line, kSheetsTableLine)) {
        readSheetNames(scan);
    } else if (startsWithKeyword(line, kGraphicStartLine)) {
        scan.result = indexGraphicObject(document, scan.lineStart);
    } else if (startsWithKeyword(line, kGridLine)) {
        readGridSize(scan);
    } else if (startsWithKeyword(line, kRowListLine)) {
        scan.rowLists.noteRowList(document, scan.line, scan.lineStart);
    } else if (startsWithKeyword(line, kSymbolsLine)) {
        readPageSymbols(scan);
    } else if (startsWithKeyword(line, kHeadersAndFootersEnd)) {
        buildSheetStarts(scan);
    }
}

}  // namespace

int32_t readSummary(DocumentContext *document, ZqDocumentInfo *info) {
    if (document == nullptr || info == nullptr) return 0;
    ZqHostStream *stream = document->stream;
    int32_t result = 0;
    bool scanned = false;
    if (stream != nullptr) {
        if (streamBegin(stream) != 0 && checkSignature(document)) {
            result = scanDocument(document, info);
            scanned = true;
            if (info->sheets != nullptr)
                memcpy(&document->cachedSummary, info, sizeof(ZqDocumentInfo));
        }
        streamEnd(stream);
    }
    // A document refused before its scan has no sheets; the host must not
    // see whatever count its record held.
    if (!scanned) info->sheetCount = 0;
    if (info->sheetCount == 0 && document->environment != nullptr)
        document->environment->errorCode = ZQ_ERROR_NO_SHEETS_OR_BAD_ADDRESS;
    return result;
}

int32_t scanDocument(DocumentContext *document, ZqDocumentInfo *info) {
    applyScanDefaults(document);
    // Tables that grow section by section start empty; those the scan
    // replaces whole (typefaces, attributes, sheet starts) free their old
    // contents themselves.
    clearColourMaps(document->environment, &document->colourMaps);
    clearObjectIndex(document->environment, &document->objects);
    // The entries the summary reports are the ones this scan makes; a pointer
    // the host left in its record is never taken for one of them.
    info->sheets = nullptr;
    Scan scan;
    scan.document = document;
    scan.info = info;
    memset(scan.line, 0, sizeof(scan.line));
    scan.lineStart = 0;
    scan.sheetCount = 0;
    scan.result = 1;
    scan.atEnd = false;
    scan.rowLists.begin(document);
    while (scan.result == 1 && scan.readNext()) {
        scan.rowLists.follow(scan.line);
        dispatchLine(scan);
        if (scan.atEnd) break;
    }
    indexObjectPlanes(&document->objects);
    info->sheetCount = scan.sheetCount;
    return scan.result;
}

}  // namespace zq
