// The TCP link against listeners on loopback.
#include "link/clock.h"
#include "link/exchanger.h"
#include "link/tcp_link.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace uprovia {
namespace {

// Each test gets a fresh link on a real clock; the link is declared after the clock, so it is
// built from a constructed clock and destroyed before it.
struct TcpLinkFixture : ::testing::Test {
    SystemClock clock;
    TcpLink link{clock};

    // Only the address and port are set; every other field keeps its default.
    static LinkSettings Settings(const QString& ip, const QString& port) {
        LinkSettings settings;
        settings.NetIP = ip;
        settings.NetPort = port;
        return settings;
    }
    // A port on loopback that nothing listens on.
    static quint16 ClosedPort() {
        // Listening on port 0 lets the system pick a free port; closing the server right after
        // leaves that port unbound, so a connect to it is refused.
        QTcpServer server;
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        server.close();
        return port;
    }
};

TEST_F(TcpLinkFixture, ConnectsToAListener) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(link.open(LinkKind::Tcp, Settings(QStringLiteral("127.0.0.1"),
                                                  QString::number(server.serverPort()))));
    EXPECT_TRUE(link.isOpen());
    link.close();
    EXPECT_FALSE(link.isOpen());
}

TEST_F(TcpLinkFixture, RefusedPortGivesFalseAndSaysWhy) {
    EXPECT_FALSE(link.open(LinkKind::Tcp,
                           Settings(QStringLiteral("127.0.0.1"), QString::number(ClosedPort()))));
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(link.openError(), QStringLiteral("Connection refused"));

    // An open that succeeds forgets the earlier reason.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // A successful open on the same link must clear the reason left by the refusal above.
    ASSERT_TRUE(link.open(LinkKind::Tcp, Settings(QStringLiteral("127.0.0.1"),
                                                  QString::number(server.serverPort()))));
    EXPECT_TRUE(link.openError().isEmpty());
}

TEST_F(TcpLinkFixture, PortTextWithoutDigitsMeansPortZeroAndFails) {
    EXPECT_FALSE(
        link.open(LinkKind::Tcp, Settings(QStringLiteral("127.0.0.1"), QStringLiteral("abc"))));
    EXPECT_FALSE(link.isOpen());
}

TEST_F(TcpLinkFixture, AddressTextThatIsNoAddressFails) {
    // The same link takes every failed open in turn, so each failure must also leave it closed.
    for (const char* ip : {"256.0.0.1", "device.local", "1.2.3.4.5"}) {
        EXPECT_FALSE(
            link.open(LinkKind::Tcp, Settings(QString::fromLatin1(ip), QStringLiteral("5003"))))
            << ip;
        EXPECT_FALSE(link.isOpen());
    }
}

// A peer on its own thread: accepts two connections, reports whether the first was released
// before the second arrived, and answers one request on the second.
struct TwoConnectionPeer {
    std::promise<quint16> port;
    bool firstReleased = false;
    QByteArray request;
    // The thread is the last member, so the promise and fields it writes exist before it starts.
    std::thread thread{[this] {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        // The port is published only after listen succeeds, so the test cannot connect before the
        // server is there.
        port.set_value(server.serverPort());
        const auto accept = [&server]() -> QTcpSocket* {
            // The queue is checked first because the second connect may already be waiting.
            if (!server.hasPendingConnections() && !server.waitForNewConnection(3000)) {
                return nullptr;
            }
            return server.nextPendingConnection();
        };
        QTcpSocket* first = accept();
        QTcpSocket* second = accept();
        // If either connection misses its 3 s window, the peer gives up and leaves firstReleased
        // false and request empty, so the test fails rather than hangs.
        if (first == nullptr || second == nullptr) {
            return;
        }
        firstReleased =
            first->state() == QAbstractSocket::UnconnectedState || first->waitForDisconnected(1000);
        if (second->waitForReadyRead(3000)) {
            request = second->readAll();
            // STX, "abc", then "62", which equals 0x02 ^ 0x61 ^ 0x62 ^ 0x63, just as the request's
            // "40" equals 0x01 ^ 0x41.
            second->write(QByteArray::fromHex("02616263 3632 0D"));
            second->waitForBytesWritten(1000);
        }
        // Keeps the server and sockets alive until the link closes the second connection.
        second->waitForDisconnected(3000);
    }};
};

TEST_F(TcpLinkFixture, ExchangeRoundTripsAndOpenReleasesAnEarlierConnection) {
    TwoConnectionPeer peer;
    const LinkSettings settings =
        Settings(QStringLiteral("127.0.0.1"), QString::number(peer.port.get_future().get()));
    ASSERT_TRUE(link.open(LinkKind::Tcp, settings));
    // Reopening with the same settings must drop the first connection, which the peer records in
    // firstReleased.
    ASSERT_TRUE(link.open(LinkKind::Tcp, settings));
    Exchanger exchanger(link, clock);
    EXPECT_TRUE(exchanger.ExchangeSohXor("A"));
    link.close();
    // The join must come before the checks, since the peer thread writes firstReleased and
    // request.
    peer.thread.join();
    EXPECT_TRUE(peer.firstReleased);
    EXPECT_EQ(peer.request, QByteArray::fromHex("01 41 3430 0D"));
}

} // namespace
} // namespace uprovia
