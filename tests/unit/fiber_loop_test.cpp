// Fibers on one thread: pauses end in deadline order, a descriptor's readiness and a stop
// from another thread end a pause, and what escapes a fiber reaches run().
#include "fibers/fiber_loop.h"
#include "fibers/pause_rules.h"
#include "refused_call.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace uprovia {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

FiberLoop::Woke PauseFor(FiberLoop& loop, std::chrono::milliseconds time,
                         const std::stop_token& stop = {}) {
    return loop.wait(-1, 0, Clock::now() + time, stop);
}

// Two connected stream sockets, closed at the end.
struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0); }
    ~SocketPair() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

TEST(FiberLoop, PausesEndInDeadlineOrderAndNeverEarly) {
    FiberLoop loop;
    ASSERT_TRUE(loop.usable());
    std::vector<int> woken;
    for (const int ms : {30, 10, 20}) {
        loop.spawn([&, ms] {
            const auto start = Clock::now();
            EXPECT_EQ(PauseFor(loop, std::chrono::milliseconds(ms)), FiberLoop::Woke::TimedOut);
            EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(ms));
            woken.push_back(ms);
        });
    }
    loop.run();
    EXPECT_EQ(woken, (std::vector<int>{10, 20, 30}));
}

TEST(FiberLoop, ADescriptorThatBecomesReadyEndsItsFibersPause) {
    FiberLoop loop;
    SocketPair pair;
    FiberLoop::Woke reader = FiberLoop::Woke::TimedOut;
    loop.spawn([&] {
        ASSERT_TRUE(loop.watch(pair.fds[0]));
        reader = loop.wait(pair.fds[0], EPOLLIN, Clock::now() + 60s, {});
    });
    loop.spawn([&] {
        PauseFor(loop, 10ms);
        ASSERT_EQ(::write(pair.fds[1], "x", 1), 1);
    });
    loop.run();
    EXPECT_EQ(reader, FiberLoop::Woke::Ready);
}

TEST(FiberLoop, ADescriptorThatStaysQuietTimesOut) {
    FiberLoop loop;
    SocketPair pair;
    FiberLoop::Woke reader = FiberLoop::Woke::Ready;
    loop.spawn([&] {
        ASSERT_TRUE(loop.watch(pair.fds[0]));
        reader = loop.wait(pair.fds[0], EPOLLIN, Clock::now() + 20ms, {});
    });
    loop.run();
    EXPECT_EQ(reader, FiberLoop::Woke::TimedOut);
}

// The peer sends its last bytes and closes before the loop looks: one edge carries both. A read
// that takes the bytes leaves the close still to be read, and no edge will come for it.
TEST(FiberLoop, APeersCloseHeardWithItsLastBytesStaysNewsForTheNextRead) {
    FiberLoop loop;
    SocketPair pair;
    FiberLoop::Woke first = FiberLoop::Woke::TimedOut;
    FiberLoop::Woke afterTheBytes = FiberLoop::Woke::TimedOut;
    bool newsAfterTheBytes = false;
    loop.spawn([&] {
        ASSERT_TRUE(loop.watch(pair.fds[0]));
        ASSERT_EQ(::write(pair.fds[1], "x", 1), 1);
        ASSERT_EQ(::shutdown(pair.fds[1], SHUT_WR), 0);
        first = loop.wait(pair.fds[0], EPOLLIN, Clock::now() + 5s, {});
        char byte = 0;
        ASSERT_EQ(::read(pair.fds[0], &byte, 1), 1);
        newsAfterTheBytes = loop.takeNews(EPOLLIN);
        afterTheBytes = loop.wait(pair.fds[0], EPOLLIN, Clock::now() + 200ms, {});
        EXPECT_EQ(::read(pair.fds[0], &byte, 1), 0);
    });
    loop.run();
    EXPECT_EQ(first, FiberLoop::Woke::Ready);
    EXPECT_TRUE(newsAfterTheBytes);
    EXPECT_EQ(afterTheBytes, FiberLoop::Woke::Ready);
}

