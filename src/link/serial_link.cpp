#include "link/serial_link.h"

#include "link/clock.h"
#include "link/port_names.h"
#include "link/termios_speed.h"

#include <optional>

#include <algorithm>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
// Only the Unix wait reads the events; elsewhere Qt's own blocking call waits.
constexpr short POLLIN = 1;
#endif

namespace uprovia {
namespace {

#ifdef Q_OS_UNIX

// The line settings a port has before we open it. QSerialPort applies its own values on
// open, so a settings text that cannot be parsed would otherwise change the line; reading
// them first keeps the port's earlier settings in force, as the station always has.
//
// The descriptor that reads them stays open until the real open has been made: closing it
// first would be the port's last close, which drops DTR and RTS (HUPCL) just before the real
// open raises them again, a pulse that resets some devices and adapters.
class EarlierLine {
public:
    explicit EarlierLine(const QString& path)
        : fd_(::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK)) {}
    ~EarlierLine() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    EarlierLine(const EarlierLine&) = delete;
    EarlierLine& operator=(const EarlierLine&) = delete;

    std::optional<LineSettings> read() const;

private:
    int fd_;
};

std::optional<LineSettings> EarlierLine::read() const {
    termios tio{};
    if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0) {
        return std::nullopt;
    }
    LineSettings line;
    line.baudRate = BaudFromTermiosSpeed(cfgetospeed(&tio));
    if ((tio.c_cflag & PARENB) == 0) {
        line.parity = Parity::None;
    } else if ((tio.c_cflag & CMSPAR) != 0) {
        line.parity = (tio.c_cflag & PARODD) != 0 ? Parity::Mark : Parity::Space;
    } else {
        line.parity = (tio.c_cflag & PARODD) != 0 ? Parity::Odd : Parity::Even;
    }
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        line.dataBits = 5;
        break;
    case CS6:
        line.dataBits = 6;
        break;
    case CS7:
        line.dataBits = 7;
        break;
    default:
        line.dataBits = 8;
        break;
    }
    line.stopBits = (tio.c_cflag & CSTOPB) != 0 ? StopBits::Two : StopBits::One;
    if (line.baudRate == 0) {
        return std::nullopt;
    }
    return line;
}
#else
class EarlierLine {
public:
    explicit EarlierLine(const QString&) {}
    std::optional<LineSettings> read() const { return std::nullopt; }
};
#endif

Parity FromQt(QSerialPort::Parity parity) {
    switch (parity) {
    case QSerialPort::EvenParity:
        return Parity::Even;
    case QSerialPort::OddParity:
        return Parity::Odd;
    case QSerialPort::MarkParity:
        return Parity::Mark;
    case QSerialPort::SpaceParity:
        return Parity::Space;
    default:
        return Parity::None;
    }
}

StopBits FromQt(QSerialPort::StopBits stopBits) {
    switch (stopBits) {
    case QSerialPort::OneAndHalfStop:
        return StopBits::OneAndHalf;
    case QSerialPort::TwoStop:
        return StopBits::Two;
    default:
        return StopBits::One;
    }
}

