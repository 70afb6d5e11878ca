#pragma once

// Moving the thread from one stack to another and back, for the fibers. On x86-64 a switch
// saves and restores only the registers a call must keep; the C library's swapcontext would
// also ask the kernel for the signal mask at every switch, two system calls per pause.
#include <cstddef>

#if !defined(__x86_64__)
#include <ucontext.h>
#endif

namespace uprovia {

// Where a stack was left, so a switch can come back to it.
struct SwitchPoint {
#if defined(__x86_64__)
    void* stackPointer = nullptr;
#else
    ucontext_t context{};
#endif
};

// Makes `point` start `entry` on the stack [bottom, bottom + size) at the first switch to it.
// `entry` must never return: it ends by switching away for good.
bool PrepareStack(SwitchPoint& point, char* bottom, std::size_t size, void (*entry)());
// Leaves the running stack, noting its place in `from`, and goes on where `to` was left.
void SwitchStack(SwitchPoint& from, SwitchPoint& to);

} // namespace uprovia
