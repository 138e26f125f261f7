// The levels of the number set: bit n of level 0 is number n; bit w of a
// higher level is set while word w of the level below holds any bit.
#include "number_set.h"

#include <string.h>

#include "../services/host_services.h"

namespace zq {

namespace {

constexpr int64_t kWordBits = 64;

int64_t wordsFor(int64_t bits) { return (bits + kWordBits - 1) / kWordBits; }

uint64_t bitOf(int64_t n) { return uint64_t{1} << (n % kWordBits); }

}  // namespace

bool makeNumberSet(ZqHostEnvironment *environment, NumberSet *set, int64_t size,
                   bool (*member)(const void *context, int64_t n), const void *context) {
    memset(set, 0, sizeof(NumberSet));
    if (size <= 0) return false;
    int64_t total = 0;
    int64_t bits = size;
    int32_t levels = 0;
    do {
        set->levelStart[levels++] = total;
        bits = wordsFor(bits);
        total += bits;
    } while (bits > 1 && levels < kNumberSetLevels);
    auto *words = static_cast<uint64_t *>(allocateArray(environment, total, sizeof(uint64_t)));
    if (words == nullptr) return false;
    memset(words, 0, static_cast<size_t>(total) * sizeof(uint64_t));
    set->words = words;
    set->levels = levels;
    for (int64_t n = 0; n < size; ++n)
        if (member(context, n)) addNumber(set, n);
    return true;
}

void freeNumberSet(ZqHostEnvironment *environment, NumberSet *set) {
    hostFree(environment, set->words);
    memset(set, 0, sizeof(NumberSet));
}

void addNumber(NumberSet *set, int64_t n) {
    for (int32_t level = 0; level < set->levels; ++level, n /= kWordBits) {
        uint64_t &word = set->words[set->levelStart[level] + n / kWordBits];
        const bool wasEmpty = word == 0;
        word |= bitOf(n);
        if (!wasEmpty) return;  // the levels above know of this word already
    }
}

void removeNumber(NumberSet *set, int64_t n) {
    for (int32_t level = 0; level < set->levels; ++level, n /= kWordBits) {
        uint64_t &word = set->words[set->levelStart[level] + n / kWordBits];
        word &= ~bitOf(n);
        if (word != 0) return;  // the word still holds a member
    }
}

int64_t nextNumber(const NumberSet *set, int64_t from) {
    if (set->words == nullptr || from < 0) return -1;
    // Up the levels until a word holds a member at or behind the place ...
    int32_t level = 0;
    int64_t n = from;
    for (;;) {
        const int64_t index = n / kWordBits;
        const int64_t end =
            level + 1 < set->levels ? set->levelStart[level + 1] : set->levelStart[level] + 1;
        if (set->levelStart[level] + index >= end) return -1;
        const uint64_t bits =
            set->words[set->levelStart[level] + index] & (~uint64_t{0} << (n % kWordBits));
        if (bits != 0) {
            n = index * kWordBits + __builtin_ctzll(bits);
            break;
        }
        if (level + 1 == set->levels) return -1;
        ++level;
        n = index + 1;
    }
    // ... then down to the first member under it.
    while (level > 0) {
        --level;
        const uint64_t bits = set->words[set->levelStart[level] + n];
        n = n * kWordBits + __builtin_ctzll(bits);
    }
    return n;
}

}  // namespace zq