QSerialPort::Parity ToQt(Parity parity) {
    switch (parity) {
    case Parity::None:
        return QSerialPort::NoParity;
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Mark:
        return QSerialPort::MarkParity;
    case Parity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits ToQt(StopBits stopBits) {
    switch (stopBits) {
    case StopBits::One:
        return QSerialPort::OneStop;
    case StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case StopBits::Two:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

} // namespace

SerialLink::SerialLink(Clock& clock) : clock_(clock) {}

SerialLink::~SerialLink() {
    close();
}

bool SerialLink::open(LinkKind, const LinkSettings& settings) {
    close();
    const QString path = SerialDevicePath(settings.ComPortName);
    const auto requested = ParseLineSettings(settings.ComBaudRate.toLatin1());
    std::optional<EarlierLine> held; // held open until the real open has been made
    std::optional<LineSettings> earlier;
    if (!requested) {
        earlier = held.emplace(path).read();
    }

    port_.setPortName(path);
    if (!port_.open(QIODevice::ReadWrite)) {
        const QString why = port_.errorString();
        close();
        openError_ = why;
        return false;
    }
    openError_.clear();
    // Results are ignored: a line the port refuses leaves it as it was, and the open stands.
    if (requested) {
        applyLine(*requested);
    } else if (earlier) {
        applyLine(*earlier);
    }
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.clear(QSerialPort::Output);
    port_.clear(QSerialPort::Input);
    return true;
}

void SerialLink::applyLine(const LineSettings& line) {
    port_.setBaudRate(line.baudRate);
    port_.setDataBits(static_cast<QSerialPort::DataBits>(line.dataBits));
    port_.setParity(ToQt(line.parity));
    port_.setStopBits(ToQt(line.stopBits));
}

std::optional<LineSettings> SerialLink::lineInForce() const {
    if (!port_.isOpen()) {
        return std::nullopt;
    }
    return LineSettings{port_.baudRate(), FromQt(port_.parity()), port_.dataBits(),
                        FromQt(port_.stopBits())};
}

// Only what came in is thrown away when the port closes or changes its line: a request still
// on its way out would reach the device cut short or at the next line's speed.
void SerialLink::close() {
    if (port_.isOpen()) {
        drainOutput();
        port_.clear(QSerialPort::Input);
        port_.close(); // puts the port's own settings back
    }
    port_.clearError();
}

// What Qt holds and what the driver holds are both read, so the bytes dropped are counted;
// clearing the driver's buffer alone would drop them unseen.
std::size_t SerialLink::discardPending() {
    if (!port_.isOpen()) {
        return 0;
    }
    std::size_t dropped = static_cast<std::size_t>(port_.readAll().size());
#if defined(Q_OS_UNIX)
    int queued = 0;
    if (::ioctl(static_cast<int>(port_.handle()), FIONREAD, &queued) == 0 && queued > 0) {
        dropped += static_cast<std::size_t>(queued);
    }
#endif
    port_.clear(QSerialPort::Input);
    dropped += static_cast<std::size_t>(port_.readAll().size());
    return dropped;
}

// The driver's own wait (tcdrain) cannot be woken, so the bytes still queued are first waited
// out at the line's speed where a stop ends the wait; tcdrain then waits only for the last few
// in the UART.
bool SerialLink::drainOutput() {
#if defined(Q_OS_UNIX)
    const int fd = static_cast<int>(port_.handle());
    for (int queued = 0; ::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0;) {
        const auto line = lineInForce();
        const std::int64_t ms = line ? WireTimeMs(*line, queued) : 1;
        if (wake_.wait(-1, 0, std::max<std::int64_t>(ms, 1)) == StopWake::Woke::Stopped) {
            ::tcflush(fd, TCOFLUSH);
            return false;
        }
    }
    while (::tcdrain(fd) != 0 && errno == EINTR) {
    }
#elif defined(Q_OS_WIN)
    ::FlushFileBuffers(reinterpret_cast<HANDLE>(port_.handle()));
#endif
    return true;
}

bool SerialLink::write(const QByteArray& frame) {
    if (!port_.isOpen()) {
        return false;
    }
    if (port_.write(frame) != frame.size()) {
        return false;
    }
    // One synchronous write: hand everything to the driver, then wait until it has gone, so
    // the reply allowance does not run while the frame is still on its way out.
    while (port_.bytesToWrite() > 0) {
        if (!port_.waitForBytesWritten(1000)) {
            return false;
        }
    }
    return drainOutput();
}

void SerialLink::waitOut(std::int64_t deadlineMs) {
    if (wake_.wait(-1, 0, deadlineMs + 1 - clock_.nowMs()) == StopWake::Woke::Ready) {
        clock_.sleepUntil(deadlineMs + 1);
    }
}

QByteArray SerialLink::readUntil(std::int64_t deadlineMs) {
    for (;;) {
        if (port_.isOpen() && port_.bytesAvailable() > 0) {
            return port_.readAll();
        }
        const std::int64_t left = deadlineMs - clock_.nowMs();
        if (left < 0 || wake_.stopped()) {
            return {};
        }
        if (!port_.isOpen()) {
            waitOut(deadlineMs);
            return {};
        }
        // One millisecond past the deadline, so a wait that times out ends the exchange. The
        // port's descriptor is waited on first, where a stop can end the wait; Qt then reads.
        switch (wake_.wait(static_cast<int>(port_.handle()), POLLIN, left + 1)) {
        case StopWake::Woke::Stopped:
            return {};
        case StopWake::Woke::TimedOut:
            continue;
        case StopWake::Woke::Ready:
            break;
        }
        if (!port_.waitForReadyRead(static_cast<int>(left) + 1)) {
            // A hung-up or failed port answers at once: keep the caller's time-out.
            if (port_.error() != QSerialPort::TimeoutError &&
                port_.error() != QSerialPort::NoError) {
                port_.clearError();
                waitOut(deadlineMs);
                return {};
            }
        }
        port_.clearError();
    }
}

} // namespace uprovia
