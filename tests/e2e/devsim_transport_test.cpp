// The simulated device over a real pseudo-terminal and real TCP on 127.0.0.1, driven by the
// station's own links and exchanges.
#include "devsim_server.h"

#include "any_link/switching_link.h"
#include "confirmation_codes.h"
#include "link/clock.h"
#include "link/exchanger.h"
#include "link/serial_link.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <chrono>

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

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

// The time bytes take on a wire at this speed, WireRate's 11 bit times each.
nanoseconds WireTime(qsizetype bytes, int baud) {
    return nanoseconds(bytes * WireRate::kBitsPerByte * 1'000'000'000LL / baud);
}

struct PtyFixture : ::testing::Test {
    SystemClock clock;
    SerialLink link{clock};
    Exchanger exchanger{link, clock};

    bool Open(const DevsimServer& sim, const char* line) { return Open(sim.slavePath(), line); }
    bool Open(const QString& port, const char* line) {
        LinkSettings settings;
        settings.ComPortName = port;
        settings.ComBaudRate = QString::fromLatin1(line);
        return link.open(LinkKind::Serial, settings);
    }

    // One exchange that must be answered; how long it took from sending to the reply's end,
    // and the bytes it put on the wire both ways.
    struct Timed {
        nanoseconds elapsed{};
        qsizetype wireBytes = 0;
    };
    Timed TimedExchange(const FrameFormat& format, const QByteArray& text) {
        const auto begin = steady_clock::now();
        EXPECT_TRUE(exchanger.exchange(format, text)) << text.constData();
        const auto end = steady_clock::now();
        return {end - begin, BuildRequest(format, text).size() + exchanger.reply().ReplyLength};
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

// --wire-rate line: each request and its reply take the wire time at the speed the line has
// when the request arrives. Lower bounds only, which pacing guarantees; the ratio compares the
// fastest of a few reads at the fast line with one read at the slow line.
TEST_F(PtyFixture, LineWireRatePacesAtTheLinesSpeed) {
    const QByteArray read = "R0000"; // 64 bytes of flash come back as 128 hex digits
    const struct {
        int baud;
        const char* line;
    } speeds[] = {{9600, "9600,n,8,1"}, {19200, "19200,e,8,1"}, {115200, "115200,e,8,1"}};
    QMap<int, nanoseconds> fastest;
    for (const auto& speed : speeds) {
        // Kind 42's loader listens at the running program's speed, which the option moves.
        DeviceOptions options = Options("42");
        options.runningBaud = speed.baud;
        options.faults.wireRate = WireRate::Line();
        DevsimServer sim(options);
        ASSERT_TRUE(sim.startPty());
        ASSERT_TRUE(Open(sim, speed.line));
        ASSERT_TRUE(exchanger.ExchangeSohXor("Zx"));
        nanoseconds best = nanoseconds::max();
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Timed timed = TimedExchange(kSohXor, read);
            EXPECT_GE(timed.elapsed, WireTime(timed.wireBytes, speed.baud)) << speed.line;
            best = std::min(best, timed.elapsed);
        }
        fastest.insert(speed.baud, best);
        link.close();
    }
    // 12 times the wire time at 9600 than at 115200; a loaded machine only adds to the latter.
    EXPECT_GT(fastest[9600], fastest[115200] * 3);
    EXPECT_GT(fastest[9600], fastest[19200]);
}

// The pacing follows each line change of a connect recipe on one device: 19200 for the
// running program, 115200 for its loader.
TEST_F(PtyFixture, LineWireRateFollowsTheRecipesLineChanges) {
    DeviceOptions options = Options("31");
    options.faults.wireRate = WireRate::Line();
    DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    ASSERT_TRUE(Open(sim, "19200,e,8,1"));
    const Timed entry = TimedExchange(kHtXor, "H01Zx");
    EXPECT_GE(entry.elapsed, WireTime(entry.wireBytes, 19200));
    link.close();
    ASSERT_TRUE(Open(sim, "115200,e,8,1"));
    const Timed read = TimedExchange(kSohXor, "R0000");
    EXPECT_GE(read.elapsed, WireTime(read.wireBytes, 115200));
    link.close();
    // The same read at 19200 would have taken this long; the device went by the line's 115200.
    EXPECT_GT(WireTime(read.wireBytes, 19200), WireTime(read.wireBytes, 115200) * 5);
}

// One kind per loader dialect: how to reach the loader, poll it and program block 0.
struct HangupCase {
    const char* kind;
    const char* entryLine;
    const FrameFormat* entryFormat;
    QByteArray entryText;
    const char* loaderLine;
    const FrameFormat* loaderFormat;
    QByteArray pollText;
    int pollLength;
    QByteArray programHead; // in front of the block's hex digits
    int blockSize;
};

void PrintTo(const HangupCase& c, std::ostream* out) {
    *out << "kind " << c.kind;
}

const HangupCase kHangupCases[] = {
    {"42", "115200,n,8,1", &kSohXor, "Zx", "115200,n,8,1", &kSohXor, "A", 13, "P0000", 64},
    {"31", "19200,e,8,1", &kHtXor, "H01Zx", "115200,e,8,1", &kSohXor, "A", 13, "P0000", 64},
    {"13", "19200,e,8,1", &kSohCrc, QByteArray("0001Zx") + kEntryCode11, "19200,e,8,1", &kSohXorEtx,
     "0001A", 17, "0001P0000", 256},
    {"75", "19200,e,8,1", &kHtXor, "A01Zx", "19200,e,8,1", &kHtXor, "A01za", 17, "A01zp0000", 256},
};

std::string HangupCaseName(const ::testing::TestParamInfo<HangupCase>& testCase) {
    return std::string("Kind") + testCase.param.kind;
}

class PtyHangup : public PtyFixture, public ::testing::WithParamInterface<HangupCase> {};

// The station's open port sees the line drop; then the link path points at a new pty where
// the same device waits in its loader, with what was programmed, and takes a whole upgrade.
TEST_P(PtyHangup, LineDropsThenTheDeviceComesBackOnANewPtyInItsLoader) {
    const HangupCase& c = GetParam();
    QTemporaryDir dir;
    const QString linkPath = dir.filePath(QStringLiteral("ttyDEVSIM"));
    DeviceOptions options = Options(c.kind);
    options.faults.hangupAfterBlock = 0;
    DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty(linkPath));
    const QString firstPty = sim.slavePath();
    EXPECT_EQ(QFile::symLinkTarget(linkPath), firstPty);
    // A slave descriptor of the test's own, open across the hang-up as the station's port is:
    // it sees the hang-up, and it keeps the first pty's number from being handed out again.
    const int watcher = ::open(firstPty.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);

    ASSERT_TRUE(Open(linkPath, c.entryLine));
    EXPECT_TRUE(exchanger.exchange(*c.entryFormat, c.entryText));
    link.close();
    ASSERT_TRUE(Open(linkPath, c.loaderLine));
    const QByteArray block(c.blockSize, '\x5A');
    ASSERT_TRUE(exchanger.exchange(*c.loaderFormat, c.programHead + Hex(block)));
    EXPECT_FALSE(exchanger.exchange(*c.loaderFormat, c.pollText)) << "the line is dead";

    ASSERT_TRUE(sim.waitForPtyReopen(1, std::chrono::seconds(10)));
    pollfd hangup{watcher, POLLIN, 0};
    EXPECT_EQ(::poll(&hangup, 1, 0), 1);
    EXPECT_NE(hangup.revents & POLLHUP, 0) << "every master-side descriptor was closed";
    ::close(watcher);
    link.close();

    const QString secondPty = sim.slavePath();
    EXPECT_NE(secondPty, firstPty);
    EXPECT_EQ(QFile::symLinkTarget(linkPath), secondPty);
    EXPECT_TRUE(sim.inLoader());
    EXPECT_EQ(sim.flash().left(c.blockSize), block);

    // The station opens the link path again: the loader answers its poll at the loader's
    // line, ignores the running program's entry request, and the hang-up does not repeat.
    ASSERT_TRUE(Open(linkPath, c.loaderLine));
    ASSERT_TRUE(exchanger.exchange(*c.loaderFormat, c.pollText));
    EXPECT_EQ(exchanger.reply().ReplyLength, c.pollLength);
    if (QByteArrayView(c.entryLine) == QByteArrayView(c.loaderLine)) {
        EXPECT_FALSE(exchanger.exchange(*c.entryFormat, c.entryText));
    }
    const QByteArray again(c.blockSize, '\x33');
    ASSERT_TRUE(exchanger.exchange(*c.loaderFormat, c.programHead + Hex(again)));
    ASSERT_TRUE(exchanger.exchange(*c.loaderFormat, c.pollText)) << "no second hang-up";
    EXPECT_EQ(sim.ptyReopenCount(), 1);
    EXPECT_EQ(sim.flash().left(c.blockSize), QByteArray(c.blockSize, '\x12'))
        << "programming ANDs 0x33 into 0x5A without an erase";
}

INSTANTIATE_TEST_SUITE_P(OneKindPerDialect, PtyHangup, ::testing::ValuesIn(kHangupCases),
                         HangupCaseName);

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

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << "kind " << c.kind;
}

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
        LineCase{"10", "19200,e,8,1", &kSohCrc, QByteArray("0001Zx") + kEntryCode10, "19200,e,8,1",
                 &kSohCrc, QByteArray("0001Zx") + kEntryCode10, 29}),
    [](const ::testing::TestParamInfo<LineCase>& testCase) {
        return std::string("Kind") + testCase.param.kind;
    });

