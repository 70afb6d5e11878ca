#include "link/clock.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace uprovia {
namespace {

#ifdef __linux__
// Every thread that pauses a step ends its waits on time, not up to 50 us late.
TEST(SystemClock, FirstPauseOfAThreadMakesItsTimersPrecise) {
    long before = -1;
    long after = -1;
    std::thread step([&] {
        before = ::prctl(PR_GET_TIMERSLACK);
        SystemClock clock;
        clock.sleepMs(1);
        after = ::prctl(PR_GET_TIMERSLACK);
    });
    step.join();
    EXPECT_GT(before, 1);
    EXPECT_EQ(after, 1);
}
#endif

} // namespace
} // namespace uprovia
