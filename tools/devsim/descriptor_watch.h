#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QSocketNotifier;
struct epoll_event;

namespace uprovia::devsim {

// Many descriptors and one deadline behind a single descriptor that the owning thread's Qt
// event loop watches. The kernel keeps the set (epoll), so a thousand idle connections cost the
// loop nothing on each turn, and a connection that comes and goes costs no notifier object;
// the deadline is a timerfd in the same set, so held-back replies need no timer object either.
//
//   DescriptorWatch watch([&](std::uint64_t token, std::uint32_t events) { ... },
//                         [&] { ... the deadline passed ... });
//   watch.add(fd, 7, EPOLLIN);
//   watch.setDeadline(std::chrono::steady_clock::now() + 40ms);
class DescriptorWatch final : public QObject {
public:
    using ReadyHandler = std::function<void(std::uint64_t token, std::uint32_t events)>;

    DescriptorWatch(ReadyHandler onReady, std::function<void()> onDeadline);
    ~DescriptorWatch() override;
    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;

    // False when the kernel gave no epoll set or timer; nothing is watched then.
    bool valid() const { return notifier_ != nullptr; }

    // events: EPOLLIN, EPOLLOUT. A descriptor leaves the set when it is closed.
    bool add(int fd, std::uint64_t token, std::uint32_t events);
    bool change(int fd, std::uint64_t token, std::uint32_t events);

    // The one deadline, replacing any earlier one; none: no deadline.
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> due);

    // Serves the set on this thread, blocking, without the Qt event loop, until `stopFd` (an
    // eventfd) is readable. A thread that does nothing else saves the event loop's own poll
    // on every turn.
    void serveUntil(int stopFd);

private:
    void dispatch();
    // Handles one batch the set gave; false when it held the stop descriptor.
    bool handle(const ::epoll_event* events, int count);

    ReadyHandler onReady_;
    std::function<void()> onDeadline_;
    int epoll_ = -1;
    int timer_ = -1;
    std::optional<std::chrono::steady_clock::time_point> armed_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace uprovia::devsim