TEST(FiberLoop, AStopFromAnotherThreadEndsAPauseAtOnce) {
    FiberLoop loop;
    std::stop_source stop;
    FiberLoop::Woke paused = FiberLoop::Woke::TimedOut;
    FiberLoop::Woke pausedAfterStop = FiberLoop::Woke::TimedOut;
    loop.spawn([&] {
        paused = PauseFor(loop, 60s, stop.get_token());
        pausedAfterStop = PauseFor(loop, 60s, stop.get_token());
    });
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    loop.run(); // a stop that did not wake the pause would hold the test for a minute
    stopper.join();
    EXPECT_EQ(paused, FiberLoop::Woke::Stopped);
    EXPECT_EQ(pausedAfterStop, FiberLoop::Woke::Stopped);
}

// A fiber that waits with another token from then on hears that token's stop, and no longer the
// first one's.
TEST(FiberLoop, APauseHearsTheStopOfItsOwnToken) {
    FiberLoop loop;
    std::stop_source first;
    std::stop_source second;
    FiberLoop::Woke onFirst = FiberLoop::Woke::Stopped;
    FiberLoop::Woke onSecond = FiberLoop::Woke::TimedOut;
    loop.spawn([&] {
        onFirst = PauseFor(loop, 5ms, first.get_token());
        onSecond = PauseFor(loop, 60s, second.get_token());
    });
    std::thread stopper([&] {
        std::this_thread::sleep_for(30ms);
        first.request_stop(); // must not end the pause on the second token
        std::this_thread::sleep_for(30ms);
        second.request_stop();
    });
    const auto start = Clock::now();
    loop.run(); // a second stop that did not wake the pause would hold the test for a minute
    stopper.join();
    EXPECT_EQ(onFirst, FiberLoop::Woke::TimedOut);
    EXPECT_EQ(onSecond, FiberLoop::Woke::Stopped);
    EXPECT_GE(Clock::now() - start, 60ms) << "the first token's stop ended it";
}

// A stop that comes after the fiber's pause has ended, but before the fiber has run again, must
// not end its next pause, which watches no stop. Both pauses below end in one pass of the loop,
// the stopping fiber's first.
TEST(FiberLoop, AStopAfterAPauseEndedDoesNotEndTheNextOne) {
    FiberLoop loop;
    std::stop_source stop;
    const auto due = Clock::now() + 20ms;
    FiberLoop::Woke next = FiberLoop::Woke::Stopped;
    loop.spawn([&] {
        loop.wait(-1, 0, due, stop.get_token());
        next = PauseFor(loop, 30ms);
    });
    loop.spawn([&] {
        loop.wait(-1, 0, due - 1ns, {});
        stop.request_stop();
    });
    loop.run();
    EXPECT_EQ(next, FiberLoop::Woke::TimedOut);
}

// A kernel without the precise wait answers ENOSYS; a sandbox's policy that does not know the
// call answers EPERM. Either way the loop must go on hearing its descriptors through the coarser
// wait, not spin on a wait that fails at once until every pause has timed out.
class FiberLoopRefusedPreciseWait : public ::testing::TestWithParam<int> {};

TEST_P(FiberLoopRefusedPreciseWait, StillHearsADescriptor) {
    FiberLoop::Woke reader = FiberLoop::Woke::TimedOut;
    std::thread sandboxed([&] {
        ASSERT_TRUE(testing::RefuseOnThisThread({SYS_epoll_pwait2}, GetParam()));
        FiberLoop loop;
        SocketPair pair;
        loop.spawn([&] {
            ASSERT_TRUE(loop.watch(pair.fds[0]));
            reader = loop.wait(pair.fds[0], EPOLLIN, Clock::now() + 3s, {});
        });
        loop.spawn([&] {
            PauseFor(loop, 10ms);
            ASSERT_EQ(::write(pair.fds[1], "x", 1), 1);
        });
        loop.run();
    });
    sandboxed.join();
    EXPECT_EQ(reader, FiberLoop::Woke::Ready);
}

