// A set of the numbers 0 .. size - 1 that finds its next member from any
// number in a few steps, whatever the gaps: a bit per number, and above them
// levels of a bit per word of the level below, up to a single word.
#ifndef ZQREAD_NUMBER_SET_H
#define ZQREAD_NUMBER_SET_H

#include "../internal.h"

namespace zq {

// A set of 0 .. size - 1 with the members `member` says, through the host
// allocator. False, with no set made, when the block is refused.
bool makeNumberSet(ZqHostEnvironment *environment, NumberSet *set, int64_t size,
                   bool (*member)(const void *context, int64_t n), const void *context);
void freeNumberSet(ZqHostEnvironment *environment, NumberSet *set);

// n must lie in 0 .. size - 1.
void addNumber(NumberSet *set, int64_t n);
void removeNumber(NumberSet *set, int64_t n);
// The smallest member from `from` on, or -1 when there is none.
int64_t nextNumber(const NumberSet *set, int64_t from);

}  // namespace zq

#endif
