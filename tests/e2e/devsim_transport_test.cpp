// The simulated device over a real pseudo-terminal and real TCP on 127.0.0.1, driven by the
// station's own links and exchanges.
#include "devsim_server.h"

#include "connect/entry_codes.h"
#include "link/clock.h"
#include "link/exchanger.h"
#include "link/serial_link.h"
#include "link/tcp_link.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace uprovia::devsim {
namespace {

DeviceOptions Options(const char* kind) {
    DeviceOptions options;
    options.kind = QString::fromLatin1(kind);
    return options;
}

QByteArray Hex(const QByteArray& data) {
    return data.toHex().toUpper();
}

QList<QByteArray> ReceivedTexts(const QList<FrameRecord>& frames) {
    QList<QByteArray> texts;
    for (const FrameRecord& frame : frames) {
        if (frame.received) {
            texts.append(frame.text);
        }
    }
    return texts;
}

struct PtyFixture : ::testing::Test {
    SystemClock clock;
    SerialLink link{clock};
    Exchanger exchanger{link, clock};

    bool Open(const DevsimServer& sim, const char* line) {
        LinkSettings settings;
        settings.ComPortName = sim.slavePath();
        settings.ComBaudRate = QString::fromLatin1(line);
        return link.open(LinkKind::Serial, settings);
    }
};

TEST_F(PtyFixture, ReaderConnectsAndUpgradesAtTheRecipesLineSpeeds) {
    QTemporaryDir dir;
    DevsimServer sim(Options("31"));
    const QString logPath = dir.filePath(QStringLiteral("frames.jsonl"));
    ASSERT_TRUE(sim.setLogFile(logPath));
    ASSERT_TRUE(sim.startPty(dir.filePath(QStringLiteral("ttyDEVSIM"))));
    ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("ttyDEVSIM"))));

    // The running program listens at the window's 19200; the loader at 115200.
    ASSERT_TRUE(Open(sim, "19200,e,8,1"));
    EXPECT_FALSE(exchanger.ExchangeSohXor("A"));
    EXPECT_TRUE(exchanger.ExchangeHtXor("H01Zx"));
    link.close();
    ASSERT_TRUE(Open(sim, "9600,n,8,1"));
    EXPECT_FALSE(exchanger.ExchangeSohXor("A")) << "wrong line speed: no answer";
    link.close();
    ASSERT_TRUE(Open(sim, "115200,e,8,1"));
    ASSERT_TRUE(exchanger.ExchangeSohXor("A"));
    EXPECT_EQ(exchanger.reply().ReplyLength, 13);
    ASSERT_TRUE(exchanger.ExchangeSohXor("B"));
    EXPECT_EQ(exchanger.reply().ReplyText.mid(2, 10), "QLVXN7    ");

    const QByteArray block(64, '\x42');
    EXPECT_TRUE(exchanger.ExchangeSohXor("E0000"));
    EXPECT_TRUE(exchanger.ExchangeSohXor("P0040" + Hex(block)));
    ASSERT_TRUE(exchanger.ExchangeSohXor("R0040"));
    EXPECT_EQ(exchanger.reply().ReplyText.mid(2, 128), Hex(block));
    EXPECT_TRUE(exchanger.ExchangeSohXor("X"));
    link.close();

    EXPECT_TRUE(sim.started());
    EXPECT_EQ(sim.flash().mid(0x40, 64), block);
    const QList<QByteArray> expected{"A",     "H01Zx", "A", "A", "B", "E0000", "P0040" + Hex(block),
                                     "R0040", "X"};
    EXPECT_EQ(ReceivedTexts(sim.frames()), expected);
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count('\n'), sim.frames().size());
}

TEST_F(PtyFixture, RepliesInPiecesWithNoiseStillPassTheSerialCollector) {
    DeviceOptions options = Options("40");
    options.faults.chunkBytes = 3;
    options.faults.chunkGapMs = 20;
    options.faults.noise = true;
    DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    ASSERT_TRUE(Open(sim, "115200,n,8,1"));
    EXPECT_TRUE(exchanger.ExchangeSohXor("Zx"));
    ASSERT_TRUE(exchanger.ExchangeSohXor("A"));
    EXPECT_EQ(exchanger.reply().ReplyLength, 13);
}

TEST_F(PtyFixture, HangupClosesThePseudoTerminal) {
    DeviceOptions options = Options("42");
    options.faults.hangupAfterBlock = 0;
    DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    ASSERT_TRUE(Open(sim, "115200,n,8,1"));
    ASSERT_TRUE(exchanger.ExchangeSohXor("Zx"));
    EXPECT_TRUE(exchanger.ExchangeSohXor("P0000" + Hex(QByteArray(64, '\0'))));
    EXPECT_FALSE(exchanger.ExchangeSohXor("A"));
    link.close();
    EXPECT_FALSE(Open(sim, "115200,n,8,1")) << "the slave side is gone";
}

