#include "pty_transport.h"

#include "link/clock.h"
#include "link/termios_speed.h"

#include "devsim_server.h"
#include "request_splitter.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace uprovia::devsim {
namespace {

// -1 marks a speed the device cannot tell.
int BaudOrUnknown(speed_t speed) {
    const int baud = BaudFromTermiosSpeed(speed);
    return baud > 0 ? baud : -1;
}

} // namespace

PtyTransport::~PtyTransport() {
    stop();
}

bool PtyTransport::start(const QString& linkPath) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        closeLine();
        return false;
    }
    slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
    keeper_ = ::open(slavePath_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (keeper_ < 0 || ::tcgetattr(keeper_, &tio) != 0) {
        closeLine();
        return false;
    }
    // Raw, so the line discipline neither echoes nor rewrites CR and LF.
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    ::tcsetattr(keeper_, TCSANOW, &tio);
    if (!linkPath.isEmpty()) {
        QFile::remove(linkPath);
        if (!QFile::link(slavePath_, linkPath)) {
            closeLine();
            return false;
        }
        linkPath_ = linkPath;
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

int PtyTransport::lineBaud() const {
    // The kernel keeps parity to itself on a pseudo-terminal, but shows the speed.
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
            // The station has taken the last reply and sends again: the line is dead now.
            // Closing every descriptor of the master side is a hang-up for the station.
            hungUp_ = true;
            ::close(keeper_);
            keeper_ = -1;
            ::close(master_);
            master_ = -1;
            return;
        }
        for (const Request& request : splitter.feed(QByteArrayView(chunk, n))) {
            const DeviceAnswer answer = server_.handle(request, lineBaud());
            if (!answer.reply.isEmpty() &&
                !SendReply(master_, answer.reply, request.wireBytes, server_.faults(), wake_)) {
                return;
            }
            hangUpPending = hangUpPending || answer.hangUp;
        }
    }
}

} // namespace uprovia::devsim
