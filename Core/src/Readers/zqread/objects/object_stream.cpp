// An embedded graphics block presented to the host as a stream of its own:
// positions count from the block's first byte, every byte comes through the
// sheet's host stream, and the reading state is the sheet's.
#include "object_stream.h"

#include <string.h>

#include "../services/host_services.h"
#include "../text/keywords.h"
#include "../text/numbers.h"

namespace zq {

namespace {

constexpr int32_t kEmbeddedStreamType = 3;
constexpr int32_t kNamedPropertyKind = 2;

// The block handed to the host. The environment sits behind the part the host
// reads, so that destroy works without the sheet: a host may well close the
// sheet before it releases the streams of the sheet's objects.
struct ObjectStreamRecord {
    ZqEmbeddedObjectStream stream;  // first, so the host's pointer is the record's
    ZqHostEnvironment *environment;
};

// The host calls through the slots of its own stream type, with our record.
ZqEmbeddedObjectStream *fromHost(ZqHostStream *stream) {
    return reinterpret_cast<ZqEmbeddedObjectStream *>(stream);
}

// Puts the sheet's stream on the byte at data position `position` unless it
// stands there already. A failed seek is not reported: the caller reads from
// wherever the stream stands.
void placeHostStream(SheetContext *sheet, const GraphicObjectEntry *entry, int32_t position) {
    const int64_t wanted = int64_t{entry->graphicsOffset} + position;
    if (streamTell(sheet->stream) != wanted) streamSeek(sheet->stream, clampToInt32(wanted));
}

int32_t objectBegin(ZqHostStream *host) {
    ZqEmbeddedObjectStream *stream = fromHost(host);
    SheetContext *sheet = stream->sheet;
    ObjectStreamState &state = sheet->objectStream;
    memset(&state, 0, sizeof(state));
    state.entry = &sheet->document->objects.entries[stream->objectIndex];
    state.length = state.entry->graphicsLength;
    state.remaining = state.length;
    state.active = 1;
    return 1;
}

int32_t objectRead(ZqHostStream *host, void *buffer, uint32_t count) {
    SheetContext *sheet = fromHost(host)->sheet;
    ObjectStreamState &state = sheet->objectStream;
    if (state.remaining <= 0)
        count = 0;
    else if (count > static_cast<uint32_t>(state.remaining))
        count = static_cast<uint32_t>(state.remaining);
    if (state.active == 0) return 0;
    placeHostStream(sheet, state.entry, state.position);
    const int32_t delivered = streamRead(sheet->stream, buffer, count);
    // The position moves by what was asked for, whatever the host delivered.
    state.position = clampToInt32(int64_t{state.position} + count);
    state.remaining = clampToInt32(int64_t{state.length} - state.position);
    return delivered;
}

// Any position is accepted, also one outside the data, active or not.
int32_t objectSeek(ZqHostStream *host, int32_t offset, int32_t whence) {
    SheetContext *sheet = fromHost(host)->sheet;
    ObjectStreamState &state = sheet->objectStream;
    int64_t base = 0;
    if (whence == 1)
        base = state.position;
    else if (whence == 2)
        base = state.length;
    else if (whence != 0)
        return 0;
    const int32_t position = clampToInt32(base + offset);
    if (state.entry != nullptr) placeHostStream(sheet, state.entry, position);
    state.position = position;
    state.remaining = clampToInt32(int64_t{state.length} - position);
    return 1;
}

int32_t objectTell(ZqHostStream *host) { return fromHost(host)->sheet->objectStream.position; }

int32_t objectEnd(ZqHostStream *host) {
    SheetContext *sheet = fromHost(host)->sheet;
    sheet->objectStream.active = 0;
    return streamSeek(sheet->stream, 0) != 0 ? 1 : 0;
}

// "AG_PAGESIZE" asks for the object's size text; the host's name buffer holds
// kSizeTextCapacity bytes, which is also all that sizeText can hold.
int32_t objectQueryProperty(ZqHostStream *host, char *name, int32_t kind) {
    const GraphicObjectEntry *entry = fromHost(host)->sheet->objectStream.entry;
    if (kind != kNamedPropertyKind || name == nullptr || entry == nullptr) return 1;
    if (!startsWithKeyword(name, "AG_PAGESIZE")) return 1;
    int32_t i = 0;
    for (; i < kSizeTextCapacity - 1 && entry->sizeText[i] != '\0'; ++i)
        name[i] = entry->sizeText[i];
    name[i] = '\0';
    return 1;
}

int32_t objectDestroy(ZqHostStream *host) {
    auto *record = reinterpret_cast<ObjectStreamRecord *>(host);
    return hostFree(record->environment, record);
}

}  // namespace

ZqEmbeddedObjectStream *createObjectStream(SheetContext *sheet, int32_t objectIndex) {
    const DocumentContext *document = sheet->document;
    if (objectIndex < 0 || objectIndex >= document->objects.count) return nullptr;
    if (document->objects.entries[objectIndex].graphicsOffset == 0) return nullptr;

    auto *record = static_cast<ObjectStreamRecord *>(
        hostAlloc(sheet->environment, sizeof(ObjectStreamRecord)));
    if (record == nullptr) return nullptr;
    memset(record, 0, sizeof(ObjectStreamRecord));
    record->environment = sheet->environment;
    ZqEmbeddedObjectStream *stream = &record->stream;
    stream->streamType = kEmbeddedStreamType;
    stream->sheet = sheet;
    stream->objectIndex = objectIndex;
    stream->streamTag = sheet->stream->streamTag;
    stream->begin = objectBegin;
    stream->read = objectRead;
    stream->seek = objectSeek;
    stream->tell = objectTell;
    stream->end = objectEnd;
    stream->queryProperty = objectQueryProperty;
    stream->destroy = objectDestroy;

    // The size is learnt by seeking to the end of the data; the stream is
    // handed over inactive, with the sheet's stream rewound.
    ZqHostStream *host = reinterpret_cast<ZqHostStream *>(stream);
    objectBegin(host);
    objectSeek(host, sheet->objectStream.length, 0);
    stream->dataSize = sheet->objectStream.position;
    objectEnd(host);
    return stream;
}

}  // namespace zq
