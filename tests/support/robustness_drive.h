// Reads a whole document through the module's table the way a host does and
// checks what a host relies on: every sheet and record, every embedded object
// stream driven in pieces, and nothing of the module's left in the allocator
// once the document is destroyed. Shared by the robustness tests and the
// host-path fuzz target, so it reports broken promises instead of asserting.
#ifndef ZQ_TESTS_ROBUSTNESS_DRIVE_H
#define ZQ_TESTS_ROBUSTNESS_DRIVE_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Host/environment.h"
#include "Host/memory_stream.h"
#include "Host/sheet_callback.h"
#include "Readers/zqread/zqread.h"

namespace zqrobust {

struct DriveOptions {
    uint32_t optionFlags = 0;         // of createDocument
    int32_t openFlags = 0;            // of every openSheet
    bool reverseSheets = false;       // last sheet first
    bool reopenSheets = false;        // every sheet read twice in a row
    uint32_t streamSeed = 1;          // chooses the calls made on each object stream
    bool destroyStreamsLate = false;  // object streams destroyed after closeSheet
    bool streamWithoutEnd = false;    // the document stream has no end operation
    bool keepDigest = false;          // collect a text of every record
};

struct DriveResult {
    bool created = false;
    int32_t openResult = -1;
    int32_t sheetCount = 0;
    int64_t records = 0;
    std::string digest;   // with keepDigest: one line per summary, sheet and record
    std::string problem;  // the first broken promise; empty when none
};

// xorshift32: the same calls for the same seed on every platform.
class CallSequence {
  public:
    explicit CallSequence(uint32_t seed) : state_(seed * 2654435761u | 1u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

  private:
    uint32_t state_;
};

class Driver {
  public:
    Driver(zqhost::Environment &env, zqhost::MemoryStream &stream, const DriveOptions &options)
        : env_(env), stream_(stream), options_(options), calls_(options.streamSeed) {
        std::memset(&table_, 0, sizeof(table_));
        zqGetSSReaderInterface(&table_);
    }

    DriveResult run() {
        if (options_.streamWithoutEnd) stream_.clearEndSlot();
        env_.setOpenFile(
            [this](const char *path, const char *mode) { return openLinked(path, mode); });
        DocumentContext *document =
            table_.createDocument(0, 0, stream_.host(), env_.host(), 0, options_.optionFlags);
        if (document != nullptr) {
            result_.created = true;
            readDocument(document);
            table_.destroyDocument(document);
        }
        env_.setOpenFile(nullptr);
        const int64_t live = env_.stats().liveBlocks;
        if (live != 0)
            fail(std::to_string(live) + " block(s) of the module live after destroyDocument");
        return result_;
    }

  private:
    void fail(const std::string &what) {
        if (result_.problem.empty()) result_.problem = what;
    }
    bool failed() const { return !result_.problem.empty(); }
    void note(const std::string &line) {
        if (options_.keepDigest) result_.digest += line + "\n";
    }
    void readDocument(DocumentContext *document) {
        DocumentInfo info;
        std::memset(&info, 0, sizeof(info));
        result_.openResult = table_.openDocument(document, &info, 0);
        result_.sheetCount = info.sheetCount;
        note("summary " + std::to_string(result_.openResult) + " " +
             std::to_string(info.sheetCount));
        if (result_.openResult != 0 && result_.openResult != 1)
            return fail("openDocument returned " + std::to_string(result_.openResult));
        if (info.sheetCount < 0 || (info.sheetCount > 0 && info.sheets == nullptr))
            return fail("summary of " + std::to_string(info.sheetCount) +
                        " sheets without entries");
        if (info.sheets != nullptr) {
            DocumentInfo again;
            std::memset(&again, 0, sizeof(again));
            const int64_t readsBefore = stream_.faults().reads;
            const int32_t cached = table_.openDocument(document, &again, 0);
            if (cached != 1 || again.sheets != info.sheets || again.sheetCount != info.sheetCount ||
                stream_.faults().reads != readsBefore)
                return fail("second openDocument did not answer from the cached summary");
        }
        for (int32_t k = 0; k < info.sheetCount && !failed(); ++k) {
            const int32_t i = options_.reverseSheets ? info.sheetCount - 1 - k : k;
            const SheetEntry &entry = info.sheets[i];
            if (std::memchr(entry.name, 0, sizeof(entry.name)) == nullptr)
                return fail("name of sheet " + std::to_string(i) + " not terminated");
            note("sheet " + std::to_string(i) + " '" + entry.name + "' " +
                 std::to_string(entry.nameLength) + " at " + std::to_string(entry.viewOffset));
            readSheet(document, entry.viewOffset);
            if (options_.reopenSheets && !failed()) readSheet(document, entry.viewOffset);
        }
    }

