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

} // namespace
} // namespace uprovia
