#include "link/clock.h"

#include <chrono>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace uprovia {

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
    // Once per thread: the step's pauses run on whichever thread runs the step.
    static thread_local const bool precise = (UsePreciseTimers(), true);
    static_cast<void>(precise);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace uprovia
