#include "fibers/fiber_stack.h"

#include <atomic>
#include <new>

#include <sys/mman.h>

#ifdef UPROVIA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace uprovia {
namespace {

std::atomic<StackPagesSource> g_source{nullptr};

} // namespace

void SetStackPagesSource(StackPagesSource source) {
    g_source.store(source);
}

void* MapStackPages(std::size_t bytes) {
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

boost::context::stack_context GuardedStack::allocate() {
    const StackPagesSource source = g_source.load();
    constexpr std::size_t kMapped = kGuardBytes + kUsableBytes;
    auto* base = static_cast<char*>(source != nullptr ? source(kMapped) : MapStackPages(kMapped));
    if (base == nullptr) {
        throw std::bad_alloc();
    }
    if (::mprotect(base, kGuardBytes, PROT_NONE) != 0) {
        ::munmap(base, kMapped); // a stack without its guard is no stack to run on
        throw std::bad_alloc();
    }
#ifdef UPROVIA_ASAN
    // The mapping may lie where an ended fiber's stack was, whose frames the sanitizer still marks.
    __asan_unpoison_memory_region(base + kGuardBytes, kUsableBytes);
#endif
    boost::context::stack_context stack;
    stack.size = kUsableBytes;
    stack.sp = base + kMapped; // the top: stacks grow down
    if (handedOut_ != nullptr) {
        *handedOut_ = stack;
    }
    return stack;
}

void GuardedStack::deallocate(boost::context::stack_context& stack) noexcept {
    ::munmap(static_cast<char*>(stack.sp) - stack.size - kGuardBytes, kGuardBytes + stack.size);
}

} // namespace uprovia
