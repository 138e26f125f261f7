// The two hand builders of the unit tests: a document context over a memory
// stream with the tables a test asks for (instead of the document scan), and
// a sheet context over such a document as sheet open leaves it for one phase
// (instead of the sheet open). Every block comes from the test environment's
// allocator, so destroyDocument and freeHandSheet leave it empty.
#ifndef ZQ_TESTS_HAND_CONTEXT_H
#define ZQ_TESTS_HAND_CONTEXT_H

#include <cstring>
#include <string>
#include <vector>

#include "Host/environment.h"
#include "Host/memory_stream.h"
#include "Host/sheet_callback.h"
#include "Readers/zqread/document/document_scan.h"
#include "Readers/zqread/document/row_list_starts.h"
#include "Readers/zqread/interface/document_lifecycle.h"
#include "Readers/zqread/internal.h"
#include "Readers/zqread/objects/object_index.h"
#include "Readers/zqread/services/host_services.h"
#include "Readers/zqread/text/keywords.h"
#include "Readers/zqread/text/line_reader.h"

namespace zqtest {

// Colour n of the test colour map is red n, green 2n, blue 3n (n < 40), so a
// packed colour names its number.
inline int32_t testColour(int32_t n) { return n | ((2 * n) << 8) | ((3 * n) << 16); }
constexpr int32_t kTestColours = 40;

// What a hand-built document holds besides the text of its stream.
struct DocumentSetup {
    bool scanDefaults = true;  // the defaults a scan starts from
    int32_t fontSize = 10;
    int32_t lastRow = 0;
    int32_t lastColumn = 0;
    int32_t symbolsOption = 0;
    uint32_t optionFlags = 0;
    int32_t streamTag = 0;
    std::vector<int32_t> sheetStarts;   // by plane; empty: no table
    std::vector<int32_t> objectPlanes;  // one object index entry per plane listed
    bool testColours = false;           // a first colour map of testColour(n)
    std::vector<std::string> faces;     // the typeface table
    bool rowLists = false;              // "Row List " offsets noted as the scan notes them
};

class HandDocument {
  public:
    explicit HandDocument(std::string text, const DocumentSetup &setup = DocumentSetup())
        : stream(std::move(text), setup.streamTag) {
        HostEnvironment *host = env.host();
        document = zq::createDocument(0, 0, stream.host(), host, 0, setup.optionFlags);
        if (setup.scanDefaults) zq::applyScanDefaults(document);
        document->defaultFont.size = setup.fontSize;
        document->lastRow = setup.lastRow;
        document->lastColumn = setup.lastColumn;
        document->symbolsOption = setup.symbolsOption;
        if (!setup.sheetStarts.empty()) {
            const size_t n = setup.sheetStarts.size();
            document->sheetStarts.offsets =
                static_cast<int32_t *>(zq::hostAlloc(host, int64_t(n * sizeof(int32_t))));
            std::memcpy(document->sheetStarts.offsets, setup.sheetStarts.data(),
                        n * sizeof(int32_t));
            document->sheetStarts.count = static_cast<int32_t>(n);
        }
        if (!setup.objectPlanes.empty()) {
            const size_t n = setup.objectPlanes.size();
            document->objects.entries = static_cast<zq::GraphicObjectEntry *>(
                zq::hostCalloc(host, int64_t(n), sizeof(zq::GraphicObjectEntry)));
            for (size_t i = 0; i < n; ++i)
                document->objects.entries[i].plane = setup.objectPlanes[i];
            document->objects.count = static_cast<int32_t>(n);
            zq::indexObjectPlanes(&document->objects);
        }
        if (setup.testColours) {
            document->colourMaps.maps =
                static_cast<zq::ColourMap *>(zq::hostCalloc(host, 1, sizeof(zq::ColourMap)));
            document->colourMaps.count = 1;
            for (int32_t n = 0; n < kTestColours; ++n) {
                document->colourMaps.maps[0].entries[n][0] = static_cast<uint8_t>(n);
                document->colourMaps.maps[0].entries[n][1] = static_cast<uint8_t>(2 * n);
                document->colourMaps.maps[0].entries[n][2] = static_cast<uint8_t>(3 * n);
            }
            document->colourMaps.maps[0].count = kTestColours;
        }
        for (const std::string &face : setup.faces) {
            char *name = static_cast<char *>(zq::hostAlloc(host, int64_t(face.size()) + 1));
            std::memcpy(name, face.c_str(), face.size() + 1);
            document->typefaces.names[document->typefaces.count++] = name;
        }
        if (setup.rowLists) noteRowLists();
    }
    ~HandDocument() { destroy(); }
    HandDocument(const HandDocument &) = delete;
    HandDocument &operator=(const HandDocument &) = delete;

    void destroy() {
        if (document != nullptr) zq::destroyDocument(document);
        document = nullptr;
    }