    // More records than any sheet of this document can hold: two fixed ones,
    // one per list item, cell line or object (each takes bytes of the document),
    // the hidden ranges (at most one more than the visible and title lines),
    // and the format-only cells (a "Row List " line gives at most one row of
    // them). A sheet that goes on past this does not end.
    int64_t recordBound(const ReaderChunk &header) const {
        const int64_t size = static_cast<int64_t>(stream_.bytes().size());
        const int64_t lastColumn = header.body.sheet.lastColumn;
        const int64_t columns = (lastColumn > 0 ? lastColumn : 0) + 2;
        return 64 + 8 * size + (size + 2) * columns;
    }

    void readSheet(DocumentContext *document, int32_t viewOffset) {
        const int64_t liveBefore = env_.stats().liveBlocks;
        zqhost::SheetCallback callback;
        SheetContext *sheet =
            table_.openSheet(document, callback.cookie(), viewOffset,
                             &zqhost::SheetCallback::callback, options_.openFlags);
        if (sheet == nullptr) {
            note("not opened");
            if (env_.stats().liveBlocks != liveBefore) fail("a failed openSheet left blocks");
            return;
        }
        ReaderChunk chunk;
        std::memset(&chunk, 0, sizeof(chunk));
        int64_t bound = 1;
        int64_t pulled = 0;
        for (;;) {
            const int32_t r = table_.nextChunk(sheet, &chunk);
            if (r == ZQ_CHUNK_END) break;
            if (r != ZQ_CHUNK_READY) {
                fail("nextChunk returned " + std::to_string(r));
                break;
            }
            if (++pulled > bound) {
                fail("sheet did not end within " + std::to_string(bound) + " records");
                break;
            }
            if (pulled == 1) {
                if (chunk.kind != CHUNK_SHEET) {
                    fail("first record of a sheet has kind " + std::to_string(chunk.kind));
                    break;
                }
                bound = recordBound(chunk);
            }
            ++result_.records;
            checkRecord(chunk);
            if (failed()) break;
        }
        if (!failed() && table_.nextChunk(sheet, &chunk) != ZQ_CHUNK_END)
            fail("nextChunk after the end did not report the end again");
        table_.closeSheet(sheet);
        for (EmbeddedObjectStream *object : lateStreams_)
            object->destroy(reinterpret_cast<HostStream *>(object));
        lateStreams_.clear();
        const int64_t left = env_.stats().liveBlocks - liveBefore;
        if (left != 0) fail("closeSheet left " + std::to_string(left) + " block(s)");
    }

    void checkRecord(const ReaderChunk &chunk) {
        switch (chunk.kind) {
            case CHUNK_SHEET: {
                const SheetChunkBody &s = chunk.body.sheet;
                note("S " + std::to_string(s.lastRow) + " " + std::to_string(s.lastColumn) + " " +
                     std::to_string(s.defaultColumnWidth) + " " +
                     std::to_string(s.defaultFontSize) + " " + fontText(s.defaultFont));
                return;
            }
            case CHUNK_COLUMNS:
            case CHUNK_ROWS: {
                const ExtentChunkBody &e = chunk.body.extent;
                note(std::string(chunk.kind == CHUNK_ROWS ? "R " : "C ") + std::to_string(e.first) +
                     " " + std::to_string(e.last) + " " + std::to_string(e.extent));
                return;
            }
            case CHUNK_SHEET_OPTION:
                note("O " + std::to_string(chunk.body.option.optionValue));
                return;
            case CHUNK_CELL:
                return checkCell(chunk.body.cell);
            case CHUNK_OBJECT:
                return checkObject(chunk.body.object);
            default:
                return fail("record of kind " + std::to_string(chunk.kind));
        }
    }

    std::string fontText(const FontSpec &font) {
        if (std::memchr(font.face, 0, sizeof(font.face)) == nullptr) {
            fail("font face not terminated");
            return std::string();
        }
        return std::string(font.face) + "/" + std::to_string(font.size) + "/" +
               std::to_string(font.bold) + std::to_string(font.italic) +
               std::to_string(font.underline);
    }

    void checkCell(const CellChunkBody &cell) {
        std::string text = "-";
        if (cell.text != nullptr) {
            // The block came from the sheet callback with exactly textLength
            // bytes, so this read is inside it or shows up under a sanitizer.
            if (cell.textLength < 1)
                return fail("cell text with textLength " + std::to_string(cell.textLength));
            if (cell.text[cell.textLength - 1] != '\0')
                return fail("cell text not terminated at its textLength");
            text = "'" + std::string(cell.text, static_cast<size_t>(cell.textLength - 1)) + "'";
        }
        if (!options_.keepDigest) return;
        std::string line = "V " + std::to_string(cell.column) + " " + std::to_string(cell.row) +
                           " " + text + " " + std::to_string(cell.textLength) + " " +
                           std::to_string(cell.cellFlags) + " " + std::to_string(cell.backColour) +
                           " " + std::to_string(cell.textColour) + " " +
                           std::to_string(cell.shadingId);
        if (cell.hasBorders != 0)
            line += " B" + std::to_string(cell.leftBorderStyle) + "," +
                    std::to_string(cell.leftBorderColour) + "," +
                    std::to_string(cell.topBorderStyle) + "," +
                    std::to_string(cell.topBorderColour) + "," +
                    std::to_string(cell.rightBorderStyle) + "," +
                    std::to_string(cell.rightBorderColour) + "," +
                    std::to_string(cell.bottomBorderStyle) + "," +
                    std::to_string(cell.bottomBorderColour);
        if (cell.fontChanged != 0) line += " F" + fontText(cell.font);
        note(line);
    }

