#include "link/stop_wake.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#ifdef Q_OS_LINUX
#include <sys/eventfd.h>
#endif
#include <unistd.h>
#endif

namespace uprovia {

std::timespec WaitTimeout(std::chrono::nanoseconds left) {
    using namespace std::chrono;
    const auto ns = std::max(left, nanoseconds::zero()).count();
    return {static_cast<std::time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

#ifdef Q_OS_UNIX

StopWake::StopWake() = default;

// Made only for a stop that can be requested, so a link that never waits under one (the serial
// side of a TCP line) holds no descriptor: a run over a thousand lines counts every one.
bool StopWake::makeDescriptor() {
    if (fd_ >= 0) {
        return true;
    }
#ifdef Q_OS_LINUX
    fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    writeFd_ = fd_;
#else
    int fds[2] = {-1, -1};
    if (::pipe(fds) == 0) {
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
        fd_ = fds[0];
        writeFd_ = fds[1];
    }
#endif
    return fd_ >= 0;
}

StopWake::~StopWake() {
    callback_.reset(); // waits for a stop callback running on another thread
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (writeFd_ >= 0 && writeFd_ != fd_) {
        ::close(writeFd_);
    }
}

void StopWake::watch(std::stop_token stop) {
    callback_.reset();
    // A stop of the token watched before must not wake the waits of the next one.
    char drained[64];
    while (fd_ >= 0 && ::read(fd_, drained, sizeof drained) > 0) {
    }
    token_ = std::move(stop);
    if (token_.stop_possible() && makeDescriptor()) {
        const int writeFd = writeFd_;
        // Runs at once when the stop was requested before.
        callback_.emplace(token_, [writeFd] {
            const std::uint64_t one = 1; // an eventfd takes 8 bytes; a pipe any
            [[maybe_unused]] const auto written = ::write(writeFd, &one, sizeof one);
        });
    }
}

StopWake::Woke StopWake::wait(int fd, short events, std::int64_t ms) const {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(std::max<std::int64_t>(ms, 0));
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {fd, events, 0}};
        const nfds_t count = fd >= 0 ? 2 : 1;
#ifdef Q_OS_LINUX
        const std::timespec timeout = WaitTimeout(deadline - steady_clock::now());
        const int ready = ::ppoll(fds, count, &timeout, nullptr);
#else
        // Rounded up, so a wait never ends before its time.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        const int ready = ::poll(fds, count, static_cast<int>(std::max<std::int64_t>(left, 0)));
#endif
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
