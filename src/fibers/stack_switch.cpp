#include "fibers/stack_switch.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
// Saves the callee-saved registers on the running stack, stores the stack pointer in *from,
// loads `to` as the stack pointer and restores what was saved there. The first switch to a
// new stack "restores" six zeros and returns into the entry.
extern "C" void uprovia_switch_stack(void** from, void* to);
asm(R"(
    .text
    .p2align 4
    .globl uprovia_switch_stack
    .hidden uprovia_switch_stack
    .type uprovia_switch_stack, @function
uprovia_switch_stack:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size uprovia_switch_stack, .-uprovia_switch_stack
)");
#endif

namespace uprovia {

#if defined(__x86_64__)

bool PrepareStack(SwitchPoint& point, char* bottom, std::size_t size, void (*entry)()) {
    // From the top, 16-byte aligned: a zero where the entry's return address would be, the
    // entry itself for the switch's `ret`, then the six registers it pops. The entry then
    // starts with the stack as a call leaves it (8 past a 16-byte boundary).
    auto top = reinterpret_cast<std::uintptr_t>(bottom + size) & ~std::uintptr_t{15};
    auto* slots = reinterpret_cast<void**>(top);
    slots[-1] = nullptr;
    slots[-2] = reinterpret_cast<void*>(entry);
    for (int reg = 3; reg <= 8; ++reg) {
        slots[-reg] = nullptr;
    }
    point.stackPointer = &slots[-8];
    return true;
}

void SwitchStack(SwitchPoint& from, SwitchPoint& to) {
    uprovia_switch_stack(&from.stackPointer, to.stackPointer);
}

#else

bool PrepareStack(SwitchPoint& point, char* bottom, std::size_t size, void (*entry)()) {
    if (::getcontext(&point.context) != 0) {
        return false;
    }
    point.context.uc_stack.ss_sp = bottom;
    point.context.uc_stack.ss_size = size;
    point.context.uc_link = nullptr;
    ::makecontext(&point.context, entry, 0);
    return true;
}

void SwitchStack(SwitchPoint& from, SwitchPoint& to) {
    ::swapcontext(&from.context, &to.context);
}

#endif

} // namespace uprovia
