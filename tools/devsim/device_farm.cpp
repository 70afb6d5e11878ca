#include "device_farm.h"

#include "loopback_listener.h"

#include <QFile>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace uprovia::devsim {

using namespace std::chrono;

namespace {

// Edge-triggered: every reader takes all there is (accept until none is left, a read that does
// not fill its buffer took the rest), so the next arrival is the next edge, and the set need not
// look at every ready connection again on its next turn.
constexpr std::uint32_t kReadable = EPOLLIN | EPOLLET;

// A device's descriptors in the watch: its number, and which of its two.
constexpr std::uint64_t kClientBit = 1;
std::uint64_t ListenerToken(std::size_t device) {
    return std::uint64_t{device} << 1;
}
std::uint64_t ClientToken(std::size_t device) {
    return ListenerToken(device) | kClientBit;
}

} // namespace

// One device with its listener and the connection it talks on now.
struct DeviceFarm::Farmed {
    explicit Farmed(const DeviceOptions& options, std::size_t k) : device(options), number(k) {}

    SimulatedDevice device;
    std::size_t number;
    int listener = -1;
    int client = -1;
    // Counts connections: a piece held back for an earlier one is dropped when it comes due.
    std::uint64_t connection = 0;
    RequestSplitter splitter;
    bool hangUpPending = false;
    // Replies leave in order: a reply waits for the one before it to have left.
    steady_clock::time_point busyUntil{};
    QByteArray unsent; // what the socket would not take yet; it goes when the socket is writable
};

DeviceFarm::DeviceFarm(const std::vector<DeviceOptions>& devices, std::size_t firstNumber)
    : firstNumber_(firstNumber),
      watch_([this](std::uint64_t token, std::uint32_t events) { ready(token, events); },
             [this] { sendDue(); }) {
    devices_.reserve(devices.size());
    for (std::size_t k = 0; k < devices.size(); ++k) {
        devices_.push_back(std::make_unique<Farmed>(devices[k], k));
    }
}

DeviceFarm::~DeviceFarm() {
    stop();
}

const SimulatedDevice& DeviceFarm::device(std::size_t k) const {
    return devices_.at(k)->device;
}

void DeviceFarm::setKeepFrames(bool keep) {
    for (const auto& farmed : devices_) {
        farmed->device.setKeepFrames(keep);
    }
}

void DeviceFarm::setRecordSink(std::function<void(std::size_t number, const FrameRecord&)> sink) {
    for (std::size_t k = 0; k < devices_.size(); ++k) {
        devices_[k]->device.setRecordSink(
            [sink, number = firstNumber_ + k](const FrameRecord& record) { sink(number, record); });
    }
}

QString DeviceFarm::imageOutFor(std::size_t device) const {
    QString path = imageOut_;
    return path.replace(QLatin1String(kNumberPlaceholder), QString::number(firstNumber_ + device));
}

bool DeviceFarm::start(std::uint16_t base, std::uint16_t* failedPort) {
    for (const auto& farmed : devices_) {
        const auto port = static_cast<std::uint16_t>(base + farmed->number);
        farmed->listener = watch_.valid() ? ListenOnLoopback(port, 50, SOCK_NONBLOCK) : -1;
        if (farmed->listener < 0 ||
            !watch_.add(farmed->listener, ListenerToken(farmed->number), kReadable)) {
            if (failedPort != nullptr) {
                *failedPort = port;
            }
            stop();
            return false;
        }
    }
    return true;
}

void DeviceFarm::stop() {
    for (const auto& farmed : devices_) {
        if (farmed->listener >= 0) {
            ::close(farmed->listener);
            farmed->listener = -1;
        }
        dropClient(*farmed, false);
    }
    held_.clear();
    watch_.setDeadline(std::nullopt);
}

void DeviceFarm::ready(std::uint64_t token, std::uint32_t events) {
    const std::size_t number = token >> 1;
    if (number >= devices_.size()) {
        return;
    }
    Farmed& farmed = *devices_[number];
    if ((token & kClientBit) == 0) {
        accept(farmed);
        return;
    }
    if (farmed.client < 0) {
        return; // reported in the same batch as the event that closed it
    }
    if ((events & EPOLLOUT) != 0) {
        flush(farmed);
    }
    if (farmed.client >= 0 && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
        receive(farmed);
    }
}

