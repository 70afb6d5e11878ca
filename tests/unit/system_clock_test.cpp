#include "link/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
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

// A step's long pause (up to seven seconds after a run command) ends as soon as another thread
// asks the step to stop, not when its time is up.
TEST(SystemClock, StopFromAnotherThreadEndsAPauseAtOnce) {
    std::stop_source stop;
    std::promise<void> pausing;
    std::future<bool> whole = std::async(std::launch::async, [&] {
        SystemClock clock;
        pausing.set_value();
        return clock.sleepUnlessStopped(std::int64_t{3'600'000}, stop.get_token());
    });
    pausing.get_future().wait();
    stop.request_stop();
    ASSERT_EQ(whole.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the pause went on after the stop";
    EXPECT_FALSE(whole.get());
}

TEST(SystemClock, PauseWithoutAStopRunsToItsEnd) {
    SystemClock clock;
    const std::stop_source stop;
    const std::int64_t start = clock.nowMs();
    EXPECT_TRUE(clock.sleepUnlessStopped(20, stop.get_token()));
    EXPECT_GE(clock.nowMs() - start, 20);
}

} // namespace
} // namespace uprovia
