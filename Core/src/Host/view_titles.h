// Which rows and columns of a sheet are title rows and columns. The records
// show titles only through their numbering (title rows come first), so a host
// that marks them reads the sheet's view block itself, with the same rules as
// the module: a title line marks, a later visible line over it unmarks.
#ifndef ZQHOST_VIEW_TITLES_H
#define ZQHOST_VIEW_TITLES_H

#include <cstdint>

#include "zqread/host.h"

namespace zqhost {

// Reads the view block that starts at viewOffset through the stream (which
// then stands anywhere; the module seeks before it reads). Empty when the
// block cannot be read.
SheetTitles readSheetTitles(HostStream *stream, int32_t viewOffset);

}  // namespace zqhost

#endif
