/*
 * Pauses go through the fiber loop's wait with no descriptor, so other fibers run while this one
 * sleeps; the time itself is SystemClock's.
 */
#include "fibers/fiber_clock.h"

#include "fibers/fiber_loop.h"

#include <chrono>

namespace uprovia {

std::int64_t FiberClock::nowMs() const {
    return SystemClock().nowMs();
}

void FiberClock::sleepMs(std::int64_t ms) {
    loop_.wait(-1, 0, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), {});
}

bool FiberClock::sleepUnlessStopped(std::int64_t ms, const std::stop_token& stop) {
    const auto woke =
        loop_.wait(-1, 0, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), stop);
    // False when the wait ended on the stop, or when the stop was requested by the time the
    // deadline passed.
    return woke != FiberLoop::Woke::Stopped && !stop.stop_requested();
}

} // namespace uprovia
