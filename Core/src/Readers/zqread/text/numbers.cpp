#include "numbers.h"

namespace zq {

int32_t decimalToInt(const char *, const char **) { return 0; }
int32_t integerToInt(const char *, const char **) { return 0; }
double decimalToDouble(const char *, const char **) { return 0; }
int32_t formatDouble(char *out, int32_t, double, char, int32_t) {
    out[0] = 0;
    return 0;
}
int32_t formatInt(char *out, int32_t, int32_t, int32_t) {
    out[0] = 0;
    return 0;
}

}  // namespace zq
