#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <stop_token>

namespace uprovia {

// Lets a link's blocking waits end when a stop is requested from another thread: a wait polls
// the link's descriptor together with one that the stop request itself makes readable, so a
// stop wakes it at once and nothing polls on a timer.
class StopWake {
public:
    enum class Woke { Ready, TimedOut, Stopped };

    StopWake();
    ~StopWake();
    StopWake(const StopWake&) = delete;
    StopWake& operator=(const StopWake&) = delete;

    // From now on a stop requested on `stop` wakes the waits; a default token: nothing does.
    void watch(std::stop_token stop);
    bool stopped() const { return token_.stop_requested(); }

    // Waits until `fd` is ready for `events` (POLLIN, POLLOUT; a hang-up or error counts as
    // ready), `ms` have passed, or a stop is requested. With fd < 0 only the time and the stop
    // end it. Where the system has no such wait it returns Ready at once, and the caller's own
    // blocking call does the waiting, as before stops reached the link.
    Woke wait(int fd, short events, std::int64_t ms) const;

private:
    bool makeDescriptor();

    int fd_ = -1;      // readable once a stop was requested; made by the first watch that needs it
    int writeFd_ = -1; // what the stop request writes to (fd_ itself for an eventfd)
    std::stop_token token_;
    std::optional<std::stop_callback<std::function<void()>>> callback_;
};

// What a wait hands the kernel for the time left before its deadline: that time to the
// nanosecond, none once it has passed. Whole milliseconds rounded up, as poll takes them, would
// end every wait for a drain or a reply up to a millisecond late.
std::timespec WaitTimeout(std::chrono::nanoseconds left);

} // namespace uprovia