    // The object index built by calling the indexer after every "Graphic Obj
    // Start: " line, as the document scan does; the indexer's first 0, or 1.
    int32_t indexObjects() {
        char line[zq::kLineCapacity] = {};
        int32_t start = 0;
        int32_t result = 1;
        while (zq::readLine(stream.host(), line, &start, zq::kLineCapacity) != 0) {
            if (!zq::startsWithKeyword(line, zq::kGraphicStartLine)) continue;
            result = zq::indexGraphicObject(document, start);
            if (result == 0) break;
        }
        zq::indexObjectPlanes(&document->objects);
        return result;
    }

    // The row list offsets as the document scan notes them, from every line.
    void noteRowLists() {
        zq::RowListStarts rowLists;
        rowLists.begin(document);
        const std::string &bytes = stream.bytes();
        for (size_t start = 0; start < bytes.size();) {
            size_t lf = bytes.find('\n', start);
            if (lf == std::string::npos) lf = bytes.size();
            std::string line = bytes.substr(start, lf - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            rowLists.follow(line.c_str());
            if (zq::startsWithKeyword(line.c_str(), zq::kRowListLine))
                rowLists.noteRowList(document, &line[0], static_cast<int32_t>(start));
            start = lf + 1;
        }
    }

    // Appends an attribute entry as the table reader makes one.
    void addAttribute(int32_t id, const char *text) {
        auto *entry = static_cast<zq::AttributeEntry *>(
            zq::hostAlloc(env.host(), sizeof(zq::AttributeEntry)));
        const size_t length = std::strlen(text);
        entry->id = id;
        entry->spare = -1;
        entry->text = static_cast<char *>(zq::hostAlloc(env.host(), int64_t(length) + 1));
        std::memcpy(entry->text, text, length + 1);
        document->attributes.entries[document->attributes.count++] = entry;
    }

    zqhost::Environment env;
    zqhost::MemoryStream stream;
    DocumentContext *document = nullptr;
};

// What a hand-built sheet is set up for.
struct SheetSetup {
    int32_t plane = 1;
    zq::SequencerState state = zq::SEQ_CELLS;
    int32_t openFlags = 0;
    // A flag grid of the document's grid size, every row and column from 1
    // visible; without it the sheet has no grid.
    bool visibleGrid = true;
};

// A sheet context as sheet open leaves it, over doc: the sheet's stream is the
// document's, where it stands; objectsOnSheet counts the index entries of the
// plane; no row has format ids yet.
inline SheetContext *buildHandSheet(HandDocument &doc, zqhost::SheetCallback &callback,
                                    const SheetSetup &setup = SheetSetup()) {
    HostEnvironment *host = doc.env.host();
    DocumentContext *document = doc.document;
    auto *sheet = static_cast<SheetContext *>(zq::hostCalloc(host, 1, sizeof(SheetContext)));
    sheet->document = document;
    sheet->stream = doc.stream.host();
    sheet->environment = host;
    sheet->hostCookie = callback.cookie();
    sheet->hostCallback = &zqhost::SheetCallback::callback;
    sheet->openFlags = setup.openFlags;
    sheet->sheetPlane = setup.plane;
    sheet->state = setup.state;
    sheet->formatWalkRow = 1;
    sheet->formatWalkColumn = 1;
    for (int32_t i = 0; i < document->objects.count; ++i)
        if (document->objects.entries[i].plane == setup.plane) ++sheet->objectsOnSheet;
    if (!setup.visibleGrid) return sheet;

    const int32_t lastRow = document->lastRow;
    const int32_t lastColumn = document->lastColumn;
    zq::CellFlagGrid &grid = sheet->grid;
    grid.rows = static_cast<zq::CellFlagRow *>(
        zq::hostCalloc(host, int64_t{lastRow} + 1, sizeof(zq::CellFlagRow)));
    grid.rowCount = lastRow + 1;
    grid.columnCount = lastColumn + 1;
    for (int32_t r = 0; r <= lastRow; ++r)
        grid.rows[r].flags =
            static_cast<uint8_t *>(zq::hostCalloc(host, int64_t{lastColumn} + 1, 1));
    for (int32_t r = 1; r <= lastRow; ++r) grid.rows[r].flags[0] = zq::FLAG_VISIBLE;
    for (int32_t c = 1; c <= lastColumn; ++c) grid.rows[0].flags[c] = zq::FLAG_VISIBLE;
    return sheet;
}

inline void freeHandSheet(HandDocument &doc, SheetContext *sheet) {
    if (sheet == nullptr) return;
    HostEnvironment *host = doc.env.host();
    for (int32_t r = 0; r < sheet->grid.rowCount; ++r) {
        zq::hostFree(host, sheet->grid.rows[r].flags);
        zq::hostFree(host, sheet->grid.rows[r].formats);
    }
    zq::hostFree(host, sheet->grid.rows);
    zq::hostFree(host, sheet);
}

}  // namespace zqtest

#endif
