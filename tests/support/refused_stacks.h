#pragma once

// Fiber stacks the system refuses, as when the address space or vm.max_map_count is exhausted:
// while a StacksRefused lives, the stacks whose turn (0, 1, ... from its start) is set in its
// mask get no pages; the others are mapped as usual.
#include "fibers/fiber_stack.h"

#include <atomic>
#include <cstddef>

namespace uprovia::testing {

inline std::atomic<unsigned> g_stackTurn{0};
inline std::atomic<unsigned> g_refusedTurns{0};

inline void* RefuseSomeStacks(std::size_t bytes) {
    const unsigned turn = g_stackTurn++;
    const bool refused =
        turn >= 32 ? g_refusedTurns.load() == ~0U : (g_refusedTurns.load() & (1U << turn)) != 0;
    return refused ? nullptr : MapStackPages(bytes);
}

class StacksRefused {
public:
    static constexpr unsigned kEvery = ~0U;

    explicit StacksRefused(unsigned turns) {
        g_stackTurn = 0;
        g_refusedTurns = turns;
        SetStackPagesSource(&RefuseSomeStacks);
    }
    ~StacksRefused() { SetStackPagesSource(nullptr); }
    StacksRefused(const StacksRefused&) = delete;
    StacksRefused& operator=(const StacksRefused&) = delete;
};

} // namespace uprovia::testing
