// The graphic object index built during the document scan.
#ifndef ZQREAD_OBJECT_INDEX_H
#define ZQREAD_OBJECT_INDEX_H

#include "../internal.h"

namespace zq {

// Called right after a "Graphic Obj Start: " line that began at startOffset:
// reads the rest of the block through its end line and indexes it when it is
// a graphics or chart block. False only when the index cannot grow.
bool indexGraphicObject(DocumentContext *document, int32_t startOffset);

// An empty index, as a new document context has it.
void initObjectIndex(ObjectIndex *index);
// Frees the index and leaves it empty. Every scan starts from here: a scan that
// failed before it found a sheet caches nothing, and the host's retry scans the
// blocks again.
void clearObjectIndex(ZqHostEnvironment *environment, ObjectIndex *index);

// Counts each plane's entries and notes its first and last, for the sheets'
// object counts and searches; the scan calls it once every block is indexed.
void indexObjectPlanes(ObjectIndex *index);

}  // namespace zq

#endif
