#include "fibers/fiber_loop.h"

#include "fibers/address_sanitizer.h"
#include "fibers/fiber_stack.h"
#include "fibers/pause_rules.h"

#include "link/clock.h"
#include "link/stop_wake.h"

#include <boost/context/fiber.hpp>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#ifdef UPROVIA_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace uprovia {
namespace {

thread_local FiberLoop* t_loop = nullptr;

// How many times in a row a fiber may go on without pausing (its reads finding data waiting,
// its writes room) before it lets the others run: a line that never waits must not hold the
// loop's other lines up.
constexpr int kTurnsBeforeYield = 32;

// What counts as `events` having come: an error or hang-up always; for reading also the peer's
// close, which stays heard. Data and the close often come as one edge, and a read that takes the
// data leaves the close (the next read's end of file) with no edge of its own.
std::uint32_t ReadyWhen(std::uint32_t events) {
    const std::uint32_t closed = (events & EPOLLIN) != 0 ? std::uint32_t{EPOLLRDHUP} : 0U;
    return events | closed | EPOLLERR | EPOLLHUP;
}

// What the address sanitizer needs to hear around every switch of stacks; nothing otherwise.
void StartSwitch([[maybe_unused]] void** fakeStackSave, [[maybe_unused]] const void* bottom,
                 [[maybe_unused]] std::size_t size) {
#ifdef UPROVIA_ASAN
    __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
#endif
}

void FinishSwitch([[maybe_unused]] void* fakeStackSave, [[maybe_unused]] const void** bottomOld,
                  [[maybe_unused]] std::size_t* sizeOld) {
#ifdef UPROVIA_ASAN
    __sanitizer_finish_switch_fiber(fakeStackSave, bottomOld, sizeOld);
#endif
}

} // namespace

struct FiberLoop::Fiber {
    std::function<void()> body;
    // Where the fiber was left; empty before it starts and once it has returned.
    boost::context::fiber context;
    // Its stack, as the address sanitizer must be told when the loop switches to it.
    const void* stackBottom = nullptr;
    std::size_t stackSize = 0;
    void* fakeStack = nullptr; // the address sanitizer's, while the fiber is switched out
    bool started = false;
    bool finished = false;
    int turnsWithoutPause = 0; // since it last paused or yielded

    // What the loop heard of the fiber's descriptor since the fiber last took it (EPOLLIN...).
    std::uint32_t news = 0;
    // The pause the fiber is in, if any.
    bool paused = false;
    int waitFd = -1;
    std::uint32_t waitEvents = 0;
    // While paused: when the pause ends at the latest, and its place among the timers.
    TimePoint deadline{};
    std::size_t heapSlot = DeadlineHeap<Fiber>::kNotQueued;
    Woke woke = Woke::Ready;
    // The stop the pause watches, if any (the caller's token, alive while it waits).
    const std::stop_token* pauseStop = nullptr;

    // Writes the loop's wake descriptor when a stop is requested, on whatever thread asks.
    struct WakeTheLoop {
        int wakeFd;
        void operator()() const noexcept {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
        }
    };
    // Registered once for the token the fiber waits with, and kept from pause to pause: a
    // fiber waits with one token for its whole run, and a callback registered per pause costs
    // more than the pause (the token's list of callbacks is shared by every fiber).
    std::stop_token heardStop;
    std::optional<std::stop_callback<WakeTheLoop>> onStop;
};

FiberLoop::FiberLoop() : thread_(std::make_unique<Fiber>()) {
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ < 0) {
        refusedError_ = errno;
    }
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0 && refusedError_ == 0) {
        refusedError_ = errno;
    }
    if (epollFd_ >= 0 && wakeFd_ >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = nullptr; // the wake descriptor; every other one names its fiber
        if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event) != 0) {
            refusedError_ = errno;
            ::close(wakeFd_);
            wakeFd_ = -1;
        }
    }
}

