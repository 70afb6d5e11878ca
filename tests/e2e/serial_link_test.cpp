// The serial link on a real pseudo-terminal.
#include "link/clock.h"
#include "link/exchanger.h"
#include "link/serial_link.h"

#include "pseudo_terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace uprovia {
namespace {

using testing::PseudoTerminal;

struct SerialLinkFixture : ::testing::Test {
    PseudoTerminal pty;
    SystemClock clock;
    SerialLink link{clock};

    LinkSettings Settings(const char* line = "19200,e,8,1") const {
        LinkSettings settings;
        settings.ComPortName = pty.slavePath();
        settings.ComBaudRate = QString::fromLatin1(line);
        return settings;
    }
    void SetUp() override { ASSERT_TRUE(pty.valid()); }
};

TEST_F(SerialLinkFixture, OpensAtTheRequestedLineSettings) {
    ASSERT_TRUE(link.open(LinkKind::Serial, Settings("115200,e,8,1")));
    // A pty shows the speed; the kernel keeps parity and character size to itself.
    EXPECT_EQ(pty.outputBaud(), 115200);
}

TEST_F(SerialLinkFixture, OpeningTwiceClosesTheFirstPort) {
    ASSERT_TRUE(link.open(LinkKind::Serial, Settings("9600,n,8,1")));
    ASSERT_TRUE(link.open(LinkKind::Serial, Settings("38400,n,8,1")));
    EXPECT_TRUE(link.isOpen());
    EXPECT_EQ(pty.outputBaud(), 38400);
}

TEST_F(SerialLinkFixture, MissingPortGivesFalseSaysWhyAndLeavesNothingOpen) {
    LinkSettings settings = Settings();
    settings.ComPortName = QStringLiteral("/dev/uprovia-no-such-port");
    EXPECT_FALSE(link.open(LinkKind::Serial, settings));
    EXPECT_EQ(link.openError(), QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_FALSE(link.isOpen());
    link.close(); // harmless with nothing open
    EXPECT_FALSE(link.isOpen());
}

TEST_F(SerialLinkFixture, BadLineTextStillOpensAndKeepsTheEarlierLine) {
    ASSERT_TRUE(link.open(LinkKind::Serial, Settings("4800,n,7,2")));
    link.close();
    // The port was put back to its own settings on close; set a known line by hand.
    termios tio{};
    ASSERT_TRUE(pty.lineState(tio));
    cfsetispeed(&tio, B57600);
    cfsetospeed(&tio, B57600);
    ASSERT_EQ(tcsetattr(pty.masterFd(), TCSANOW, &tio), 0);

    ASSERT_TRUE(link.open(LinkKind::Serial, Settings("fast,e,8,1")));
    EXPECT_EQ(pty.outputBaud(), 57600);
}

// How often the port went from no open descriptor to one (each time its modem lines rise)
// since this object was made, from the opens and closes inotify reports on its device file.
// The pseudo-terminal's own keeper was opened before, so only the station's count.
class PortSessions {
public:
    explicit PortSessions(const QString& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, path.toLocal8Bit().constData(),
                                                    IN_OPEN | IN_CLOSE) >= 0;
    }
    ~PortSessions() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PortSessions(const PortSessions&) = delete;
    PortSessions& operator=(const PortSessions&) = delete;

    bool watching() const { return watching_; }

    // The events are queued by the open and close calls themselves: all are there to read.
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                return sessions_;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) != 0 && open_++ == 0) {
                    ++sessions_;
                }
                if ((event->mask & IN_CLOSE) != 0 && open_ > 0) {
                    --open_;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
    bool watching_ = false;
    int open_ = 0;
    int sessions_ = 0;
};

struct LineTextCase {
    const char* name;
    const char* line;
};

void PrintTo(const LineTextCase& c, std::ostream* out) {
    *out << c.name;
}

class SerialLinkOpen : public SerialLinkFixture,
                       public ::testing::WithParamInterface<LineTextCase> {};

// Whatever the line text, the port is opened once: never opened and closed just before (to
// read its earlier line), which would drop DTR and RTS and raise them again.
TEST_P(SerialLinkOpen, OpensThePortOnceWithoutAClosedGapBefore) {
    PortSessions sessions(pty.slavePath());
    ASSERT_TRUE(sessions.watching());
    ASSERT_TRUE(link.open(LinkKind::Serial, Settings(GetParam().line)));
    EXPECT_EQ(sessions.count(), 1);
    link.close();
    EXPECT_EQ(sessions.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Serial, SerialLinkOpen,
                         ::testing::Values(LineTextCase{"LineTextThatParses", "19200,e,8,1"},
                                           LineTextCase{"LineTextThatDoesNotParse", "fast,e,8,1"},
                                           LineTextCase{"EmptyLineText", ""}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SerialLinkFixture, CloseRestoresThePortsOwnSettings) {
    termios before{};
    ASSERT_TRUE(pty.lineState(before));
    ASSERT_TRUE(link.open(LinkKind::Serial, Settings("115200,o,7,2")));
    ASSERT_NE(pty.outputBaud(), static_cast<int>(cfgetospeed(&before)));
    link.close();
    termios after{};
    ASSERT_TRUE(pty.lineState(after));
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST_F(SerialLinkFixture, ExchangeRoundTripsOverThePty) {
    ASSERT_TRUE(link.open(LinkKind::Serial, Settings("115200,e,8,1")));
    Exchanger exchanger(link, clock);
    std::thread device([this] {
        const QByteArray request = pty.read(1000);
        if (request == QByteArray::fromHex("01 41 3430 0D")) {
            pty.write("noise" + QByteArray::fromHex("02616263 3632 0D"));
        }
    });
    const bool ok = exchanger.ExchangeSohXor("A");
    device.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(exchanger.reply().ReplyText, QByteArray::fromHex("02616263 3632 0D"));
}

// A frame the device has not taken yet is still on its way: closing the port or reopening it at
// another line must not throw it away. A pty's output flush drops exactly such bytes.
TEST_F(SerialLinkFixture, CloseAndLineSwitchKeepBytesNotYetTaken) {
    const QByteArray frame = QByteArray::fromHex("01 5A78 3233 0D");
    ASSERT_TRUE(link.open(LinkKind::Serial, Settings("19200,e,8,1")));
    ASSERT_TRUE(link.write(frame));
    ASSERT_TRUE(link.open(LinkKind::Serial, Settings("115200,e,8,1")));
    ASSERT_TRUE(link.write(frame));
    link.close();
    EXPECT_EQ(pty.read(500), frame + frame);
}

TEST_F(SerialLinkFixture, SilentDeviceFailsAfterThreeHundredMilliseconds) {
    ASSERT_TRUE(link.open(LinkKind::Serial, Settings()));
    Exchanger exchanger(link, clock);
    const auto start = clock.nowMs();
    EXPECT_FALSE(exchanger.ExchangeSohXor("A"));
    const auto elapsed = clock.nowMs() - start;
    EXPECT_GE(elapsed, 300);
    EXPECT_LT(elapsed, 1000); // generous: catches a wait that ignores its deadline
}

} // namespace
} // namespace uprovia
