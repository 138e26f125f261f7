#include "scanners.h"

namespace zq {

int32_t scanColumnLetters(char **) { return -1; }
int32_t scanInteger(char **) { return -1; }
int32_t scanColumnItem(char **, int32_t *, int32_t *) { return 0; }
int32_t scanNumberPair(char *, int32_t *, int32_t *, int32_t *) { return 0; }

}  // namespace zq
