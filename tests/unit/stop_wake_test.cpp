// The wait a link's blocking calls use: it ends on its descriptor, on its time, or at once on a
// stop requested from another thread, and a stop of an earlier token no longer reaches it.
#include "link/stop_wake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace uprovia {
namespace {

using namespace std::chrono;
using Woke = StopWake::Woke;

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

milliseconds Since(steady_clock::time_point start) {
    return duration_cast<milliseconds>(steady_clock::now() - start);
}

TEST(StopWake, EndsOnTheDescriptorOrTheTime) {
    StopWake wake;
    Pipe pipe;
    auto start = steady_clock::now();
    EXPECT_EQ(wake.wait(pipe.fds[0], POLLIN, 30), Woke::TimedOut);
    EXPECT_GE(Since(start), milliseconds(30));
    ASSERT_EQ(::write(pipe.fds[1], "x", 1), 1);
    start = steady_clock::now();
    EXPECT_EQ(wake.wait(pipe.fds[0], POLLIN, 5000), Woke::Ready);
    EXPECT_LT(Since(start), milliseconds(1000));
}

TEST(StopWake, AStopFromAnotherThreadEndsTheWaitAtOnce) {
    StopWake wake;
    std::stop_source source;
    wake.watch(source.get_token());
    Pipe pipe;
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(50)); // the wait has begun by then
        source.request_stop();
    });
    const auto start = steady_clock::now();
    EXPECT_EQ(wake.wait(pipe.fds[0], POLLIN, 5000), Woke::Stopped);
    EXPECT_LT(Since(start), milliseconds(1000));
    stopper.join();
    EXPECT_TRUE(wake.stopped());
    EXPECT_EQ(wake.wait(-1, 0, 5000), Woke::Stopped) << "a stop stays requested";
}

TEST(StopWake, AnEarlierStopNoLongerReachesTheWait) {
    StopWake wake;
    std::stop_source before;
    wake.watch(before.get_token());
    before.request_stop();
    EXPECT_EQ(wake.wait(-1, 0, 5000), Woke::Stopped);
    wake.watch({});
    EXPECT_FALSE(wake.stopped());
    EXPECT_EQ(wake.wait(-1, 0, 20), Woke::TimedOut);
    std::stop_source next;
    wake.watch(next.get_token());
    EXPECT_EQ(wake.wait(-1, 0, 20), Woke::TimedOut);
}

// A wait is handed the time left to the nanosecond: a whole millisecond rounded up would make
// each wait for a drain or a reply end up to a millisecond past its deadline.
TEST(StopWake, HandsTheKernelTheTimeLeftWithoutRoundingUp) {
    struct Case {
        nanoseconds left;
        std::time_t seconds;
        long nanos;
    };
    const Case cases[] = {
        {nanoseconds(1'200'000), 0, 1'200'000},       // part of a millisecond
        {nanoseconds(250'000), 0, 250'000},           // less than one
        {nanoseconds(2'500'000'001), 2, 500'000'001}, // seconds and a remainder
        {milliseconds(300), 0, 300'000'000},          // whole milliseconds stay as they are
        {nanoseconds::zero(), 0, 0},
        {nanoseconds(-5'000'000), 0, 0}, // a deadline already passed waits not at all
    };
    for (const Case& c : cases) {
        const std::timespec timeout = WaitTimeout(c.left);
        EXPECT_EQ(timeout.tv_sec, c.seconds) << c.left.count() << " ns left";
        EXPECT_EQ(timeout.tv_nsec, c.nanos) << c.left.count() << " ns left";
    }
}

} // namespace
} // namespace uprovia
