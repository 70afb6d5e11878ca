#pragma once

// UPROVIA_ASAN is defined when the address sanitizer builds this code, which must then hear of
// every switch of stacks. GCC says so with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define UPROVIA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UPROVIA_ASAN 1
#endif
#endif