FiberLoop::~FiberLoop() {
    // Their stop callbacks first: they write the wake descriptor.
    fibers_.clear();
    thread_->onStop.reset();
    if (epollFd_ >= 0) {
        ::close(epollFd_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

FiberLoop* FiberLoop::current() {
    return t_loop;
}

void FiberLoop::spawn(std::function<void()> body) {
    auto fiber = std::make_unique<Fiber>();
    fiber->body = std::move(body);
    ready_.push_back(fiber.get());
    fibers_.push_back(std::move(fiber));
}

void FiberLoop::run() {
    if (!usable()) {
        return;
    }
    UsePreciseTimers();
    FiberLoop* const outer = t_loop;
    t_loop = this;
    for (;;) {
        // One pass over the fibers ready now; one that yields waits for the next pass, after
        // the loop has heard its descriptors and timers.
        for (std::size_t turns = ready_.size(); turns > 0; --turns) {
            Fiber* fiber = ready_.front();
            ready_.pop_front();
            resume(*fiber);
        }
        dropFinished();
        if (fibers_.empty()) {
            break;
        }
        waitForEvents(timeToNextDeadline());
    }
    t_loop = outer;
    if (escaped_) {
        std::rethrow_exception(std::exchange(escaped_, nullptr));
    }
}

// The first code a fiber runs, on its own stack: its body, then back to the loop for good
// (Boost.Context frees the stack once it has left it).
boost::context::fiber FiberLoop::Begin(Fiber& self, boost::context::fiber&& loop) {
    loopLeft_ = std::move(loop);
    FinishSwitch(nullptr, &loopStackBottom_, &loopStackSize_);
    try {
        self.body();
    } catch (const boost::context::detail::forced_unwind&) {
        throw; // the fiber is being torn down while paused: its frames must unwind
    } catch (...) {
        if (!escaped_) {
            escaped_ = std::current_exception();
        }
    }
    self.finished = true;
    self.onStop.reset();
    ++finished_;
    // Never resumed: the sanitizer may drop the fiber's fake stack.
    StartSwitch(nullptr, loopStackBottom_, loopStackSize_);
    return std::move(loopLeft_);
}

bool FiberLoop::start(Fiber& fiber) {
    boost::context::stack_context stack;
    try {
        fiber.context = boost::context::fiber(
            std::allocator_arg, GuardedStack(&stack),
            [this, &fiber](boost::context::fiber&& loop) { return Begin(fiber, std::move(loop)); });
    } catch (const std::bad_alloc&) {
        return false;
    }
    fiber.stackBottom = static_cast<const char*>(stack.sp) - stack.size;
    fiber.stackSize = stack.size;
    return true;
}

void FiberLoop::resume(Fiber& fiber) {
    if (!fiber.started) {
        fiber.started = true;
        if (!start(fiber)) {
            // Its body never runs; the caller hears of it from what the body would have done.
            fiber.finished = true;
            ++finished_;
            return;
        }
    }
    running_ = &fiber;
    void* fakeStack = nullptr;
    StartSwitch(&fakeStack, fiber.stackBottom, fiber.stackSize);
    fiber.context = std::move(fiber.context).resume();
    FinishSwitch(fakeStack, nullptr, nullptr);
    running_ = nullptr;
}

void FiberLoop::switchToLoop(Fiber& fiber) {
    CheckMayPause();
    StartSwitch(&fiber.fakeStack, loopStackBottom_, loopStackSize_);
    loopLeft_ = std::move(loopLeft_).resume();
    FinishSwitch(fiber.fakeStack, &loopStackBottom_, &loopStackSize_);
    fiber.turnsWithoutPause = 0;
}

void FiberLoop::takeTurn() {
    if (running_ == nullptr) {
        return; // the thread itself: no other fiber to let run
    }
    Fiber& self = *running_;
    if (++self.turnsWithoutPause < kTurnsBeforeYield) {
        return;
    }
    ready_.push_back(&self);
    switchToLoop(self);
}

FiberLoop::Fiber& FiberLoop::waiter() {
    if (running_ != nullptr) {
        return *running_;
    }
    // Outside a fiber only the loop's own thread calls, and only while it carries no fiber: a
    // thread that blocked while another loop's fibers, or its own, wait to run would hold them.
    assert((t_loop == nullptr && fibers_.empty()) && "a loop with fibers waits only on a fiber");
    return *thread_;
}

bool FiberLoop::watch(int fd) {
    if (fd < 0) {
        return false;
    }
    Fiber& self = waiter();
    // Edge-triggered: a waiting fiber has already met EAGAIN, so the next edge is its news.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.ptr = &self;
    self.news = 0; // what an earlier descriptor heard says nothing of this one
    return ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool FiberLoop::takeNews(std::uint32_t events) {
    Fiber& self = waiter();
    if (&self == thread_.get() && usable()) {
        waitForEvents(std::chrono::nanoseconds(0));
    }
    const bool heard = (self.news & ReadyWhen(events)) != 0;
    self.news &= ~events;
    return heard;
}

FiberLoop::Woke FiberLoop::wait(int fd, std::uint32_t events, TimePoint deadline,
                                const std::stop_token& stop) {
    Fiber& self = waiter();
    const bool onFiber = &self != thread_.get();
    if (onFiber) {
        CheckMayPause(); // also when it need not pause this time: the next time it will
    }
    if (stop.stop_requested()) {
        takeTurn();
        return Woke::Stopped;
    }
    if (fd >= 0 && (self.news & ReadyWhen(events)) != 0) {
        self.news &= ~events;
        takeTurn();
        return Woke::Ready; // the edge came before the call
    }
    if (stop.stop_possible() && self.heardStop != stop) {
        // Runs here at once when the stop was requested since the check above.
        self.onStop.reset();
        self.heardStop = stop;
        self.onStop.emplace(stop, Fiber::WakeTheLoop{wakeFd_});
    }
    self.pauseStop = stop.stop_possible() ? &stop : nullptr;
    self.paused = true;
    self.waitFd = fd;
    self.waitEvents = events;
    self.deadline = deadline;
    timers_.push(self);
    if (onFiber) {
        switchToLoop(self);
    } else {
        pauseThisThread();
    }
    self.pauseStop = nullptr;
    if (self.woke == Woke::Ready) {
        self.news &= ~events;
    }
    return self.woke;
}

void FiberLoop::pauseThisThread() {
    Fiber& self = *thread_;
    if (!usable()) {
        // No descriptor can have been watched; only the time and the stop can end the pause.
        timers_.remove(self);
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        const std::stop_token stop =
            self.pauseStop != nullptr ? *self.pauseStop : std::stop_token();
        woken.wait_until(lock, stop, self.deadline, [] { return false; });
        self.paused = false;
        self.woke = stop.stop_requested() ? Woke::Stopped : Woke::TimedOut;
        return;
    }
    if (!preciseTimersAsked_) {
        preciseTimersAsked_ = true;
        UsePreciseTimers();
    }
    while (self.paused) {
        waitForEvents(timeToNextDeadline());
    }
}

void FiberLoop::wake(Fiber& fiber, Woke how) {
    timers_.remove(fiber);
    fiber.paused = false;
    fiber.woke = how;
    if (&fiber != thread_.get()) {
        ready_.push_back(&fiber);
    }
}

std::chrono::nanoseconds FiberLoop::timeToNextDeadline() const {
    if (!ready_.empty()) {
        return std::chrono::nanoseconds(0); // a fiber that yielded: only look
    }
    if (timers_.empty()) {
        return std::chrono::nanoseconds(-1);
    }
    return std::max(timers_.front().deadline - std::chrono::steady_clock::now(),
                    std::chrono::steady_clock::duration::zero());
}

void FiberLoop::waitForEvents(std::chrono::nanoseconds left) {
    constexpr int kBatch = 256;
    epoll_event events[kBatch];
    int count = -1;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
    if (preciseWaits_) {
        const std::timespec timeout = WaitTimeout(left);
        count = ::epoll_pwait2(epollFd_, events, kBatch, left.count() < 0 ? nullptr : &timeout,
                               nullptr);
        if (count < 0 && errno != EINTR) {
            // ENOSYS from a kernel older than 5.11, EPERM from a sandbox that does not know the
            // call: either way it fails at once on every turn, and the loop would spin without
            // ever hearing a descriptor. The coarser wait below does the same job.
            preciseWaits_ = false;
        }
    }
#else
    preciseWaits_ = false;
#endif
    if (!preciseWaits_) {
        // Rounded up, so a pause never ends before its time.
        const auto ms =
            left.count() < 0
                ? -1
                : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        count = ::epoll_wait(epollFd_, events, kBatch, ms);
    }
    bool stopNews = false;
    for (int at = 0; at < count; ++at) {
        auto* fiber = static_cast<Fiber*>(events[at].data.ptr);
        if (fiber == nullptr) {
            std::uint64_t drained = 0;
            [[maybe_unused]] const auto read = ::read(wakeFd_, &drained, sizeof drained);
            stopNews = true;
        } else {
            fiber->news |= events[at].events;
            if (fiber->paused && fiber->waitFd >= 0 &&
                (fiber->news & ReadyWhen(fiber->waitEvents)) != 0) {
                wake(*fiber, Woke::Ready);
            }
        }
    }
    if (stopNews) {
        wakeStopped();
    }
    expireTimers();
}

void FiberLoop::dropFinished() {
    if (finished_ == 0) {
        return;
    }
    finished_ = 0;
    // A fiber returns while it runs, so none of them is among the timers.
    std::erase_if(fibers_, [](const auto& fiber) { return fiber->finished; });
}

void FiberLoop::wakeStopped() {
    const auto wakeIfStopped = [this](Fiber& fiber) {
        if (fiber.paused && fiber.pauseStop != nullptr && fiber.pauseStop->stop_requested()) {
            wake(fiber, Woke::Stopped);
        }
    };
    for (const auto& fiber : fibers_) {
        wakeIfStopped(*fiber);
    }
    wakeIfStopped(*thread_);
}

void FiberLoop::expireTimers() {
    const TimePoint now = std::chrono::steady_clock::now();
    while (!timers_.empty() && timers_.front().deadline <= now) {
        wake(timers_.front(), Woke::TimedOut); // which takes it off the timers
    }
}

} // namespace uprovia
