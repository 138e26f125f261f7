// The release of the host library, as its headers were made.
#include "zqread/host.h"

namespace zqhost {

const char *version() { return ZQREAD_VERSION_STRING; }

}  // namespace zqhost