    void checkObject(const ObjectChunkBody &object) {
        GraphicObjectInfo *descriptor = object.objectInfo;
        int64_t size = 0;
        if (descriptor == nullptr) return fail("object record without a descriptor");
        if (!env_.isLive(descriptor, &size) ||
            size < static_cast<int64_t>(sizeof(GraphicObjectInfo)))
            return fail("object descriptor is not a block of the host allocator");
        note("G " + std::to_string(object.fromColumn) + " " + std::to_string(object.fromRow) + " " +
             std::to_string(object.toColumn) + " " + std::to_string(object.toRow) + " " +
             std::to_string(object.fromX) + " " + std::to_string(object.fromY) + " " +
             std::to_string(object.toX) + " " + std::to_string(object.toY) + " " +
             std::to_string(object.hasFrame) + " " + std::to_string(descriptor->lineStyle) + " " +
             std::to_string(descriptor->lineColour));
        HostStream *data = descriptor->dataStream;
        if (data != nullptr) {
            if (env_.isLive(data, &size)) {
                if (size < static_cast<int64_t>(sizeof(EmbeddedObjectStream)))
                    fail("object stream block smaller than its record");
                else
                    driveObjectStream(reinterpret_cast<EmbeddedObjectStream *>(data));
            } else if (isLinked(data)) {
                note("linked");
            } else {
                fail("dataStream is neither an object stream nor a stream from openFile");
            }
        }
        // The descriptor is the host's now.
        env_.releaseBlock(descriptor);
    }

    // A read into a block of exactly count bytes, so that a longer write
    // shows up under a sanitizer.
    int32_t readPiece(HostStream *data, uint32_t count, std::string *into) {
        std::unique_ptr<char[]> buffer(new char[count]);
        const int32_t n = data->read(data, buffer.get(), count);
        if (n < 0 || static_cast<uint32_t>(n) > count) {
            fail("object stream read of " + std::to_string(count) + " returned " +
                 std::to_string(n));
            return 0;
        }
        if (into != nullptr) into->append(buffer.get(), static_cast<size_t>(n));
        return n;
    }

    uint32_t pieceSize(int32_t dataSize) {
        const uint32_t pick = calls_.next();
        const uint32_t size =
            dataSize > 0 && dataSize < (1 << 16) ? static_cast<uint32_t>(dataSize) : 64u;
        const uint32_t sizes[] = {0, 1, 2, 7, 64, 100, size, size + 10, pick % 8192};
        return sizes[(pick >> 16) % (sizeof(sizes) / sizeof(sizes[0]))];
    }

    int32_t seekOffset(int32_t dataSize) {
        const uint32_t pick = calls_.next();
        const int32_t offsets[] = {0,
                                   1,
                                   -1,
                                   -100,
                                   dataSize,
                                   dataSize > INT32_MIN ? dataSize - 1 : 0,
                                   dataSize < INT32_MAX ? dataSize + 1 : 0,
                                   static_cast<int32_t>(pick % 10000),
                                   INT32_MAX,
                                   INT32_MIN};
        return offsets[(pick >> 16) % (sizeof(offsets) / sizeof(offsets[0]))];
    }

