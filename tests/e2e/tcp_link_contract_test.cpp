// The station's one TCP link against peers on loopback, through SwitchingLink as the steps get
// it: every case of its contract once on a thread of its own (the command line's single target,
// the window's step worker) and once on a fiber (a TCP line of a run over many devices).
#include "any_link/switching_link.h"
#include "carried_link.h"
#include "fibers/fiber_clock.h"
#include "fibers/fiber_loop.h"
#include "fibers/fiber_tcp_link.h"
#include "hanging_listener.h"
#include "link/exchanger.h"
#include "link/line_settings.h"
#include "link/tcp_connect.h"
#include "refused_call.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/syscall.h>

namespace uprovia {
namespace {

using namespace std::chrono_literals;
using testing::Carrier;
using testing::HangingListener;
using testing::RunCarried;

LinkSettings Settings(const QString& ip, const QString& port) {
    LinkSettings settings;
    settings.NetIP = ip;
    settings.NetPort = port;
    return settings;
}

LinkSettings Loopback(quint16 port) {
    return Settings(QStringLiteral("127.0.0.1"), QString::number(port));
}

// A port on loopback that nothing listens on.
quint16 ClosedPort() {
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    return server.serverPort();
}

// A peer on its own thread that takes one connection, first sends `early` once told to (a reply
// that came too late for an earlier exchange), then answers one request with `reply` and closes
// at once, so its close travels right behind its last bytes.
class OneConnectionPeer {
public:
    explicit OneConnectionPeer(QByteArray early = {}, QByteArray reply = {})
        : early_(std::move(early)), reply_(std::move(reply)) {}
    ~OneConnectionPeer() { finish(); }
    // Until the peer has closed its connection.
    void finish() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    quint16 port() { return port_.get_future().get(); }
    // Sends the early bytes and returns once they are written (on loopback: once they are in
    // the link's socket).
    void sendEarly() {
        sendEarly_.set_value();
        earlySent_.get_future().wait();
    }
    QByteArray request; // what the peer read, once finished

private:
    QByteArray early_;
    QByteArray reply_;
    std::promise<quint16> port_;
    std::promise<void> sendEarly_;
    std::promise<void> earlySent_;
    std::thread thread_{[this] {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port_.set_value(server.serverPort());
        if (!server.waitForNewConnection(5000)) {
            return;
        }
        QTcpSocket* socket = server.nextPendingConnection();
        if (!early_.isEmpty()) {
            sendEarly_.get_future().wait();
            socket->write(early_);
            socket->waitForBytesWritten(1000);
            earlySent_.set_value();
        }
        if (socket->waitForReadyRead(5000)) {
            request = socket->readAll();
            socket->write(reply_);
            socket->waitForBytesWritten(1000);
        }
        socket->close();
    }};
};

// A peer that accepts two connections, reports whether the first was released before the
// second arrived, and answers one request on the second.
struct TwoConnectionPeer {
    std::promise<quint16> port;
    bool firstReleased = false;
    QByteArray request;
    std::thread thread{[this] {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        const auto accept = [&server]() -> QTcpSocket* {
            if (!server.hasPendingConnections() && !server.waitForNewConnection(3000)) {
                return nullptr;
            }
            return server.nextPendingConnection();
        };
        QTcpSocket* first = accept();
        QTcpSocket* second = accept();
        if (first == nullptr || second == nullptr) {
            return;
        }
        firstReleased =
            first->state() == QAbstractSocket::UnconnectedState || first->waitForDisconnected(1000);
        if (second->waitForReadyRead(3000)) {
            request = second->readAll();
            second->write(QByteArray::fromHex("02616263 3632 0D"));
            second->waitForBytesWritten(1000);
        }
        second->waitForDisconnected(3000);
    }};
};

// Reads until `count` bytes came or a read came back empty.
QByteArray ReadBytes(Link& link, Clock& clock, qsizetype count) {
    QByteArray bytes;
    while (bytes.size() < count) {
        const QByteArray more = link.readUntil(clock.nowMs() + 5000);
        if (more.isEmpty()) {
            break;
        }
        bytes += more;
    }
    return bytes;
}

class TcpLinkContract : public ::testing::TestWithParam<Carrier> {};

TEST_P(TcpLinkContract, ConnectsClosesAndForgetsAnEarlierRefusal) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = ClosedPort();
    RunCarried(GetParam(), [&](Link& link, Clock&) {
        EXPECT_FALSE(link.open(LinkKind::Tcp, Loopback(closed)));
        EXPECT_EQ(link.openError(), QStringLiteral("Connection refused"));
        ASSERT_TRUE(link.open(LinkKind::Tcp, Loopback(server.serverPort())));
        EXPECT_TRUE(link.isOpen());
        EXPECT_EQ(link.kind(), LinkKind::Tcp);
        EXPECT_TRUE(link.openError().isEmpty());
        link.close();
        EXPECT_FALSE(link.isOpen());
    });
}

TEST_P(TcpLinkContract, RefusedOpensSayWhy) {
    struct Case {
        QString ip;
        QString port;
        QString error;
    };
    const QString closed = QString::number(ClosedPort());
    const std::vector<Case> cases = {
        {QStringLiteral("127.0.0.1"), closed, QStringLiteral("Connection refused")},
        // A port text without digits is port 0, which no peer listens on.
        {QStringLiteral("127.0.0.1"), QStringLiteral("abc"), QStringLiteral("Connection refused")},
        {QStringLiteral("device.local"), closed, QStringLiteral("not an IPv4 address")},
        {QStringLiteral("256.0.0.1"), closed, QStringLiteral("not an IPv4 address")},
        {QStringLiteral("1.2.3.4.5"), closed, QStringLiteral("not an IPv4 address")},
    };
    RunCarried(GetParam(), [&](Link& link, Clock&) {
        for (const Case& refused : cases) {
            const std::string name = (refused.ip + QLatin1Char(':') + refused.port).toStdString();
            EXPECT_FALSE(link.open(LinkKind::Tcp, Settings(refused.ip, refused.port))) << name;
            EXPECT_FALSE(link.isOpen()) << name;
            EXPECT_EQ(link.openError(), refused.error) << name;
        }
    });
}

TEST_P(TcpLinkContract, ExchangeRoundTripsAndAnOpenReleasesAnEarlierConnection) {
    TwoConnectionPeer peer;
    const LinkSettings settings = Loopback(peer.port.get_future().get());
    RunCarried(GetParam(), [&](Link& link, Clock& clock) {
        ASSERT_TRUE(link.open(LinkKind::Tcp, settings));
        ASSERT_TRUE(link.open(LinkKind::Tcp, settings));
        Exchanger exchanger(link, clock);
        // The reply "abc" with its check digits, as a kind-31 loader would send it.
        EXPECT_TRUE(exchanger.ExchangeSohXor("A"));
        link.close();
    });
    peer.thread.join();
    EXPECT_TRUE(peer.firstReleased);
    EXPECT_EQ(peer.request, QByteArray::fromHex("01 41 3430 0D"));
}

// The late reply comes after its exchange gave up, while the step pauses before its next
// attempt (on a thread of its own the pause is the clock's, outside the link's loop): the
// discard before the next request finds it.
TEST_P(TcpLinkContract, DiscardPendingDropsAndCountsWhatCameBeforeTheRequest) {
    OneConnectionPeer peer("late reply", "fresh");
    const quint16 port = peer.port();
    RunCarried(GetParam(), [&](Link& link, Clock& clock) {
        ASSERT_TRUE(link.open(LinkKind::Tcp, Loopback(port)));
        EXPECT_TRUE(link.readUntil(clock.nowMs() + 20).isEmpty());
        // Blocking the only fiber of its loop holds nothing else up.
        peer.sendEarly();
        clock.sleepMs(20);
        EXPECT_EQ(link.discardPending(), std::size_t{10});
        EXPECT_EQ(link.discardPending(), std::size_t{0});
        ASSERT_TRUE(link.write("request"));
        EXPECT_EQ(ReadBytes(link, clock, 5), "fresh");
    });
    peer.finish();
    EXPECT_EQ(peer.request, "request");
}

// The peer answers and closes at once: the read takes the reply, the next one finds the close,
// leaves the link closed and waits out its deadline, as a failed link always does.
TEST_P(TcpLinkContract, APeersCloseIsHeardWithItsLastBytes) {
    OneConnectionPeer peer({}, "reply");
    const quint16 port = peer.port();
    RunCarried(GetParam(), [&](Link& link, Clock& clock) {
        ASSERT_TRUE(link.open(LinkKind::Tcp, Loopback(port)));
        ASSERT_TRUE(link.write("request"));
        EXPECT_EQ(ReadBytes(link, clock, 5), "reply");
        peer.finish(); // a busy machine may run the peer's thread late
        const std::int64_t deadline = clock.nowMs() + 300;
        EXPECT_TRUE(link.readUntil(deadline).isEmpty());
        EXPECT_GE(clock.nowMs(), deadline);
        EXPECT_FALSE(link.isOpen());
        EXPECT_EQ(link.discardPending(), std::size_t{0});
        EXPECT_FALSE(link.write("again"));
    });
}

TEST_P(TcpLinkContract, ALinkNeverOpenedOrRefusedWaitsOutItsDeadline) {
    const quint16 closed = ClosedPort();
    RunCarried(GetParam(), [&](Link& link, Clock& clock) {
        for (const bool refused : {false, true}) {
            if (refused) {
                ASSERT_FALSE(link.open(LinkKind::Tcp, Loopback(closed)));
            }
            const std::int64_t deadline = clock.nowMs() + 100;
            EXPECT_TRUE(link.readUntil(deadline).isEmpty()) << refused;
            EXPECT_GE(clock.nowMs(), deadline) << refused;
            EXPECT_FALSE(link.write("request")) << refused;
        }
    });
}

// Behind a serial device server the settings name the far line, whose wire time each reply
// allowance adds; plain TCP has none, and neither has a closed link.
TEST_P(TcpLinkContract, TheNamedFarLineIsInForceWhileConnected) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    RunCarried(GetParam(), [&](Link& link, Clock&) {
        LinkSettings settings = Loopback(server.serverPort());
        ASSERT_TRUE(link.open(LinkKind::Tcp, settings));
        EXPECT_FALSE(link.lineInForce());
        settings.NetLine = QStringLiteral("9600,e,8,1");
        ASSERT_TRUE(link.open(LinkKind::Tcp, settings));
        const std::optional<LineSettings> line = link.lineInForce();
        ASSERT_TRUE(line);
        EXPECT_EQ(line, ParseLineSettings("9600,e,8,1"));
        link.close();
        EXPECT_FALSE(link.lineInForce());
    });
}