// The line settings of each recipe on a real pty: entry at one, poll at another.
struct LineCase {
    const char* kind;
    const char* entryLine;
    const FrameFormat* entryFormat;
    QByteArray entryText;
    const char* pollLine;
    const FrameFormat* pollFormat;
    QByteArray pollText;
    int pollLength;
};

class PtyRecipeLines : public PtyFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PtyRecipeLines, EntryAndPollAnsweredOnlyAtTheirOwnSpeeds) {
    const LineCase& c = GetParam();
    DevsimServer sim(Options(c.kind));
    ASSERT_TRUE(sim.startPty());
    ASSERT_TRUE(Open(sim, c.entryLine));
    exchanger.exchange(*c.entryFormat, c.entryText);
    EXPECT_TRUE(sim.inLoader());
    link.close();
    ASSERT_TRUE(Open(sim, c.pollLine));
    ASSERT_TRUE(exchanger.exchange(*c.pollFormat, c.pollText));
    EXPECT_EQ(exchanger.reply().ReplyLength, c.pollLength);
    link.close();
    if (QByteArrayView(c.entryLine) != QByteArrayView(c.pollLine)) {
        ASSERT_TRUE(Open(sim, c.entryLine));
        EXPECT_FALSE(exchanger.exchange(*c.pollFormat, c.pollText));
    }
}

INSTANTIATE_TEST_SUITE_P(
    SomeRecipes, PtyRecipeLines,
    ::testing::Values(
        LineCase{"22", "9600,N,8,1", &kSum, "KGLZx", "115200,E,8,1", &kSohXor, "A", 13},
        LineCase{"36", "19200,e,8,1", &kHtXor, "H01Zx", "115200,E,8,1", &kSohXor, "A", 13},
        LineCase{"80", "115200,n,8,1", &kSohXor, "Zx", "115200,n,8,1", &kSohXor, "A", 13},
        LineCase{"75", "19200,e,8,1", &kHtXor, "A01Zx", "19200,e,8,1", &kHtXor, "A01za", 17},
        LineCase{"10", "19200,e,8,1", &kSohCrc, QByteArray("0001Zx") + EntryCode10, "19200,e,8,1",
                 &kSohCrc, QByteArray("0001Zx") + EntryCode10, 29}),
    [](const ::testing::TestParamInfo<LineCase>& testCase) {
        return std::string("Kind") + testCase.param.kind;
    });

struct TcpFixture : ::testing::Test {
    SystemClock clock;
    TcpLink link{clock};
    Exchanger exchanger{link, clock};

    bool Open(const DevsimServer& sim) {
        LinkSettings settings;
        settings.NetIP = QStringLiteral("127.0.0.1");
        settings.NetPort = QString::number(sim.port());
        return link.open(LinkKind::Tcp, settings);
    }
};

TEST_F(TcpFixture, DeviceKeepsItsStateAcrossReconnections) {
    DevsimServer sim(Options("13"));
    ASSERT_TRUE(sim.startTcp(0));
    ASSERT_NE(sim.port(), 0);
    ASSERT_TRUE(Open(sim));
    EXPECT_TRUE(exchanger.ExchangeSohCrc(QByteArray("0001Zx") + EntryCode11));
    link.close();
    ASSERT_TRUE(Open(sim));
    ASSERT_TRUE(exchanger.ExchangeSohXorEtx("0001A"));
    EXPECT_EQ(exchanger.reply().ReplyLength, 17);
    ASSERT_TRUE(exchanger.ExchangeSohXorEtx("0001B"));
    EXPECT_EQ(exchanger.reply().ReplyLength, 25);
    EXPECT_EQ(exchanger.reply().ReplyText.mid(6, 11), "QL300GA2   ");
}

TEST_F(TcpFixture, HangupResetsTheConnectionAndTheDeviceTakesANewOne) {
    DeviceOptions options = Options("31");
    options.faults.hangupAfterBlock = 0;
    DevsimServer sim(options);
    ASSERT_TRUE(sim.startTcp(0));
    ASSERT_TRUE(Open(sim));
    ASSERT_TRUE(exchanger.ExchangeSohXor("Zx"));
    EXPECT_TRUE(exchanger.ExchangeSohXor("P0000" + Hex(QByteArray(64, '\x11'))));
    EXPECT_FALSE(exchanger.ExchangeSohXor("A"));
    link.close();
    ASSERT_TRUE(Open(sim));
    EXPECT_TRUE(exchanger.ExchangeSohXor("A")) << "still in the loader after the reset";
    EXPECT_EQ(sim.flash().left(64), QByteArray(64, '\x11'));
}

} // namespace
} // namespace uprovia::devsim