INSTANTIATE_TEST_SUITE_P(Errors, FiberLoopRefusedPreciseWait, ::testing::Values(ENOSYS, EPERM),
                         [](const auto& error) {
                             return std::string(error.param == ENOSYS ? "NoSuchCall"
                                                                      : "NotPermitted");
                         });

TEST(FiberLoop, AnExceptionThatLeavesAFiberReachesRunAfterTheOthersEnd) {
    FiberLoop loop;
    bool otherFinished = false;
    loop.spawn([] { throw std::runtime_error("the line broke"); });
    loop.spawn([&] {
        PauseFor(loop, 10ms);
        otherFinished = true;
    });
    EXPECT_THROW(loop.run(), std::runtime_error);
    EXPECT_TRUE(otherFinished);
}

TEST(FiberLoop, AThousandFibersPausingAtOnceAllFinish) {
    FiberLoop loop;
    int finished = 0;
    for (int k = 0; k < 1000; ++k) {
        loop.spawn([&, k] {
            for (int pause = 0; pause < 3; ++pause) {
                PauseFor(loop, std::chrono::milliseconds(k % 7));
            }
            ++finished;
        });
    }
    loop.run();
    EXPECT_EQ(finished, 1000);
}

TEST(FiberLoop, CurrentNamesTheLoopOnlyInsideItsFibers) {
    FiberLoop loop;
    FiberLoop* inside = nullptr;
    loop.spawn([&] { inside = FiberLoop::current(); });
    loop.run();
    EXPECT_EQ(inside, &loop);
    EXPECT_EQ(FiberLoop::current(), nullptr);
}

// A fiber that always finds its data waiting never pauses; after a few turns it still lets the
// others run, a timer's included.
TEST(FiberLoop, AFiberThatNeverPausesStillLetsTheOthersRun) {
    constexpr long kEnough = 10'000'000; // far more turns than a millisecond's pause takes
    FiberLoop loop;
    bool otherRan = false;
    long turns = 0;
    loop.spawn([&] {
        for (; !otherRan && turns < kEnough; ++turns) {
            loop.takeTurn();
        }
    });
    loop.spawn([&] {
        PauseFor(loop, 1ms);
        otherRan = true;
    });
    loop.run();
    EXPECT_LT(turns, kEnough) << "the other fiber ran only once this one had ended";
}

// ---- the rules of a fiber, checked in debug builds ----

void PauseInsideACatch(FiberLoop& loop) {
    try {
        throw std::runtime_error("a reply too short");
    } catch (const std::exception&) {
        PauseFor(loop, 1ms);
    }
}

void PauseWhileUnwinding(FiberLoop& loop) {
    struct PausesWhenLeft {
        FiberLoop& loop;
        ~PausesWhenLeft() { PauseFor(loop, 1ms); }
    };
    try {
        const PausesWhenLeft pauses{loop};
        throw std::runtime_error("a reply too short");
    } catch (const std::exception&) {
    }
}

void PauseHoldingALock(FiberLoop& loop) {
    std::mutex mutex;
    const std::lock_guard lock(mutex);
    const LockHeld held;
    PauseFor(loop, 1ms);
}

struct RuleCase {
    const char* name;
    void (*breakTheRule)(FiberLoop&);
    const char* says;
};

void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

class FiberRulesDeathTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(FiberRulesDeathTest, APauseThatBreaksOneEndsTheProcessSayingWhich) {
#ifdef NDEBUG
    GTEST_SKIP() << "the rules are checked in builds with assertions";
#else
    const RuleCase& c = GetParam();
    EXPECT_DEATH(
        {
            FiberLoop loop;
            loop.spawn([&] { c.breakTheRule(loop); });
            loop.run();
        },
        c.says);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FiberRulesDeathTest,
    ::testing::Values(RuleCase{"InsideACatch", &PauseInsideACatch, "inside a catch handler"},
                      RuleCase{"WhileUnwinding", &PauseWhileUnwinding, "while unwinding"},
                      RuleCase{"HoldingALock", &PauseHoldingALock, "holding a lock"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace uprovia
