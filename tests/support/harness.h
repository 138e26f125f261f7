// Test harness on the host layer: a document over a memory stream, read
// through the module's table exactly as a host calls it.
#ifndef ZQ_TESTS_HARNESS_H
#define ZQ_TESTS_HARNESS_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Host/environment.h"
#include "Host/memory_stream.h"
#include "Host/sheet_callback.h"
#include "Readers/zqread/zqread.h"

namespace zqtest {

inline SSReaderInterface moduleTable() {
    SSReaderInterface table{};
    zqGetSSReaderInterface(&table);
    return table;
}

inline std::string fixturePath(const std::string &name) { return std::string(ZQ_FIXTURES) + "/" + name; }
inline std::string fixture(const std::string &name) { return zqhost::readWholeFile(fixturePath(name)); }

// One record as pulled, with the cell text copied out of the host block.
struct Pulled {
    ReaderChunk chunk;
    std::string text;  // cell text (without NUL) when text was not null
    bool hasText = false;
};

// A document context over bytes; the environment and stream live as long as it.
struct Doc {
    SSReaderInterface table = moduleTable();
    zqhost::Environment env;
    zqhost::MemoryStream stream;
    DocumentContext *document = nullptr;
    DocumentInfo info{};
    int32_t openResult = -1;

    explicit Doc(std::string bytes, uint32_t optionFlags = 0) : stream(std::move(bytes)) {
        document = table.createDocument(0, 0, stream.host(), env.host(), 0, optionFlags);
    }
    ~Doc() { close(); }
    void close() {
        if (document != nullptr) table.destroyDocument(document);
        document = nullptr;
    }
    int32_t open() {
        std::memset(&info, 0, sizeof(info));
        openResult = table.openDocument(document, &info, 0);
        return openResult;
    }
    std::string sheetName(int i) const { return info.sheets[i].name; }

    // Opens sheet i (from 0) and pulls records until the end (at most limit).
    // Graphic object descriptors are handed back to the host: adopt them so the
    // leak accounting sees only the module's own blocks; streams are destroyed.
    std::vector<Pulled> readSheet(int i, zqhost::SheetCallback &callback, int32_t openFlags = 0,
                                  int limit = 1000000, int32_t *lastResult = nullptr) {
        std::vector<Pulled> out;
        SheetContext *sheet = table.openSheet(document, callback.cookie(), info.sheets[i].viewOffset,
                                              &zqhost::SheetCallback::callback, openFlags);
        if (sheet == nullptr) return out;
        ReaderChunk chunk;
        std::memset(&chunk, 0, sizeof(chunk));
        int32_t result = 0;
        for (int n = 0; n < limit; ++n) {
            result = table.nextChunk(sheet, &chunk);
            if (result != 0) break;
            Pulled p;
            p.chunk = chunk;
            if (chunk.kind == CHUNK_CELL && chunk.body.cell.text != nullptr) {
                p.hasText = true;
                p.text = chunk.body.cell.text;
            }
            if (chunk.kind == CHUNK_OBJECT && chunk.body.object.objectInfo != nullptr) {
                GraphicObjectInfo *descriptor = chunk.body.object.objectInfo;
                HostStream *data = descriptor->dataStream;
                if (data != nullptr && env.isLive(data)) {
                    auto *embedded = reinterpret_cast<EmbeddedObjectStream *>(data);
                    embedded->destroy(data);
                }
                env.releaseBlock(descriptor);
                p.chunk.body.object.objectInfo = nullptr;
            }
            out.push_back(p);
        }
        if (lastResult != nullptr) *lastResult = result;
        table.closeSheet(sheet);
        return out;
    }
};

}  // namespace zqtest

#endif
