/*
 * Tests get a pseudo-terminal from this class: the constructor opens the master and puts a held
 * slave descriptor in raw mode. Tests write and read bytes on the master and ask for the line
 * settings the station set on the slave.
 */
#include "pseudo_terminal.h"

#include "link/termios_speed.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace uprovia::testing {

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return;
    }
    slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
    keeper_ = ::open(slavePath_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    // Raw mode on the held slave lets bytes pass unchanged, with no echo or line editing, until
    // the station opens the slave and sets its own line.
    termios tio{};
    if (keeper_ >= 0 && ::tcgetattr(keeper_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(keeper_, TCSANOW, &tio);
    }
}

PseudoTerminal::~PseudoTerminal() {
    if (keeper_ >= 0) {
        ::close(keeper_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

bool PseudoTerminal::lineState(termios& out) const {
    return ::tcgetattr(master_, &out) == 0;
}

int PseudoTerminal::outputBaud() const {
    termios tio{};
    if (!lineState(tio)) {
        return -1;
    }
    // When tcgetattr fails the result is -1; otherwise the termios speed constant is turned into a
    // baud number.
    return BaudFromTermiosSpeed(::cfgetospeed(&tio));
}

void PseudoTerminal::write(const QByteArray& bytes) const {
    qsizetype done = 0;
    // A write may take fewer bytes than asked, so this loops; on an error or a zero return it
    // stops quietly, and the rest is never sent.
    while (done < bytes.size()) {
        const auto n =
            ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0) {
            return;
        }
        done += n;
    }
}

QByteArray PseudoTerminal::read(int timeoutMs) const {
    QByteArray bytes;
    pollfd pfd{master_, POLLIN, 0};
    // Only the first wait uses the caller's timeout. Example: with 500, a reply that arrives after
    // 100 ms in two chunks 5 ms apart returns about 125 ms after the call, once 20 ms pass with
    // nothing more.
    while (::poll(&pfd, 1, timeoutMs) > 0 && (pfd.revents & POLLIN) != 0) {
        char chunk[512];
        const auto n = ::read(master_, chunk, sizeof chunk);
        // A read error or end of file ends the gathering, and the bytes already read are kept.
        if (n <= 0) {
            break;
        }
        bytes.append(chunk, n);
        timeoutMs = 20; // gather the rest of a burst
    }
    return bytes;
}

} // namespace uprovia::testing