// Requests the stop `after` from another thread.
std::thread StopLater(std::stop_source& stop, std::chrono::milliseconds after) {
    return std::thread([&stop, after] {
        std::this_thread::sleep_for(after);
        stop.request_stop();
    });
}

TEST_P(TcpLinkContract, AStopEndsTheWaitForAReply) {
    QTcpServer silent; // the system takes the connection and the request; nobody answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const quint16 port = silent.serverPort();
    std::stop_source stop;
    std::thread stopper;
    RunCarried(GetParam(), [&](Link& link, Clock& clock) {
        ASSERT_TRUE(link.open(LinkKind::Tcp, Loopback(port)));
        link.watchStop(stop.get_token());
        ASSERT_TRUE(link.write("request"));
        stopper = StopLater(stop, 20ms);
        // Ended by the stop, not by the deadline a minute away.
        const std::int64_t deadline = clock.nowMs() + 60000;
        EXPECT_TRUE(link.readUntil(deadline).isEmpty());
        EXPECT_LT(clock.nowMs(), deadline);
        EXPECT_TRUE(stop.stop_requested());
        link.close();
    });
    stopper.join();
}

TEST_P(TcpLinkContract, AStopEndsAConnectThePeerLeavesHanging) {
    HangingListener listener;
    ASSERT_NE(listener.port(), 0);
    std::stop_source stop;
    std::thread stopper;
    RunCarried(GetParam(), [&](Link& link, Clock& clock) {
        link.watchStop(stop.get_token());
        stopper = StopLater(stop, 50ms);
        const std::int64_t start = clock.nowMs();
        EXPECT_FALSE(link.open(LinkKind::Tcp, Loopback(listener.port())));
        EXPECT_LT(clock.nowMs() - start, kTcpConnectTimeoutMs);
        EXPECT_EQ(link.openError(), QStringLiteral("stopped while connecting"));
        EXPECT_FALSE(link.isOpen());
    });
    stopper.join();
}