// A new connection replaces the old one; the device keeps its state, as the connect recipes
// close and reopen the link.
void DeviceFarm::accept(Farmed& farmed) {
    for (;;) {
        const int next = ::accept4(farmed.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (next < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // none left (or the listener was closed)
        }
        dropClient(farmed, false);
        farmed.client = next;
        ++farmed.connection;
        farmed.splitter.reset();
        farmed.hangUpPending = false;
        farmed.busyUntil = {};
        const int on = 1;
        ::setsockopt(next, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (!watch_.add(next, ClientToken(farmed.number), kReadable)) {
            dropClient(farmed, false);
        }
    }
}

void DeviceFarm::receive(Farmed& farmed) {
    char chunk[4096];
    for (;;) {
        const auto n = ::recv(farmed.client, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (n <= 0) {
            dropClient(farmed, false); // the station closed; the device waits for the next one
            return;
        }
        if (farmed.hangUpPending) {
            // The station has taken the last reply and sends again: reset the connection.
            dropClient(farmed, true);
            return;
        }
        answer(farmed, QByteArrayView(chunk, n));
        if (farmed.client < 0 || n < static_cast<ssize_t>(sizeof chunk)) {
            return; // a short read took all there was
        }
    }
}

void DeviceFarm::answer(Farmed& farmed, QByteArrayView bytes) {
    for (const Request& request : farmed.splitter.feed(bytes)) {
        const DeviceAnswer answer = farmed.device.receive(request, 0);
        if (answer.started && !imageOut_.isEmpty()) {
            QFile image(imageOutFor(farmed.number));
            if (image.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                image.write(farmed.device.flash().bytes());
            }
        }
        if (!answer.reply.isEmpty()) {
            send(farmed, answer.reply, request.wireBytes, milliseconds(answer.lateMs));
        }
        farmed.hangUpPending = farmed.hangUpPending || answer.hangUp;
    }
}

void DeviceFarm::send(Farmed& farmed, const QByteArray& reply, qsizetype requestBytes,
                      milliseconds late) {
    const Faults& faults = farmed.device.options().faults;
    // TCP has no line speed: a rate that follows the line does not pace here.
    const QList<ReplyPiece> pieces =
        ScheduleReply(reply, requestBytes, faults.wireRate.pacingBaud(0), faults);
    const auto now = steady_clock::now();
    // A reply a fault makes late leaves that much after the processing time.
    const auto start = std::max(now, farmed.busyUntil) + late;
    for (const ReplyPiece& piece : pieces) {
        const auto due = start + piece.due;
        farmed.busyUntil = due;
        if (due <= now) {
            write(farmed, piece.bytes);
        } else {
            held_.push(due, farmed.number, farmed.connection, piece.bytes);
        }
    }
    watch_.setDeadline(held_.nextDue());
}

// Written at once rather than on the event loop's next turn: the reply leaves now.
void DeviceFarm::write(Farmed& farmed, QByteArrayView bytes) {
    if (farmed.client < 0) {
        return;
    }
    if (!farmed.unsent.isEmpty()) {
        farmed.unsent.append(bytes); // behind what is waiting already
        return;
    }
    // MSG_NOSIGNAL: a station that went away must not kill the farm with SIGPIPE.
    auto n = ::send(farmed.client, bytes.data(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        n = 0;
    }
    if (n < 0) {
        dropClient(farmed, false);
        return;
    }
    if (n < bytes.size()) {
        farmed.unsent = bytes.sliced(n).toByteArray();
        watch_.change(farmed.client, ClientToken(farmed.number), kReadable | EPOLLOUT);
    }
}

void DeviceFarm::flush(Farmed& farmed) {
    const QByteArray waiting = std::exchange(farmed.unsent, {});
    watch_.change(farmed.client, ClientToken(farmed.number), kReadable);
    write(farmed, waiting);
}

void DeviceFarm::sendDue() {
    for (const QueuedPiece& piece : held_.takeDue(steady_clock::now())) {
        Farmed& farmed = *devices_[piece.device];
        if (farmed.connection == piece.connection) {
            write(farmed, piece.bytes);
        }
    }
    watch_.setDeadline(held_.nextDue());
}

void DeviceFarm::dropClient(Farmed& farmed, bool reset) {
    if (farmed.client < 0) {
        return;
    }
    if (reset) {
        // Linger 0: the close sends RST, as a device that loses power would.
        const linger abort{1, 0};
        ::setsockopt(farmed.client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        farmed.hangUpPending = false;
        farmed.splitter.reset();
    }
    ::close(farmed.client); // which takes it out of the watch
    farmed.client = -1;
    farmed.unsent.clear();
}

} // namespace uprovia::devsim
