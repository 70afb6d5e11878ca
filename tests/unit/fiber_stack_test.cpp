// What a fiber's stack and switch keep: the floating-point control words a call must leave as
// it found them stay each fiber's own, a stack the system refuses ends only its fiber, and a
// frame too large for the stack ends in a fault on the guard below it, not in a write over the
// next fiber's stack.
#include "fibers/fiber_loop.h"
#include "fibers/fiber_stack.h"
#include "refused_stacks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include <sys/mman.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace uprovia {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void PauseFor(FiberLoop& loop, std::chrono::milliseconds time) {
    loop.wait(-1, 0, Clock::now() + time, {});
}

// The rounding mode in both the x87 control word and (where there is one) the SSE MXCSR.
struct Rounding {
    int x87 = -1;
    unsigned sse = 0;
    bool operator==(const Rounding&) const = default;
};

Rounding RoundingNow() {
    Rounding now;
    now.x87 = std::fegetround();
#if defined(__SSE__)
    now.sse = _mm_getcsr() & _MM_ROUND_MASK;
#endif
    return now;
}

TEST(FiberSwitch, EachFiberKeepsItsOwnRoundingMode) {
    const Rounding nearest = RoundingNow();
    ASSERT_EQ(nearest.x87, FE_TONEAREST);
    FiberLoop loop;
    Rounding keptAcrossItsPause;
    Rounding seenByTheOther;
    loop.spawn([&] {
        std::fesetround(FE_UPWARD);
        const Rounding upward = RoundingNow();
        PauseFor(loop, 20ms);
        keptAcrossItsPause = RoundingNow();
        EXPECT_EQ(keptAcrossItsPause, upward);
        std::fesetround(FE_TONEAREST);
    });
    loop.spawn([&] {
        PauseFor(loop, 5ms); // runs while the first one is paused in its own mode
        seenByTheOther = RoundingNow();
    });
    loop.run();
    EXPECT_EQ(keptAcrossItsPause.x87, FE_UPWARD);
    EXPECT_EQ(seenByTheOther, nearest);
    EXPECT_EQ(RoundingNow(), nearest) << "the loop's own thread";
}

// A frame larger than a page, touched at its far end first, as a large local array is: a
// one-page guard would be jumped into whatever lies below it. The guard is larger than any
// such frame.
constexpr std::size_t kLargeFrameBytes = 16 * 1024;
static_assert(kLargeFrameBytes < GuardedStack::kGuardBytes);

[[gnu::noinline]] void UseALargeFrame() {
    volatile char frame[kLargeFrameBytes];
    frame[0] = 1;
    frame[kLargeFrameBytes - 1] = frame[0];
}

// Small frames down to just above `floor`, the stack's lowest address; there the large frame.
[[gnu::noinline]] void DescendTo(std::uintptr_t floor) {
    volatile char frame[256];
    frame[0] = 1;
    if (reinterpret_cast<std::uintptr_t>(&frame[0]) > floor + 1024) {
        DescendTo(floor);
    } else {
        UseALargeFrame();
    }
    frame[255] = frame[0]; // not a tail call: every frame stays
}

// Hands out a fiber's stack right above a writable mapping, as another fiber's stack may lie
// below it, and notes where the stack's pages begin (its guard first).
constexpr std::size_t kNeighbourBytes = 1024 * 1024;
std::uintptr_t g_stackPages = 0;

void* StackAboveANeighbour(std::size_t bytes) {
    void* mapped = ::mmap(nullptr, kNeighbourBytes + bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    g_stackPages = reinterpret_cast<std::uintptr_t>(mapped) + kNeighbourBytes;
    return reinterpret_cast<void*>(g_stackPages);
}

// The fiber overflows its stack. It must fault on its guard: a run that goes on has written
// into the mapping below.
TEST(FiberStackDeathTest, AnOverflowFaultsOnTheGuardNotInTheMappingBelow) {
    EXPECT_DEATH(
        {
            SetStackPagesSource(&StackAboveANeighbour);
            FiberLoop loop;
            loop.spawn([] { DescendTo(g_stackPages + GuardedStack::kGuardBytes); });
            loop.run();
        },
        "");
}

// ---- stacks the system refuses ----

struct RefusalCase {
    const char* name;
    unsigned refusedTurns;
    int fibers;
    int expectedToRun;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class FiberLoopStacksRefused : public ::testing::TestWithParam<RefusalCase> {};

// A fiber the system gives no stack never runs; the others run, and run() returns without
// throwing once they have ended. A loop that forgot such a fiber waited for it for ever.
TEST_P(FiberLoopStacksRefused, TheOthersRunAndRunReturns) {
    const RefusalCase& c = GetParam();
    const testing::StacksRefused refused(c.refusedTurns);
    FiberLoop loop;
    int ran = 0;
    for (int fiber = 0; fiber < c.fibers; ++fiber) {
        loop.spawn([&] {
            PauseFor(loop, 1ms);
            ++ran;
        });
    }
    EXPECT_NO_THROW(loop.run());
    EXPECT_EQ(ran, c.expectedToRun);
}

INSTANTIATE_TEST_SUITE_P(Cases, FiberLoopStacksRefused,
                         ::testing::Values(RefusalCase{"Every", testing::StacksRefused::kEvery, 2,
                                                       0},
                                           RefusalCase{"OneOfFour", 0b10, 4, 3}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace uprovia
