/*
 * Checks before a run whether each line of the plan can be reached, without running any device's
 * steps. CheckLines walks the plan's buses once: a line whose targets are all skipped is not
 * contacted, a line another station's lock holds is reported held, a serial line is looked at by
 * CheckSerialPort, and TCP lines are queued for ConnectAndClose. On Unix that starts non-blocking
 * connects in batches and waits on them with poll, woken early by StopPipe when a stop is
 * requested; elsewhere it opens each line in turn through SwitchingLink. Each line's result is
 * then copied to every target on it.
 */
#include "fleet/line_check.h"

#include "fleet/line_lock.h"
#include "fleet/run_plan.h"
#include "link/port_names.h"
#include "link/tcp_connect.h"
#include "station/step_stop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <stop_token>
#include <variant>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include "any_link/switching_link.h"
#include "link/clock.h"

#include <QSerialPortInfo>
#endif

namespace uprovia {
namespace {

using Steady = std::chrono::steady_clock;

// strerror's text is decoded from the local 8-bit encoding.
QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Enough connects at once that a thousand unreachable addresses take a few connect bounds,
// few enough to stay far inside the open-file budget the plan checked.
constexpr std::size_t kConnectsAtOnce = 256;

// On Unix the device node is only examined (stat, a character-device test, then access for reading
// and writing); the port is never opened.
LineCheck CheckSerialPort(const QString& portName) {
#ifdef Q_OS_UNIX
    const QString path = SerialDevicePath(portName);
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // A missing node gets its own message; any other stat error names the system's text.
    if (::stat(name.constData(), &status) != 0) {
        return {false, errno == ENOENT
                           ? QStringLiteral("no such port: \"%1\"").arg(path)
                           : QStringLiteral("\"%1\": %2").arg(path, SystemError(errno))};
    }
    if (!S_ISCHR(status.st_mode)) {
        return {false, QStringLiteral("\"%1\" is not a serial device").arg(path)};
    }
    if (::access(name.constData(), R_OK | W_OK) != 0) {
        return {false, QStringLiteral("\"%1\" cannot be opened for reading and writing: %2 (the "
                                      "user may need to be in the port's group, dialout on "
                                      "Debian)")
                           .arg(path, SystemError(errno))};
    }
    return {true, QStringLiteral("\"%1\" is there and may be opened (not opened)").arg(path)};
#else
    // Elsewhere the only test is whether the system lists a port of that name.
    const QSerialPortInfo info(portName);
    if (info.isNull()) {
        return {false, QStringLiteral("no such port: \"%1\"").arg(portName)};
    }
    return {true, QStringLiteral("\"%1\" is there (not opened)").arg(portName)};
#endif
}

// A TCP line waiting to be connected to, or connecting.
struct TcpLineCheck {
    std::size_t line;        // index into the plan's buses
    const FleetTarget* peer; // a target on the line
    // -1 until a connect is started; the deadline is set only once the connect is under way.
    int fd = -1;
    Steady::time_point deadline{};
};

#ifdef Q_OS_UNIX
// A pipe that a stop request makes readable, so the poll that waits for the connects wakes.
class StopPipe {
public:
    explicit StopPipe(const StepStop& stop) {
        // If pipe2 fails both ends stay -1: the callback writes nothing and poll ignores a
        // negative descriptor, so a stop is then seen only at the next deadline.
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
            fds_[0] = fds_[1] = -1;
        }
        // A stop_callback runs at once if the stop was already requested; the write end is
        // non-blocking, so a full pipe never holds up the thread that asks to stop.
        callback_.emplace(stop.token(), [this] {
            if (fds_[1] >= 0) {
                const char byte = 1;
                (void)::write(fds_[1], &byte, 1);
            }
        });
    }
    ~StopPipe() {
        callback_.reset(); // waits for a callback under way before the pipe goes
        for (const int fd : fds_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    StopPipe(const StopPipe&) = delete;
    StopPipe& operator=(const StopPipe&) = delete;
    int readEnd() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
    std::optional<std::stop_callback<std::function<void()>>> callback_;
};

// Connects to every line in `waiting`, kConnectsAtOnce at a time, and closes each connection
// as soon as it stands.
void ConnectAndClose(std::deque<TcpLineCheck> waiting, std::vector<LineCheck>& byLine,
                     const StepStop& stop) {
    // Made before the loop, so a stop during any poll wakes it.
    const StopPipe stopPipe(stop);
    std::vector<TcpLineCheck> connecting;
    // Closes the socket and records the line's result: ETIMEDOUT gets a fixed text, any other
    // error Qt's text for it, 0 success.
    const auto end = [&byLine](const TcpLineCheck& check, int error) {
        if (check.fd >= 0) {
            ::close(check.fd);
        }
        byLine[check.line] =
            error == 0
                ? LineCheck{true, QStringLiteral("connected and closed")}
                : LineCheck{false, error == ETIMEDOUT ? QStringLiteral("Socket operation timed out")
                                                      : qt_error_string(error)};
    };
    // On a stop, lines still in `waiting` keep the undecided result CheckLines set; those
    // connecting are settled after the loop.
    while (!stop.requested() && (!waiting.empty() || !connecting.empty())) {
        while (!waiting.empty() && connecting.size() < kConnectsAtOnce) {
            TcpLineCheck check = waiting.front();
            waiting.pop_front();
            QString problem;
            // An address or port that does not read ends the line with ReadTcpPeer's reason, no
            // socket opened.
            const std::optional<TcpPeer> peer = ReadTcpPeer(check.peer->settings, &problem);
            if (!peer) {
                byLine[check.line] = {false, problem};
                continue;
            }
            const StartedConnect started = StartTcpConnect(peer->address, peer->port);
            check.fd = started.fd;
            // Anything but EINPROGRESS is final: 0 means it connected at once, any other code a
            // failure.
            if (started.error != EINPROGRESS) {
                end(check, started.error);
                continue;
            }
            // Each deadline counts from that connect's own start, not from the batch's.
            check.deadline = Steady::now() + std::chrono::milliseconds(kTcpConnectTimeoutMs);
            connecting.push_back(check);
        }
        // Every connect of the batch ended at once: back to take more, or out when none are left.
        if (connecting.empty()) {
            continue;
        }
        std::vector<pollfd> polled;
        Steady::time_point first = connecting.front().deadline;
        for (const TcpLineCheck& check : connecting) {
            polled.push_back({check.fd, POLLOUT, 0});
            first = std::min(first, check.deadline);
        }
        polled.push_back({stopPipe.readEnd(), POLLIN, 0});
        // The poll waits until the nearest deadline, rounded up so it does not wake just before it
        // (2.3 ms left waits 3); a deadline already past waits 0.
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(first - Steady::now()).count();
        // After EINTR every revents is still 0, so only deadlines are checked; any other poll
        // error ends every connect under way with that error.
        if (::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait, 0))) <
                0 &&
            errno != EINTR) {
            for (const TcpLineCheck& check : connecting) {
                end(check, errno);
            }
            connecting.clear();
            continue;
        }
        const Steady::time_point now = Steady::now();
        std::vector<TcpLineCheck> still;
        for (std::size_t at = 0; at < connecting.size(); ++at) {
            // Any event (writable, error, hang-up) ends the connect; FinishedConnectError tells
            // whether it stood.
            if (polled[at].revents != 0) {
                end(connecting[at], FinishedConnectError(connecting[at].fd));
            } else if (now >= connecting[at].deadline) {
                end(connecting[at], ETIMEDOUT);
            } else {
                still.push_back(connecting[at]);
            }
        }
        connecting = std::move(still);
    }
    // Stopped: connects still under way are closed and their lines left undecided.
    for (const TcpLineCheck& check : connecting) {
        ::close(check.fd);
        byLine[check.line] = {std::nullopt, QStringLiteral("stopped while connecting")};
    }
}
#else
// Elsewhere one line after the other, through the link a run would use.
void ConnectAndClose(std::deque<TcpLineCheck> waiting, std::vector<LineCheck>& byLine,
                     const StepStop& stop) {
    // Each line gets a link of its own; watching the stop lets an open under way end early, and on
    // a stop the lines not reached keep their undecided result.
    SystemClock clock;
    for (const TcpLineCheck& check : waiting) {
        if (stop.requested()) {
            return;
        }
        SwitchingLink link(clock);
        link.watchStop(stop.token());
        const bool open = link.open(LinkKind::Tcp, check.peer->settings);
        byLine[check.line] = open ? LineCheck{true, QStringLiteral("connected and closed")}
                                  : LineCheck{false, link.openError()};
        link.close();
    }
}
#endif

} // namespace

