#include "pty_transport.h"

#include "link/clock.h"
#include "link/termios_speed.h"

#include "devsim_server.h"
#include "request_splitter.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace uprovia::devsim {
namespace {

// -1 marks a speed the device cannot tell.
int BaudOrUnknown(speed_t speed) {
    const int baud = BaudFromTermiosSpeed(speed);
    return baud > 0 ? baud : -1;
}

// Points a symlink at linkPath to target; an existing file there is replaced in one step, so
// a station opening the path finds either the old or the new pseudo-terminal, never nothing.
bool PointLink(const QString& target, const QString& linkPath) {
    const QByteArray link = QFile::encodeName(linkPath);
    const QByteArray temp = link + ".devsim-new";
    ::unlink(temp.constData());
    if (::symlink(QFile::encodeName(target).constData(), temp.constData()) != 0) {
        return false;
    }
    if (::rename(temp.constData(), link.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

} // namespace

PtyTransport::~PtyTransport() {
    stop();
}

bool PtyTransport::start(const QString& linkPath) {
    linkPath_ = linkPath;
    if (!openLine()) {
        closeLine();
        return false;
    }
    thread_ = std::thread([this] {
        UsePreciseTimers(); // replies leave when their last byte would have crossed the wire
        run();
    });
    return true;
}

void PtyTransport::stop() {
    if (thread_.joinable()) {
        wake_.wake();
        thread_.join();
    }
    closeLine();
}

QString PtyTransport::slavePath() const {
    std::lock_guard lock(mutex_);
    return slavePath_;
}

int PtyTransport::reopenCount() const {
    std::lock_guard lock(mutex_);
    return reopens_;
}

bool PtyTransport::waitForReopen(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return reopened_.wait_for(lock, timeout, [&] { return reopens_ >= count; });
}

bool PtyTransport::openLine() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return false;
    }
    const QString slave = QString::fromLocal8Bit(::ptsname(master_));
    keeper_ = ::open(slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (keeper_ < 0 || ::tcgetattr(keeper_, &tio) != 0) {
        return false;
    }
    // Raw, so the line discipline neither echoes nor rewrites CR and LF.
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    ::tcsetattr(keeper_, TCSANOW, &tio);
    if (!linkPath_.isEmpty() && !PointLink(slave, linkPath_)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    slavePath_ = slave;
    return true;
}

void PtyTransport::closeLine() {
    if (keeper_ >= 0) {
        ::close(keeper_);
        keeper_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    if (!linkPath_.isEmpty()) {
        QFile::remove(linkPath_);
        linkPath_.clear();
    }
}

bool PtyTransport::reopenLine() {
    // Closing every descriptor of the master side is a hang-up for the station's open port.
    ::close(keeper_);
    keeper_ = -1;
    ::close(master_);
    master_ = -1;
    // The cable comes back at once: a new pseudo-terminal, the link path pointing at it.
    if (!openLine()) {
        return false;
    }
    QString slave;
    {
        std::lock_guard lock(mutex_);
        ++reopens_;
        slave = slavePath_;
    }
    reopened_.notify_all();
    if (reopenHandler_) {
        reopenHandler_(slave);
    }
    return true;
}

int PtyTransport::lineBaud() const {
    // tcgetattr on the master shows the slave's settings (the kernel forwards it): the speed,
    // and the stop bits, but not the parity, which the kernel clears on a pseudo-terminal.
    termios tio{};
    return ::tcgetattr(master_, &tio) == 0 ? BaudOrUnknown(::cfgetospeed(&tio)) : -1;
}

void PtyTransport::run() {
    RequestSplitter splitter;
    bool hangUpPending = false;
    for (;;) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_.readFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        char chunk[4096];
        const auto n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            return;
        }
        if (hangUpPending) {
            // The station has taken the last reply and sends again: the line is dead now, and
            // what it sent is lost. Then the line comes back, the device as it was.
            hangUpPending = false;
            splitter.reset();
            if (!reopenLine()) {
                return;
            }
            continue;
        }
        for (const Request& request : splitter.feed(QByteArrayView(chunk, n))) {
            const SteadyTime taken = std::chrono::steady_clock::now();
            // The speed at this moment: the station may change it between any two requests.
            const int baud = lineBaud();
            const DeviceAnswer answer = server_.handle(request, baud);
            const int wireBaud = server_.faults().wireRate.pacingBaud(baud);
            if (!answer.reply.isEmpty() &&
                !SendReply(master_, answer.reply, request.wireBytes, wireBaud, server_.faults(),
                           answer.lateMs, wake_, taken)) {
                return;
            }
            hangUpPending = hangUpPending || answer.hangUp;
        }
    }
}

} // namespace uprovia::devsim