TEST_P(TcpLinkContract, AConnectNobodyAnswersEndsAtItsBound) {
    HangingListener listener;
    ASSERT_NE(listener.port(), 0);
    RunCarried(GetParam(), [&](Link& link, Clock& clock) {
        const std::int64_t start = clock.nowMs();
        EXPECT_FALSE(link.open(LinkKind::Tcp, Loopback(listener.port())));
        EXPECT_GE(clock.nowMs() - start, kTcpConnectTimeoutMs);
        EXPECT_EQ(link.openError(), QStringLiteral("Socket operation timed out"));
    });
}

INSTANTIATE_TEST_SUITE_P(Carriers, TcpLinkContract,
                         ::testing::Values(Carrier::Thread, Carrier::Fiber),
                         [](const auto& testCase) { return testing::CarrierName(testCase.param); });

// The steps' link on a fiber is the fiber loop's: while its TCP side waits for a reply, the
// loop runs its other lines. A link that blocked the thread instead would hold them until the
// reply's deadline.
TEST(TcpLinkOfEveryFrontEnd, WaitsOnAFiberWithoutHoldingTheLoopsOtherLines) {
    QTcpServer silent; // the system takes the connection and the request; nobody answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const quint16 port = silent.serverPort();
    FiberLoop loop;
    ASSERT_TRUE(loop.usable());
    std::vector<std::string> ended;
    loop.spawn([&] {
        FiberClock clock(loop);
        SwitchingLink link(clock);
        ASSERT_TRUE(link.open(LinkKind::Tcp, Loopback(port)));
        ASSERT_TRUE(link.write("request"));
        EXPECT_TRUE(link.readUntil(clock.nowMs() + 300).isEmpty());
        ended.emplace_back("the wait for a reply");
    });
    loop.spawn([&] {
        FiberClock clock(loop);
        clock.sleepMs(1);
        ended.emplace_back("another line's pause");
    });
    loop.run();
    EXPECT_EQ(ended, (std::vector<std::string>{"another line's pause", "the wait for a reply"}));
}

