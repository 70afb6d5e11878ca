// The simulator's command line: each option lands in the device's options, bad values stop it.
#include "command_line.h"

#include <gtest/gtest.h>

namespace uprovia::devsim {

// What a failed expectation shows.
void PrintTo(const WireRate& rate, std::ostream* out) {
    // Kept outside the anonymous namespace so Google Test can find it for WireRate, both in failed
    // expectations and in PrintToString below; only the fixed mode prints its baud, as in fixed
    // 9600.
    switch (rate.mode) {
    case WireRate::Mode::Off:
        *out << "off";
        return;
    case WireRate::Mode::Fixed:
        *out << "fixed " << rate.baud;
        return;
    case WireRate::Mode::Line:
        *out << "line";
        return;
    }
}

namespace {

// ParseCommandLine wants the program name first, as in argv. Because the list is taken by value,
// the prepend never reaches the caller's list.
bool Parse(QStringList arguments, CommandLine& line, QString& error) {
    arguments.prepend(QStringLiteral("uprovia-devsim"));
    return ParseCommandLine(arguments, line, error);
}

TEST(CommandLine, EveryOptionReachesTheDevice) {
    CommandLine line;
    QString error;
    // The string is split on single spaces without skipping empty parts, so exactly one space must
    // separate each token.
    ASSERT_TRUE(Parse(
        QString::fromLatin1("--kind 80 --id 12 --model QLVX468 --running-baud 9600 --tcp 0 "
                            "--silent --answer-poll-from 4 --drop-write 3:2 --drop-write 5:1 "
                            "--drop-read 7:5 --drop-erase 0x3200:2 --drop-erase 03400:1 "
                            "--bad-check zr:3 --late poll:1:1230 --late R:2:40 --lowercase-read "
                            "--corrupt 9 --chunk 16:40 --noise "
                            "--hangup-after-block 11 --wire-rate 115200 --delay 7 --entry-code 5A")
            .split(QLatin1Char(' ')),
        line, error))
        << qPrintable(error);
    const Faults& f = line.device.faults;
    EXPECT_EQ(line.device.kind, QStringLiteral("80"));
    EXPECT_EQ(line.device.id, 12);
    EXPECT_EQ(line.device.model, "QLVX468");
    EXPECT_EQ(line.device.runningBaud, 9600);
    // A port of 0 is accepted while the pty stays on; the reject list refuses --no-pty without
    // --tcp.
    EXPECT_EQ(line.tcpPort, 0);
    EXPECT_TRUE(line.pty);
    EXPECT_TRUE(f.silent);
    EXPECT_EQ(f.answerPollFrom, 4);
    // Repeated --drop-write options add to one map, each A:B pair becoming key A with value B.
    EXPECT_EQ(f.dropWrite, (QMap<int, int>{{3, 2}, {5, 1}}));
    EXPECT_EQ(f.dropRead, (QMap<int, int>{{7, 5}}));
    // Erase addresses are read as hexadecimal with or without 0x, so 03400 becomes 0x3400 rather
    // than an octal value.
    EXPECT_EQ(f.dropErase, (QMap<quint32, int>{{0x3200, 2}, {0x3400, 1}}));
    EXPECT_EQ(f.badCheck, (QMap<QByteArray, int>{{"zr", 3}}));
    // Each --late needs three colon-separated fields, the first a non-empty key; the other two
    // form the Late value.
    EXPECT_EQ(f.late, (QMap<QByteArray, Faults::Late>{{"poll", {1, 1230}}, {"R", {2, 40}}}));
    EXPECT_TRUE(f.lowercaseRead);
    EXPECT_EQ(f.corrupt, QList<int>{9});
    // --chunk 16:40 splits into the chunk size and the gap; the reject list refuses a size of 0.
    EXPECT_EQ(f.chunkBytes, 16);
    EXPECT_EQ(f.chunkGapMs, 40);
    EXPECT_TRUE(f.noise);
    EXPECT_EQ(f.hangupAfterBlock, 11);
    EXPECT_EQ(f.wireRate, WireRate::Fixed(115200));
    EXPECT_EQ(f.delayMs, 7);
    EXPECT_EQ(f.entryCode, "5A");
}

// Options before the first --fault-id shape the whole line. After --fault-id N, written with a
// space or with =, they go to device N's own entry.
TEST(CommandLine, BusWithFaultsAimedAtOneDevice) {
    CommandLine line;
    QString error;
    ASSERT_TRUE(
        Parse(QString::fromLatin1("--kind 13 --bus 1,2,3 --corrupt 4 --wire-rate 9600 --image-out "
                                  "/tmp/flash-%ID%.bin --fault-id 2 --silent --drop-write 3:1 "
                                  "--fault-id=3 --corrupt 7 --fault-id 2 --bad-check P:2")
                  .split(QLatin1Char(' ')),
              line, error))
        << qPrintable(error);
    const DeviceOptions& device = line.device;
    EXPECT_EQ(device.bus, (QList<int>{1, 2, 3}));
    EXPECT_EQ(device.deviceIds(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(line.imageOut, QStringLiteral("/tmp/flash-%ID%.bin"));
    EXPECT_EQ(device.faults.corrupt, QList<int>{4});
    // --wire-rate after a --fault-id is refused, so it lives only on the shared faults.
    EXPECT_EQ(device.faults.wireRate, WireRate::Fixed(9600)) << "the line's timing";
    EXPECT_FALSE(device.faults.silent);
    EXPECT_EQ(device.faultsById.keys(), (QList<int>{2, 3}));

    // An ID without its own entry gets the shared faults unchanged.
    const Faults& first = device.faultsFor(1);
    EXPECT_FALSE(first.silent);
    EXPECT_EQ(first.corrupt, QList<int>{4});
    EXPECT_TRUE(first.dropWrite.isEmpty());

    const Faults& middle = device.faultsFor(2);
    EXPECT_TRUE(middle.silent);
    EXPECT_EQ(middle.corrupt, QList<int>{4}) << "the line's faults, with its own added";
    EXPECT_EQ(middle.dropWrite, (QMap<int, int>{{3, 1}}));
    EXPECT_EQ(middle.badCheck, (QMap<QByteArray, int>{{"P", 2}})) << "a second --fault-id 2";

    const Faults& last = device.faultsFor(3);
    EXPECT_FALSE(last.silent);
    // Lists add up with the shared part first: 4 from the line, then device 3's own 7.
    EXPECT_EQ(last.corrupt, (QList<int>{4, 7}));
}

// The reject list refuses --fault-id 2 on a device started with no --id.
TEST(CommandLine, FaultIdAimsAtTheOneDeviceOfAnIdToo) {
    CommandLine line;
    QString error;
    ASSERT_TRUE(Parse(
        QString::fromLatin1("--kind 31 --id 12 --fault-id 12 --noise").split(QLatin1Char(' ')),
        line, error))
        << qPrintable(error);
    EXPECT_TRUE(line.device.bus.isEmpty());
    // Without --bus, deviceIds falls back to the single --id, so the noise lands only in
    // faultsFor(12).
    EXPECT_EQ(line.device.deviceIds(), QList<int>{12});
    EXPECT_FALSE(line.device.faults.noise);
    EXPECT_TRUE(line.device.faultsFor(12).noise);
}

TEST(CommandLine, WireRateIsOffAFixedSpeedOrTheLines) {
    // Leaving --wire-rate out and giving 0 both mean off. The word line is matched regardless of
    // letter case, and it is accepted even with no pty.
    const struct {
        const char* arguments;
        WireRate rate;
    } cases[] = {
        {"--kind 31", WireRate{}},
        {"--kind 31 --wire-rate 0", WireRate{}},
        {"--kind 31 --wire-rate 9600", WireRate::Fixed(9600)},
        {"--kind 31 --wire-rate 115200", WireRate::Fixed(115200)},
        {"--kind 31 --wire-rate line", WireRate::Line()},
        {"--kind 31 --wire-rate LINE", WireRate::Line()},
        {"--kind 31 --no-pty --tcp 0 --wire-rate line", WireRate::Line()},
    };
    for (const auto& c : cases) {
        CommandLine line;
        QString error;
        ASSERT_TRUE(Parse(QString::fromLatin1(c.arguments).split(QLatin1Char(' ')), line, error))
            << c.arguments << ": " << qPrintable(error);
        EXPECT_EQ(line.device.faults.wireRate, c.rate) << c.arguments;
    }
}

TEST(CommandLine, WireRatePacesAtTheLineSpeedOnlyWhenThereIsOne) {
    // lineBaud as the transports pass it: the pty's speed, 0 on TCP, -1 unknown.
    const struct {
        WireRate rate;
        int lineBaud;
        int paced;
    } cases[] = {
        {WireRate{}, 19200, 0},           {WireRate::Fixed(9600), 115200, 9600},
        {WireRate::Fixed(9600), 0, 9600}, {WireRate::Line(), 19200, 19200},
        {WireRate::Line(), 9600, 9600},   {WireRate::Line(), 115200, 115200},
        {WireRate::Line(), 0, 0},         {WireRate::Line(), -1, 0},
    };
    // Off paces at 0 on any line, and a fixed rate keeps its baud even on TCP. Line follows the
    // line only when its speed is positive, so 0 and -1 both give 0.
    for (const auto& c : cases) {
        EXPECT_EQ(c.rate.pacingBaud(c.lineBaud), c.paced)
            << ::testing::PrintToString(c.rate) << " at " << c.lineBaud;
    }
}

TEST(CommandLine, RejectsWhatItCannotSimulate) {
    // Each case must fail and leave a message. Among them are repeated or out-of-range bus IDs,
    // one image file for several bus devices, a --fault-id with nothing after it or off the bus,
    // and line-wide options such as --wire-rate or --kind after a --fault-id.
    const char* bad[] = {"",
                         "--kind 99",
                         "--kind 31 --id 10000",
                         "--kind 31 --drop-write 3",
                         "--kind 31 --drop-erase XYZ:1",
                         "--kind 31 --bad-check :2",
                         "--kind 31 --late poll:1",
                         "--kind 31 --late :1:50",
                         "--kind 31 --late poll:1:soon",
                         "--kind 31 --chunk 0:5",
                         "--kind 31 --tcp 70000",
                         "--kind 31 --wire-rate fast",
                         "--kind 31 --wire-rate -9600",
                         "--kind 31 --wire-rate line9600",
                         "--kind 31 --no-pty",
                         "--kind 31 --frobnicate",
                         "--kind 13 --bus",
                         "--kind 13 --bus 1,1",
                         "--kind 13 --bus 1,x",
                         "--kind 13 --bus 1,10000",
                         "--kind 13 --bus 1,2 --id 3",
                         "--kind 13 --bus 1,2 --image-out flash.bin",
                         "--kind 13 --bus 1,2 --fault-id",
                         "--kind 13 --bus 1,2 --fault-id 2",
                         "--kind 13 --bus 1,2 --fault-id 9 --silent",
                         "--kind 13 --bus 1,2 --fault-id 2 --drop-write 3",
                         "--kind 13 --bus 1,2 --fault-id 2 --wire-rate 9600",
                         "--kind 13 --bus 1,2 --fault-id 2 --kind 31",
                         "--kind 13 --bus 1,2 --fault-id 2 --silent 1",
                         "--kind 31 --fault-id 2 --silent"};
    for (const char* arguments : bad) {
        CommandLine line;
        QString error;
        // Empty parts are skipped here, so the empty first case leaves only the program name.
        QStringList list =
            QString::fromLatin1(arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        EXPECT_FALSE(Parse(list, line, error)) << arguments;
        EXPECT_FALSE(error.isEmpty()) << arguments;
    }
}

// --help and --version need no --kind: they only print, and the program then ends with 0.
TEST(CommandLine, HelpAndVersionOnlyPrint) {
    // -h next to the refused kind 99 still succeeds, so help is printed without validating the
    // kind.
    const struct {
        const char* arguments;
        const char* printed; // part of what is printed
    } cases[] = {
        {"--version", "uprovia-devsim " UPROVIA_VERSION "\n"},
        {"--kind 31 --version", "uprovia-devsim " UPROVIA_VERSION "\n"},
        {"--help", "--wire-rate <BAUD|line>"},
        {"-h --kind 99", "--hangup-after-block <N>"},
    };
    for (const auto& c : cases) {
        CommandLine line;
        QString error;
        ASSERT_TRUE(Parse(QString::fromLatin1(c.arguments).split(QLatin1Char(' ')), line, error))
            << c.arguments << ": " << error.toStdString();
        // Only a fragment is checked, so the rest of the printed text can vary.
        EXPECT_TRUE(line.printOnly.contains(QString::fromLatin1(c.printed)))
            << c.arguments << ": " << line.printOnly.toStdString();
    }
    CommandLine line;
    QString error;
    // Given as a braced list, this plain case is the control for the print-only cases above.
    ASSERT_TRUE(Parse({QStringLiteral("--kind"), QStringLiteral("31")}, line, error));
    EXPECT_TRUE(line.printOnly.isEmpty()) << "a device to simulate prints nothing extra";
}

} // namespace
} // namespace uprovia::devsim
