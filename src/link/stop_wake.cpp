#include "link/stop_wake.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace uprovia {

#ifdef Q_OS_UNIX

StopWake::StopWake() {
    int fds[2] = {-1, -1};
    if (::pipe(fds) == 0) {
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        fd_ = fds[0];
        writeFd_ = fds[1];
    }
}

StopWake::~StopWake() {
    callback_.reset(); // waits for a stop callback running on another thread
    for (const int fd : {fd_, writeFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void StopWake::watch(std::stop_token stop) {
    callback_.reset();
    // A stop of the token watched before must not wake the waits of the next one.
    char drained[64];
    while (fd_ >= 0 && ::read(fd_, drained, sizeof drained) > 0) {
    }
    token_ = std::move(stop);
    if (token_.stop_possible() && writeFd_ >= 0) {
        const int writeFd = writeFd_;
        // Runs at once when the stop was requested before.
        callback_.emplace(token_, [writeFd] {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(writeFd, &byte, 1);
        });
    }
}

StopWake::Woke StopWake::wait(int fd, short events, std::int64_t ms) const {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(std::max<std::int64_t>(ms, 0));
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {fd, events, 0}};
        // Rounded up, so a wait never ends before its time.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        const int timeout = static_cast<int>(std::max<std::int64_t>(left, 0));
        const int ready = ::poll(fds, fd >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return Woke::Ready; // the caller's own call meets and reports the failure
        }
        if (fds[0].revents != 0 || stopped()) {
            return Woke::Stopped;
        }
        if (fd >= 0 && fds[1].revents != 0) {
            return Woke::Ready;
        }
        if (steady_clock::now() >= deadline) {
            return Woke::TimedOut;
        }
    }
}

#else

StopWake::StopWake() = default;
StopWake::~StopWake() = default;

void StopWake::watch(std::stop_token stop) {
    token_ = std::move(stop);
}

StopWake::Woke StopWake::wait(int, short, std::int64_t) const {
    return stopped() ? Woke::Stopped : Woke::Ready;
}

#endif

} // namespace uprovia
