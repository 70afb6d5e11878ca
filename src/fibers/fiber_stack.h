#pragma once

// Where a fiber's stack comes from: a mapping of its own with a guard region below it larger
// than any frame, so that no frame can jump it: an overflow ends in a fault on the guard, never
// in a write over another fiber's stack. Only the pages a fiber
// touches take memory. Made as Boost.Context's stack allocators are, for its fibers.
#include "fibers/address_sanitizer.h"

#include <boost/context/stack_context.hpp>

#include <cstddef>

namespace uprovia {

class GuardedStack {
public:
    // Deep enough for a step with its view, report and trace. The address sanitizer's frames
    // are several times larger.
#ifdef UPROVIA_ASAN
    static constexpr std::size_t kUsableBytes = 2 * 1024 * 1024;
#else
    static constexpr std::size_t kUsableBytes = 512 * 1024;
#endif
    // Sixteen times the largest frame the station's own code makes (a 4 KiB read buffer). Only
    // address space: the guard's pages are never backed.
    static constexpr std::size_t kGuardBytes = 64 * 1024;

    // `handedOut`, when given, hears the last stack this allocator made.
    explicit GuardedStack(boost::context::stack_context* handedOut = nullptr)
        : handedOut_(handedOut) {}

    // Throws std::bad_alloc when the system refuses the mapping (address space or
    // vm.max_map_count exhausted), as Boost.Context expects of an allocator.
    boost::context::stack_context allocate();
    void deallocate(boost::context::stack_context& stack) noexcept;

private:
    boost::context::stack_context* handedOut_;
};

// How a stack's pages are had: mmap, unless a test put a source in its place that refuses some,
// as an exhausted system does. Returns null when refused.
using StackPagesSource = void* (*)(std::size_t bytes);
void SetStackPagesSource(StackPagesSource source); // null: mmap again
void* MapStackPages(std::size_t bytes);

} // namespace uprovia
