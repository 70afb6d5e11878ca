// The fibers' TCP link against peers on loopback: the same exchange, texts and ends as the
// thread's link, and a stop that ends its waits.
#include "fibers/fiber_clock.h"
#include "fibers/fiber_loop.h"
#include "fibers/fiber_tcp_link.h"
#include "link/exchanger.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

namespace uprovia {
namespace {

using namespace std::chrono_literals;

LinkSettings Settings(const QString& ip, quint16 port) {
    LinkSettings settings;
    settings.NetIP = ip;
    settings.NetPort = QString::number(port);
    return settings;
}

// Runs `body` on a fiber with a link and clock of its own, and returns when it has ended.
void OnAFiber(const std::function<void(FiberTcpLink&, Clock&)>& body) {
    FiberLoop loop;
    ASSERT_TRUE(loop.usable());
    loop.spawn([&] {
        FiberClock clock(loop);
        FiberTcpLink link(loop, clock);
        body(link, clock);
    });
    loop.run();
}

// A peer on its own thread that takes one connection, first sends `early` (a reply that came
// too late for an earlier exchange), then answers one request with `reply` and closes.
struct OneConnectionPeer {
    explicit OneConnectionPeer(QByteArray early = {}, QByteArray reply = {})
        : early_(std::move(early)), reply_(std::move(reply)) {}
    ~OneConnectionPeer() { finish(); }
    // Until the peer has closed its connection.
    void finish() {
        if (thread.joinable()) {
            thread.join();
        }
    }

    quint16 port() { return port_.get_future().get(); }
    QByteArray request;

private:
    QByteArray early_;
    QByteArray reply_;
    std::promise<quint16> port_;

public:
    std::thread thread{[this] {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port_.set_value(server.serverPort());
        if (!server.waitForNewConnection(5000)) {
            return;
        }
        QTcpSocket* socket = server.nextPendingConnection();
        socket->write(early_);
        socket->waitForBytesWritten(1000);
        if (socket->waitForReadyRead(5000)) {
            request = socket->readAll();
            socket->write(reply_);
            socket->waitForBytesWritten(1000);
        }
        socket->close();
    }};
};

quint16 ClosedPort() {
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    return server.serverPort();
}

TEST(FiberTcpLink, ExchangesARequestAndSeesThePeerClose) {
    // The reply "abc" with its check digits, as a kind-31 loader would send it.
    OneConnectionPeer peer({}, QByteArray::fromHex("02616263 3632 0D"));
    const quint16 port = peer.port();
    OnAFiber([&](FiberTcpLink& link, Clock& clock) {
        ASSERT_TRUE(link.open(LinkKind::Tcp, Settings(QStringLiteral("127.0.0.1"), port)));
        EXPECT_TRUE(link.openError().isEmpty());
        Exchanger exchanger(link, clock);
        EXPECT_TRUE(exchanger.ExchangeSohXor("A"));
        // Until the peer has closed (a busy machine may run its thread late); blocking this
        // loop's only fiber holds nothing else up. The next read finds the close, leaves the link
        // closed and waits out its deadline, as a failed link always does.
        peer.finish();
        const std::int64_t deadline = clock.nowMs() + 500;
        EXPECT_TRUE(link.readUntil(deadline).isEmpty());
        EXPECT_GE(clock.nowMs(), deadline);
        EXPECT_FALSE(link.isOpen());
    });
    peer.finish();
    EXPECT_EQ(peer.request, QByteArray::fromHex("01 41 3430 0D"));
}

TEST(FiberTcpLink, DiscardPendingDropsWhatCameBeforeTheRequest) {
    OneConnectionPeer peer("late reply", "fresh");
    const quint16 port = peer.port();
    OnAFiber([&](FiberTcpLink& link, Clock& clock) {
        ASSERT_TRUE(link.open(LinkKind::Tcp, Settings(QStringLiteral("127.0.0.1"), port)));
        // Until the early bytes are there, so the discard has something to drop.
        QByteArray early = link.readUntil(clock.nowMs() + 5000);
        ASSERT_FALSE(early.isEmpty());
        link.discardPending();
        ASSERT_TRUE(link.write("request"));
        QByteArray reply;
        while (reply.size() < 5) {
            const QByteArray bytes = link.readUntil(clock.nowMs() + 5000);
            ASSERT_FALSE(bytes.isEmpty());
            reply += bytes;
        }
        EXPECT_EQ(reply, "fresh");
    });
}

TEST(FiberTcpLink, RefusedOpensSayWhy) {
    struct Case {
        LinkKind kind;
        QString ip;
        QString error;
    };
    const quint16 closed = ClosedPort();
    for (const Case& refused : {
             Case{LinkKind::Tcp, QStringLiteral("127.0.0.1"), QStringLiteral("Connection refused")},
             Case{LinkKind::Tcp, QStringLiteral("device.local"),
                  QStringLiteral("not an IPv4 address")},
             Case{LinkKind::Serial, QStringLiteral("127.0.0.1"), QStringLiteral("not a TCP line")},
         }) {
        OnAFiber([&](FiberTcpLink& link, Clock&) {
            EXPECT_FALSE(link.open(refused.kind, Settings(refused.ip, closed)))
                << refused.ip.toStdString();
            EXPECT_FALSE(link.isOpen());
            EXPECT_EQ(link.openError(), refused.error);
        });
    }
}

TEST(FiberTcpLink, AStopEndsTheWaitForAReply) {
    OneConnectionPeer peer; // reads the request and never answers
    const quint16 port = peer.port();
    std::stop_source stop;
    std::thread stopper;
    OnAFiber([&](FiberTcpLink& link, Clock& clock) {
        ASSERT_TRUE(link.open(LinkKind::Tcp, Settings(QStringLiteral("127.0.0.1"), port)));
        link.watchStop(stop.get_token());
        ASSERT_TRUE(link.write("request"));
        stopper = std::thread([&] {
            std::this_thread::sleep_for(20ms);
            stop.request_stop();
        });
        // A stop that did not reach the wait would hold the test for a minute.
        EXPECT_TRUE(link.readUntil(clock.nowMs() + 60000).isEmpty());
        EXPECT_TRUE(stop.stop_requested());
        link.close();
    });
    stopper.join();
}

} // namespace
} // namespace uprovia
