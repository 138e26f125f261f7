// Marking bytes that a block's owner must not touch, for AddressSanitizer
// builds; in other builds these do nothing.
#ifndef ZQHOST_ASAN_POISON_H
#define ZQHOST_ASAN_POISON_H

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ZQHOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQHOST_ASAN 1
#endif
#endif
#ifdef ZQHOST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zqhost {

inline void poisonBytes(const void *bytes, size_t size) {
#ifdef ZQHOST_ASAN
    ASAN_POISON_MEMORY_REGION(bytes, size);
#else
    (void)bytes;
    (void)size;
#endif
}

inline void unpoisonBytes(const void *bytes, size_t size) {
#ifdef ZQHOST_ASAN
    ASAN_UNPOISON_MEMORY_REGION(bytes, size);
#else
    (void)bytes;
    (void)size;
#endif
}

}  // namespace zqhost

#endif