std::vector<LineCheck> CheckLines(const RunPlan& plan, const StepStop& stop) {
    const std::vector<FleetBus>& buses = plan.buses();
    const std::vector<FleetTarget>& targets = plan.targets();
    // Undecided with no detail: what a line ends with when the checks never reach it.
    std::vector<LineCheck> byLine(buses.size(), LineCheck{std::nullopt, QString()});
    std::deque<TcpLineCheck> tcpLines;
    for (std::size_t line = 0; line < buses.size(); ++line) {
        const FleetBus& bus = buses[line];
        const bool anyRuns = std::any_of(bus.targets.begin(), bus.targets.end(),
                                         [&plan](std::size_t t) { return !plan.skipped(t); });
        if (!anyRuns) {
            byLine[line].detail = QStringLiteral("already upgraded with this file: not contacted");
            continue;
        }
        // A line another station holds is not touched: a serial device server may take one
        // connection only, and the other station's may be the one it has.
        if (auto lock = LineLock::take(plan.lockFolder(), bus.key);
            std::holds_alternative<QString>(lock)) {
            byLine[line] = {false, std::get<QString>(lock)};
            continue;
        }
        const FleetTarget& first = targets[bus.targets.front()];
        if (first.kind == LinkKind::Serial) {
            byLine[line] = CheckSerialPort(first.settings.ComPortName);
        } else {
            // Only the line's first target is used, since every target of a bus shares its BusKey.
            tcpLines.push_back({.line = line, .peer = &first, .fd = -1, .deadline = {}});
        }
    }
    ConnectAndClose(std::move(tcpLines), byLine, stop);

    std::vector<LineCheck> byTarget(targets.size());
    for (std::size_t line = 0; line < buses.size(); ++line) {
        for (const std::size_t target : buses[line].targets) {
            byTarget[target] = byLine[line];
        }
    }
    return byTarget;
}

// An existing path must be a file that can be written; a missing one needs its folder to exist and
// be writable, so "out/report.txt" with no "out" folder names the folder.
std::optional<QString> WhyNotWritable(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.isDir()) {
            return QStringLiteral("\"%1\" is a folder").arg(path);
        }
        if (!info.isWritable()) {
            return QStringLiteral("\"%1\" cannot be written").arg(path);
        }
        return std::nullopt;
    }
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) {
        return QStringLiteral("the folder of \"%1\" does not exist").arg(path);
    }
    if (!folder.isWritable()) {
        return QStringLiteral("the folder of \"%1\" cannot be written").arg(path);
    }
    return std::nullopt;
}

} // namespace uprovia
