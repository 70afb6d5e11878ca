#pragma once

// Many lines on one thread. A fiber runs code written for a thread of its own (a bus's steps,
// with their blocking reads and pauses) on a small stack of its own; where that code would
// block, the fiber's clock and link call wait() instead, and the loop runs other fibers until
// the descriptor is ready, the deadline has passed or the stop is requested. So a thousand TCP
// lines cost a few threads, and the thread wakes once for every batch of replies and pauses
// that fall due together, not once per reply.
//
// A loop that carries no fibers serves the thread that owns it instead: watch(), wait() and
// takeNews() called outside any fiber block that thread in the loop's own epoll wait, with the
// same deadlines, edges and stop. So one device's steps on a thread of their own (the command
// line's single target, the window's step worker) wait on the same loop code, through the same
// TCP link, as the fibers of a run over many.
//
// Linux only (epoll). Rules for the code a fiber runs, which debug builds check at every pause
// (fibers/pause_rules.h): it must not pause while unwinding or inside a catch handler (the
// exception being handled is the thread's, not the fiber's), and must not hold a lock while it
// pauses.
#include "fibers/deadline_heap.h"

#include <boost/context/fiber.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace uprovia {

class FiberLoop {
public:
    enum class Woke { Ready, TimedOut, Stopped };
    using TimePoint = std::chrono::steady_clock::time_point;

    FiberLoop();
    ~FiberLoop();
    FiberLoop(const FiberLoop&) = delete;
    FiberLoop& operator=(const FiberLoop&) = delete;

    // False when the system refused the loop's own descriptors; then run() runs nothing, and
    // refusedError() says why (an errno).
    bool usable() const { return epollFd_ >= 0 && wakeFd_ >= 0; }
    int refusedError() const { return refusedError_; }

    // Adds a fiber; it starts at the next run(), or soon when run() is under way. A fiber the
    // system gives no stack (address space or mappings exhausted) never runs its body.
    void spawn(std::function<void()> body);
    // Runs the fibers on the calling thread until every one has returned. An exception that
    // left a fiber is rethrown here once all have ended (the first one, if several did).
    void run();

    // The loop running the calling fiber; null outside a fiber.
    static FiberLoop* current();

    // The calls below come from a fiber of this loop, or from the thread that owns a loop that
    // carries no fibers (none spawned, or run() has returned): then "the fiber" is that thread,
    // and a pause blocks it.
    //
    // Makes `fd` one the fiber can wait on, until it is closed.
    bool watch(int fd);
    // Pauses the fiber until `fd` (given to watch() by this fiber) is ready for
    // `events` (EPOLLIN, EPOLLOUT; an error or hang-up counts as ready, and for EPOLLIN the
    // peer's close, for good), `deadline` has come, or a stop is requested on `stop` (from any
    // thread). With fd < 0 only the time and the stop end it. The descriptor's events are edges:
    // one the loop heard before the call (and that takeNews() did not take) ends the wait at once.
    // So try the operation first; wait only after it met EAGAIN, or when the news says nothing came
    // since.
    Woke wait(int fd, std::uint32_t events, TimePoint deadline, const std::stop_token& stop);
    // Whether the loop heard `events` (or what counts as them) on its descriptor since they were
    // last taken; takes `events`. Lets a link skip a read that would only meet EAGAIN. On a fiber
    // the news is what the loop heard when it last waited, at most one pass over its ready fibers
    // ago; outside a fiber, where the thread may have slept outside the loop since, the loop first
    // hears what has come by now.
    bool takeNews(std::uint32_t events);
    // Notes an operation that went on without pausing (a read that found data waiting, a write
    // that found room). After a few in a row the fiber yields: the loop hears its descriptors and
    // timers and runs the other ready fibers, then this one again. Outside a fiber: nothing.
    void takeTurn();

private:
    struct Fiber;

    // Gives the fiber its stack; false when the system refused one.
    bool start(Fiber& fiber);
    boost::context::fiber Begin(Fiber& self, boost::context::fiber&& loop);
    void resume(Fiber& fiber);
    void switchToLoop(Fiber& fiber);
    // The pause of the thread itself, outside any fiber: the loop's wait until it ends.
    void pauseThisThread();
    // What waits: the running fiber, or the thread itself outside any fiber.
    Fiber& waiter();
    void wake(Fiber& fiber, Woke how);
    // Waits for descriptors until `left` has passed (negative: no limit), and makes ready what
    // they and the deadlines end.
    void waitForEvents(std::chrono::nanoseconds left);
    void expireTimers();
    void wakeStopped();
    // Frees the fibers that have returned.
    void dropFinished();
    std::chrono::nanoseconds timeToNextDeadline() const;

    int epollFd_ = -1;
    int wakeFd_ = -1; // an eventfd a stop request writes to, from whichever thread it runs on
    int refusedError_ = 0;
    std::vector<std::unique_ptr<Fiber>> fibers_;
    std::deque<Fiber*> ready_;
    DeadlineHeap<Fiber> timers_; // the paused fibers, earliest deadline on top
    Fiber* running_ = nullptr;
    std::size_t finished_ = 0; // fibers that returned since the last dropFinished()
    std::exception_ptr escaped_;
    bool preciseWaits_ = true; // epoll_pwait2 works here; else waits round up to a millisecond
    bool preciseTimersAsked_ = false; // for the thread's own pauses, outside run()
    // The thread itself, when it calls outside any fiber: its news, its pause and its stop.
    std::unique_ptr<Fiber> thread_;

    // The loop's own stack, as the address sanitizer must be told when a fiber switches back.
    const void* loopStackBottom_ = nullptr;
    std::size_t loopStackSize_ = 0;
    // Where the loop was left when it resumed the running fiber, which goes back to it.
    boost::context::fiber loopLeft_;
};

} // namespace uprovia