    // The host's use of an embedded object stream: begin, a mix of reads of
    // varying sizes, seeks, tells and property queries, end, then the whole
    // data once more in pieces, and destroy.
    void driveObjectStream(EmbeddedObjectStream *object) {
        HostStream *data = reinterpret_cast<HostStream *>(object);
        if (object->streamType != 3)
            return fail("object stream of type " + std::to_string(object->streamType));
        const int32_t dataSize = object->dataSize;
        if (data->begin(data) != 1) fail("object stream begin did not return 1");
        if (data->tell(data) != 0) fail("object stream tell after begin is not 0");
        for (int step = 0; step < 24 && !failed(); ++step) {
            const uint32_t pick = calls_.next() % 6;
            if (pick <= 1) {
                readPiece(data, pieceSize(dataSize), nullptr);
            } else if (pick == 2) {
                const int32_t offset = seekOffset(dataSize);
                if (data->seek(data, offset, 0) != 1)
                    fail("object stream seek from the start failed");
                if (data->tell(data) != offset) fail("object stream tell is not where seek put it");
            } else if (pick == 3) {
                if (data->seek(data, seekOffset(dataSize),
                               1 + static_cast<int32_t>(calls_.next() % 2)) != 1)
                    fail("object stream relative seek failed");
            } else if (pick == 4) {
                const int32_t before = data->tell(data);
                if (data->seek(data, seekOffset(dataSize), 3) != 0 || data->tell(data) != before)
                    fail("object stream seek with whence 3 was taken");
            } else {
                queryPageSize(object);
            }
        }
        const int32_t ended = data->end(data);
        if (ended != 0 && ended != 1) fail("object stream end returned " + std::to_string(ended));
        if (readPiece(data, 16, nullptr) != 0) fail("object stream read after end delivered bytes");

        std::string whole;
        data->begin(data);
        for (int64_t step = 0; step <= int64_t{1} << 20 && !failed(); ++step) {
            if (readPiece(data, 1 + calls_.next() % 97, &whole) == 0) break;
            if (whole.size() > static_cast<size_t>(dataSize > 0 ? dataSize : 0)) {
                fail("object stream delivered more than its dataSize " + std::to_string(dataSize));
                break;
            }
        }
        data->end(data);
        note("stream " + std::to_string(dataSize) + " " + std::to_string(whole.size()) + " " +
             std::to_string(std::hash<std::string>()(whole)));
        if (options_.destroyStreamsLate)
            lateStreams_.push_back(object);
        else
            object->destroy(data);
    }

    void queryPageSize(EmbeddedObjectStream *object) {
        HostStream *data = reinterpret_cast<HostStream *>(object);
        const size_t capacity = 60;  // what hosts hand to this query
        std::unique_ptr<char[]> name(new char[capacity]);
        std::memset(name.get(), 'x', capacity);
        std::memcpy(name.get(), "AG_PAGESIZE", 12);
        object->queryProperty(data, name.get(), 1);
        if (std::memcmp(name.get(), "AG_PAGESIZE", 12) != 0)
            return fail("queryProperty of kind 1 changed the name buffer");
        object->queryProperty(data, name.get(), 2);
        if (std::memchr(name.get(), 0, capacity) == nullptr)
            return fail("page size answer not terminated within 60 bytes");
        note("size " + std::string(name.get()));
    }

    HostStream *openLinked(const char *path, const char *mode) {
        if (path == nullptr || mode == nullptr) {
            fail("openFile without a path or mode");
            return nullptr;
        }
        if (std::strcmp(mode, "rb") != 0) fail(std::string("openFile with mode ") + mode);
        linked_.push_back(std::make_unique<zqhost::MemoryStream>(std::string("linked ") + path));
        note("openFile '" + std::string(path) + "'");
        return linked_.back()->host();
    }

    bool isLinked(const HostStream *stream) const {
        for (const auto &linked : linked_)
            if (linked->host() == stream) return true;
        return false;
    }

    zqhost::Environment &env_;
    zqhost::MemoryStream &stream_;
    DriveOptions options_;
    CallSequence calls_;
    SSReaderInterface table_;
    DriveResult result_;
    std::vector<std::unique_ptr<zqhost::MemoryStream>> linked_;
    std::vector<EmbeddedObjectStream *> lateStreams_;
};

// The host's choices packed in one byte, as the host-path fuzz target takes
// them from its input:
//   bit 0  option flag of createDocument: no graphic objects
//   bit 1  open flag of openSheet: no embedded object streams
//   bit 2  sheets read last first
//   bit 3  every sheet opened and read twice
//   bit 4  a document stream without an end operation
//   bits 5-6  seed of the calls made on embedded object streams
//   bit 7  object streams destroyed only after their sheet is closed
inline DriveOptions optionsFromChoices(uint8_t choices) {
    DriveOptions options;
    options.optionFlags = (choices & 1u) != 0 ? ZQ_OPTION_NO_OBJECTS : 0u;
    options.openFlags = (choices & 2u) != 0 ? ZQ_OPEN_NO_OBJECT_STREAMS : 0;
    options.reverseSheets = (choices & 4u) != 0;
    options.reopenSheets = (choices & 8u) != 0;
    options.streamWithoutEnd = (choices & 16u) != 0;
    options.streamSeed = static_cast<uint32_t>((choices >> 5) & 3u) + 1u;
    options.destroyStreamsLate = (choices & 128u) != 0;
    return options;
}

// One complete read of the document in stream with the environment env.
inline DriveResult driveDocument(zqhost::Environment &env, zqhost::MemoryStream &stream,
                                 const DriveOptions &options = DriveOptions()) {
    return Driver(env, stream, options).run();
}

}  // namespace zqrobust

#endif