struct TcpFixture : ::testing::Test {
    SystemClock clock;
    SwitchingLink link{clock};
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
    EXPECT_TRUE(exchanger.ExchangeSohCrc(QByteArray("0001Zx") + kEntryCode11));
    link.close();
    ASSERT_TRUE(Open(sim));
    ASSERT_TRUE(exchanger.ExchangeSohXorEtx("0001A"));
    EXPECT_EQ(exchanger.reply().ReplyLength, 17);
    ASSERT_TRUE(exchanger.ExchangeSohXorEtx("0001B"));
    EXPECT_EQ(exchanger.reply().ReplyLength, 25);
    EXPECT_EQ(exchanger.reply().ReplyText.mid(6, 11), "QL300GA2   ");
}

class TcpHangup : public TcpFixture, public ::testing::WithParamInterface<HangupCase> {};

// Over TCP the hang-up resets the connection; the next connection finds the device in its
// loader, with what was programmed, and the hang-up does not repeat.
TEST_P(TcpHangup, ResetThenANewConnectionFindsTheDeviceInItsLoader) {
    const HangupCase& c = GetParam();
    DeviceOptions options = Options(c.kind);
    options.faults.hangupAfterBlock = 0;
    DevsimServer sim(options);
    ASSERT_TRUE(sim.startTcp(0));
    ASSERT_TRUE(Open(sim));
    EXPECT_TRUE(exchanger.exchange(*c.entryFormat, c.entryText));
    const QByteArray block(c.blockSize, '\x11');
    EXPECT_TRUE(exchanger.exchange(*c.loaderFormat, c.programHead + Hex(block)));
    EXPECT_FALSE(exchanger.exchange(*c.loaderFormat, c.pollText)) << "reset";
    link.close();

    ASSERT_TRUE(Open(sim));
    EXPECT_TRUE(sim.inLoader());
    EXPECT_FALSE(exchanger.exchange(*c.entryFormat, c.entryText))
        << "the loader ignores the running program's entry request";
    ASSERT_TRUE(exchanger.exchange(*c.loaderFormat, c.pollText)) << "still in the loader";
    EXPECT_EQ(exchanger.reply().ReplyLength, c.pollLength);
    EXPECT_EQ(sim.flash().left(c.blockSize), block);
    EXPECT_TRUE(exchanger.exchange(*c.loaderFormat, c.programHead + Hex(block)));
    EXPECT_TRUE(exchanger.exchange(*c.loaderFormat, c.pollText)) << "no second reset";
}

// Two kinds: each case waits out two TCP reply time-outs (the reset, the ignored entry).
INSTANTIATE_TEST_SUITE_P(SomeKinds, TcpHangup, ::testing::Values(kHangupCases[1], kHangupCases[2]),
                         HangupCaseName);

} // namespace
} // namespace uprovia::devsim
