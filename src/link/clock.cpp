#include "link/clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace uprovia {
namespace {

// Once per thread: the step's pauses run on whichever thread runs the step.
void UsePreciseTimersOnThisThread() {
    static thread_local const bool precise = (UsePreciseTimers(), true);
    static_cast<void>(precise);
}

} // namespace

std::int64_t SystemClock::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void UsePreciseTimers() {
#ifdef __linux__
    ::prctl(PR_SET_TIMERSLACK, 1UL);
#endif
}

void SystemClock::sleepMs(std::int64_t ms) {
    UsePreciseTimersOnThisThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SystemClock::sleepUnlessStopped(std::int64_t ms, const std::stop_token& stop) {
    UsePreciseTimersOnThisThread();
    // Nothing else notifies this variable: only the deadline or the stop request end the wait.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
    return !stop.stop_requested();
}

} // namespace uprovia
