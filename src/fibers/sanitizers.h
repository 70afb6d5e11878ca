#pragma once

// Which sanitizer builds this code: each must hear of every switch of stacks. GCC says so with
// a macro, clang with a feature test. UPROVIA_ASAN for the address sanitizer, UPROVIA_TSAN for
// the thread sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define UPROVIA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UPROVIA_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define UPROVIA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define UPROVIA_TSAN 1
#endif
#endif
