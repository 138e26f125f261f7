// Loading libzqread as any host does: dlopen, dlsym of the one export, and
// the table filled through it. Library itself is declared in zqread/host.h.
#ifndef ZQHOST_LOADER_H
#define ZQHOST_LOADER_H

#include <string>
#include <vector>

#include "zqread/host.h"

namespace zqhost {

// The places Library::load("") tries after ZQREAD_LIBRARY, in order: the
// module beside the file this loader is linked into (libzqhost.so.1, or the
// program), then in the lib/ folder beside the program's folder. The first
// that exists wins; with none, the bare name goes to the dynamic linker.
std::vector<std::string> libraryCandidates();

// Whether a module's export filled table as it must: loaded or linked in.
inline bool fillsTable(ZqGetSSReaderInterfaceFn get, SSReaderInterface *table) {
    return get(table) == table && table->createDocument != nullptr;
}

}  // namespace zqhost

#endif
