#include "descriptor_watch.h"

#include <QSocketNotifier>

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace uprovia::devsim {

using namespace std::chrono;

namespace {

// The timer's and the stop's own tokens; the owner's tokens are its own business.
constexpr std::uint64_t kDeadlineToken = ~std::uint64_t{0};
constexpr std::uint64_t kStopToken = ~std::uint64_t{0} - 1;
constexpr int kBatch = 256;

} // namespace

DescriptorWatch::DescriptorWatch(ReadyHandler onReady, std::function<void()> onDeadline)
    : onReady_(std::move(onReady)), onDeadline_(std::move(onDeadline)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // steady_clock is CLOCK_MONOTONIC, so its time points arm the timer as they are.
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (epoll_ < 0 || timer_ < 0 || !add(timer_, kDeadlineToken, EPOLLIN)) {
        return;
    }
    notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { dispatch(); });
}

DescriptorWatch::~DescriptorWatch() {
    delete notifier_;
    for (const int fd : {timer_, epoll_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool DescriptorWatch::add(int fd, std::uint64_t token, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = token;
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool DescriptorWatch::change(int fd, std::uint64_t token, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = token;
    return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) == 0;
}

void DescriptorWatch::setDeadline(std::optional<steady_clock::time_point> due) {
    if (due == armed_ || timer_ < 0) {
        return; // the timer is already set so: no system call
    }
    armed_ = due;
    itimerspec spec{};
    if (due) {
        // Zero would disarm the timer; a deadline that far back is simply due.
        const auto ns =
            std::max<std::int64_t>(1, duration_cast<nanoseconds>(due->time_since_epoch()).count());
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void DescriptorWatch::dispatch() {
    // One batch per turn of the Qt loop: the set stays readable while more are ready, so the
    // loop comes back for them after its other work.
    epoll_event events[kBatch];
    const int ready = ::epoll_wait(epoll_, events, kBatch, 0);
    handle(events, ready);
}

void DescriptorWatch::serveUntil(int stopFd) {
    if (epoll_ < 0 || !add(stopFd, kStopToken, EPOLLIN)) {
        return;
    }
    epoll_event events[kBatch];
    for (;;) {
        const int ready = ::epoll_wait(epoll_, events, kBatch, -1);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (!handle(events, ready)) {
            break;
        }
    }
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, stopFd, nullptr);
}

bool DescriptorWatch::handle(const epoll_event* events, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint64_t token = events[i].data.u64;
        if (token == kStopToken) {
            return false;
        }
        if (token != kDeadlineToken) {
            onReady_(token, events[i].events);
            continue;
        }
        std::uint64_t expirations = 0;
        if (::read(timer_, &expirations, sizeof expirations) < 0 && errno == EAGAIN) {
            continue; // re-armed for later since this batch was taken
        }
        armed_.reset();
        onDeadline_();
    }
    return true;
}

} // namespace uprovia::devsim