// A thread whose loop the system refuses (no descriptors left) gets a TCP open that says why,
// and reads that wait out their deadlines rather than spin.
TEST(TcpLinkOfEveryFrontEnd, SaysWhyWhenTheSystemRefusesItsLoop) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    std::thread([port] {
        ASSERT_TRUE(testing::RefuseOnThisThread({SYS_epoll_create1}, EMFILE));
        SystemClock clock;
        SwitchingLink link(clock);
        EXPECT_FALSE(link.open(LinkKind::Tcp, Loopback(port)));
        EXPECT_EQ(link.openError(), QStringLiteral("Too many open files"));
        const std::int64_t deadline = clock.nowMs() + 50;
        EXPECT_TRUE(link.readUntil(deadline).isEmpty());
        EXPECT_GE(clock.nowMs(), deadline);
    }).join();
}

// A fiber's line is a TCP line: the link refuses any other kind.
TEST(FiberTcpLink, RefusesASerialKind) {
    FiberLoop loop;
    loop.spawn([&] {
        FiberClock clock(loop);
        FiberTcpLink link(clock);
        EXPECT_FALSE(link.open(LinkKind::Serial, Loopback(ClosedPort())));
        EXPECT_EQ(link.openError(), QStringLiteral("not a TCP line"));
    });
    loop.run();
}

} // namespace
} // namespace uprovia
