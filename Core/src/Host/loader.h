// Loading libzqread as any host does: dlopen, dlsym of the one export, and
// the table filled through it. Library itself is declared in zqread/host.h.
#ifndef ZQHOST_LOADER_H
#define ZQHOST_LOADER_H

#include <string>
#include <vector>

#include "zqread/host.h"

namespace zqhost {

// The places Library::load("") tries after ZQREAD_LIBRARY, in order: the
// module beside the file this loader is linked into, the lib/ folder beside
// the program's folder, the build tree's module (in builds that name one), and
// the bare name for the dynamic linker's search.
std::vector<std::string> libraryCandidates();

}  // namespace zqhost

#endif
