#include "line_reader.h"

namespace zq {

int32_t readLine(HostStream *, char *, int32_t *lineStart, int32_t) {
    *lineStart = 0;
    return 0;
}

}  // namespace zq
