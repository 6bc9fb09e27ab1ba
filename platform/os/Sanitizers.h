#pragma once
// Whether the build runs under AddressSanitizer or ThreadSanitizer, each 0 or 1. GCC says so with
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__; Clang (14 at least) defines neither and answers
// only through __has_feature, so a test of the GCC macros alone misses our Clang builds.
#if defined(__SANITIZE_ADDRESS__)
#define MV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MV_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define MV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MV_THREAD_SANITIZER 1
#endif
#endif
#ifndef MV_ADDRESS_SANITIZER
#define MV_ADDRESS_SANITIZER 0
#endif
#ifndef MV_THREAD_SANITIZER
#define MV_THREAD_SANITIZER 0
#endif
