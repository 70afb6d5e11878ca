// uprovia-cli verify and upgrade --skip-identical, run as a program against simulated devices
// on pseudo-terminals and loopback TCP: what each device was sent, what it holds afterwards,
// the events, the records and the summary.
#include "cli_fleet_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace uprovia {
namespace {

using testing::CliRun;
using testing::JsonEvents;
using testing::RunCli;

// The kinds used: "31" is reached over a serial port only, "13" over TCP too. Their erase and
// program commands are "E" and "P" after the device ID text (none for "31"), read "R".
struct Kind {
    const char* code;
    const char* header;
    int blockBytes;
    QByteArray prefix;
};
const Kind kSerialKind{"31", "QLVXN7    V1", 64, ""};
const Kind kTcpKind{"13", "QL300GA2   V1", 256, "0001"};

const Kind& KindFor(bool overTcp) {
    return overTcp ? kTcpKind : kSerialKind;
}

bool ErasesOrWrites(const devsim::FrameRecord& frame, const Kind& kind) {
    return frame.received && frame.text.startsWith(kind.prefix) &&
           (frame.text.sliced(kind.prefix.size()).startsWith('E') ||
            frame.text.sliced(kind.prefix.size()).startsWith('P'));
}

int Received(const devsim::DevsimServer& sim, const QByteArray& text) {
    int count = 0;
    for (const devsim::FrameRecord& frame : sim.frames()) {
        count += frame.received && frame.text == text ? 1 : 0;
    }
    return count;
}

int ErasesOrWrites(const devsim::DevsimServer& sim, const Kind& kind) {
    int count = 0;
    for (const devsim::FrameRecord& frame : sim.frames()) {
        count += ErasesOrWrites(frame, kind) ? 1 : 0;
    }
    return count;
}

// The device was sent its run command and runs its firmware. On a serial line the second run
// command reaches a device that already went back to its firmware's line speed.
void ExpectStarted(const devsim::DevsimServer& sim, const Kind& kind) {
    EXPECT_GE(Received(sim, kind.prefix + "X"), 1);
    EXPECT_TRUE(sim.started());
}

struct CliVerify : CliFleet {
    // What each device's flash held when it started.
    std::vector<QByteArray> heldAtStart;

    QString Firmware(const Kind& kind) {
        return CliFleet::Firmware(kind.header, kind.blockBytes * 4 + 9); // five blocks
    }

    // The image with one bit changed in `block`.
    QByteArray DiffersAt(const Kind& kind, int block) const {
        QByteArray flash = image;
        const qsizetype at = static_cast<qsizetype>(block) * kind.blockBytes + 3;
        flash[at] = static_cast<char>(flash[at] ^ 0x10);
        return flash;
    }

    // Device k holds the image, or differs from it at block differsAt[k].
    void StartHolding(bool overTcp, const std::vector<std::optional<int>>& differsAt) {
        const Kind& kind = KindFor(overTcp);
        StartDevices(kind.code, static_cast<int>(differsAt.size()), overTcp,
                     [&](int index, devsim::DeviceOptions& options) {
                         const auto& at = differsAt[static_cast<std::size_t>(index)];
                         options.flashImage = at ? DiffersAt(kind, *at) : image;
                         heldAtStart.push_back(options.flashImage);
                     });
    }

    QStringList Links(bool overTcp) const {
        QStringList arguments;
        for (const auto& sim : sims) {
            arguments << (overTcp ? QStringLiteral("--tcp") : QStringLiteral("--port"))
                      << (overTcp ? QStringLiteral("127.0.0.1:%1").arg(sim->port())
                                  : sim->slavePath());
        }
        return arguments;
    }

    // The records of the devices' ends; a device about to be erased has one before, "in-progress".
    QList<QJsonObject> Records(const QString& path) const {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QList<QJsonObject> ends;
        for (const QJsonObject& record : JsonEvents(file.readAll())) {
            if (record.value(QStringLiteral("outcome")).toString() !=
                QStringLiteral("in-progress")) {
                ends.append(record);
            }
        }
        return ends;
    }
};

struct OneCase {
    const char* name;
    bool overTcp;
    std::optional<int> differsAt;
};

void PrintTo(const OneCase& c, std::ostream* out) {
    *out << c.name;
}

class CliVerifyOne : public CliVerify, public ::testing::WithParamInterface<OneCase> {};

// One device: the flash is read and compared, nothing is erased or written, and the device is
// sent its run command whatever was found.
TEST_P(CliVerifyOne, ReadsComparesWritesNothingAndStartsTheDeviceAgain) {
    const OneCase& c = GetParam();
    const Kind& kind = KindFor(c.overTcp);
    const QString path = Firmware(kind);
    StartHolding(c.overTcp, {c.differsAt});
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));

    const CliRun run = RunCli(QStringList{QStringLiteral("verify"), path, QStringLiteral("--json"),
                                          QStringLiteral("--report"), report} +
                              Links(c.overTcp));
    const bool same = !c.differsAt;
    ASSERT_EQ(run.exitCode, same ? 0 : 8) << run.out.constData() << run.err.constData();
    const QList<QJsonObject> events = JsonEvents(run.out);
    ASSERT_FALSE(events.isEmpty());
    const QJsonObject result = events.last();
    EXPECT_EQ(result.value(QStringLiteral("event")).toString(), QStringLiteral("result"));
    EXPECT_EQ(result.value(QStringLiteral("step")).toString(), QStringLiteral("verify"));
    EXPECT_EQ(result.value(QStringLiteral("row")).toInt(), same ? 21 : 20);
    EXPECT_EQ(result.value(QStringLiteral("exit")).toInt(-1), same ? 0 : 8);
    if (same) {
        EXPECT_TRUE(result.value(QStringLiteral("differs_at_block")).isUndefined());
    } else {
        EXPECT_EQ(result.value(QStringLiteral("differs_at_block")).toInt(-1), *c.differsAt);
        EXPECT_TRUE(result.value(QStringLiteral("detail"))
                        .toString()
                        .startsWith(QStringLiteral("block %1 ").arg(*c.differsAt)));
    }
    // From "Verifying ..." on, the verify phase's events and no program phase's.
    int programEvents = 0;
    bool verifying = false;
    for (const QJsonObject& event : events) {
        verifying = verifying || event.value(QStringLiteral("row")).toInt() == 19;
        if (!verifying) {
            continue; // the connect's own
        }
        programEvents += event.value(QStringLiteral("bar")).toString() == u"program" ? 1 : 0;
        const QString counter = event.value(QStringLiteral("name")).toString();
        programEvents += counter == u"erase" || counter == u"program" ? 1 : 0;
        programEvents += event.value(QStringLiteral("row")).toInt() == 16 ? 1 : 0;
    }
    EXPECT_EQ(programEvents, 0);

    const devsim::DevsimServer& sim = *sims.front();
    EXPECT_EQ(ErasesOrWrites(sim, kind), 0);
    ExpectStarted(sim, kind);
    EXPECT_EQ(sim.flash().left(image.size()), heldAtStart.front());

    const QList<QJsonObject> records = Records(report);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value(QStringLiteral("step")).toString(), QStringLiteral("verify"));
    EXPECT_EQ(records[0].value(QStringLiteral("device_state")).toString(),
              same ? QStringLiteral("running-new") : QStringLiteral("released"));
    EXPECT_EQ(records[0].value(QStringLiteral("blocks_sent")).toInt(-1), 0);
    EXPECT_EQ(records[0].value(QStringLiteral("differs_at_block")).toInt(-1),
              c.differsAt.value_or(-1));
}

INSTANTIATE_TEST_SUITE_P(Links, CliVerifyOne,
                         ::testing::Values(OneCase{"identical_pty", false, std::nullopt},
                                           OneCase{"differs_at_2_pty", false, 2},
                                           OneCase{"identical_tcp", true, std::nullopt},
                                           OneCase{"differs_at_0_tcp", true, 0}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Several targets: an identical device, a differing one and one that never answers; the
// summary counts the identical with the skipped and the exit code is the first failure's.
TEST_F(CliVerify, SeveralTargetsOverTcpEndInOneSummary) {
    const QString path = Firmware(kTcpKind);
    StartHolding(true, {std::nullopt, 3});
    devsim::DeviceOptions silent;
    silent.kind = QLatin1String(kTcpKind.code);
    silent.faults.silent = true;
    sims.push_back(std::make_unique<devsim::DevsimServer>(silent));
    ASSERT_TRUE(sims.back()->startTcp(0));

    const CliRun run =
        RunCli(QStringList{QStringLiteral("verify"), path, QStringLiteral("--json")} + Links(true));
    EXPECT_EQ(run.exitCode, 8) << run.out.constData() << run.err.constData();
    const QJsonObject summary = Summary(run);
    ASSERT_EQ(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
    EXPECT_EQ(summary.value(QStringLiteral("skipped")).toInt(-1), 1);
    EXPECT_EQ(summary.value(QStringLiteral("failed")).toInt(-1), 2);
    EXPECT_EQ(summary.value(QStringLiteral("upgraded")).toInt(-1), 0);
    const QJsonArray devices = summary.value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices[0].toObject().value(QStringLiteral("device_state")).toString(),
              QStringLiteral("running-new"));
    EXPECT_EQ(devices[1].toObject().value(QStringLiteral("differs_at_block")).toInt(-1), 3);
    EXPECT_EQ(devices[1].toObject().value(QStringLiteral("device_state")).toString(),
              QStringLiteral("released"));
    EXPECT_EQ(devices[2].toObject().value(QStringLiteral("exit")).toInt(-1), 4);
    EXPECT_EQ(devices[2].toObject().value(QStringLiteral("device_state")).toString(),
              QStringLiteral("unreached"));
    for (std::size_t index = 0; index < 2; ++index) {
        EXPECT_EQ(ErasesOrWrites(*sims[index], kTcpKind), 0) << index;
        ExpectStarted(*sims[index], kTcpKind);
        EXPECT_EQ(sims[index]->flash().left(image.size()), heldAtStart[index]) << index;
    }
}

// upgrade --skip-identical: the device holding the image is started again and nothing more;
// the one that differs is upgraded on the same connect, its reads ending at its first
// differing block.
TEST_F(CliVerify, SkipIdenticalWritesOnlyTheDeviceThatDiffers) {
    for (const bool overTcp : {false, true}) {
        sims.clear();
        heldAtStart.clear();
        const Kind& kind = KindFor(overTcp);
        const QString path = Firmware(kind);
        StartHolding(overTcp, {std::nullopt, 1});
        const QString report = dir.filePath(QStringLiteral("skip-%1.jsonl").arg(overTcp));
        const CliRun run =
            RunCli(QStringList{QStringLiteral("upgrade"), path, QStringLiteral("--skip-identical"),
                               QStringLiteral("--json"), QStringLiteral("--report"), report} +
                   Links(overTcp));
        ASSERT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
        const QJsonObject summary = Summary(run);
        EXPECT_EQ(summary.value(QStringLiteral("upgraded")).toInt(-1), 1) << overTcp;
        EXPECT_EQ(summary.value(QStringLiteral("skipped")).toInt(-1), 1) << overTcp;

        const devsim::DevsimServer& same = *sims[0];
        EXPECT_EQ(ErasesOrWrites(same, kind), 0) << overTcp;
        ExpectStarted(same, kind);

        const devsim::DevsimServer& differs = *sims[1];
        EXPECT_EQ(differs.flash().left(image.size()), image) << overTcp;
        EXPECT_TRUE(differs.started()) << overTcp;
        // Reads of blocks 0 and 1, then the write; no poll or entry once the reads began.
        const QByteArray firstRead = kind.prefix + "R0000";
        QList<QByteArray> afterFirstRead;
        for (const devsim::FrameRecord& frame : differs.frames()) {
            if (ErasesOrWrites(frame, kind)) {
                break;
            }
            if (frame.received && (!afterFirstRead.isEmpty() || frame.text == firstRead)) {
                afterFirstRead << frame.text;
            }
        }
        const QByteArray secondBlock =
            kind.prefix + "R" +
            QByteArray::number(kind.blockBytes, 16).toUpper().rightJustified(4, '0');
        // The program phase's own opening follows the reads.
        EXPECT_EQ(afterFirstRead, QList<QByteArray>({firstRead, secondBlock, kind.prefix + "B"}))
            << overTcp;

        const QList<QJsonObject> records = Records(report);
        ASSERT_EQ(records.size(), 2);
        for (const QJsonObject& record : records) {
            EXPECT_EQ(record.value(QStringLiteral("step")).toString(), QStringLiteral("upgrade"));
            EXPECT_EQ(record.value(QStringLiteral("device_state")).toString(),
                      QStringLiteral("running-new"));
        }
    }
}

// A rerun with --skip-identical of a finished upgrade touches no device's flash.
TEST_F(CliVerify, SecondRunWithSkipIdenticalErasesAndWritesNothing) {
    const QString path = Firmware(kTcpKind);
    StartDevices(kTcpKind.code, 2, true);
    const QStringList upgrade =
        QStringList{QStringLiteral("upgrade"), path, QStringLiteral("--json")} + Links(true);
    ASSERT_EQ(RunCli(upgrade).exitCode, 0);
    std::vector<qsizetype> framesBefore;
    for (const auto& sim : sims) {
        framesBefore.push_back(sim->frames().size());
    }
    const CliRun again = RunCli(upgrade + QStringList{QStringLiteral("--skip-identical")});
    ASSERT_EQ(again.exitCode, 0) << again.out.constData();
    EXPECT_EQ(Summary(again).value(QStringLiteral("skipped")).toInt(-1), 2);
    for (std::size_t index = 0; index < sims.size(); ++index) {
        const QList<devsim::FrameRecord> frames = sims[index]->frames();
        for (qsizetype at = framesBefore[index]; at < frames.size(); ++at) {
            EXPECT_FALSE(ErasesOrWrites(frames[at], kTcpKind)) << frames[at].text.constData();
        }
    }
}

TEST_F(CliVerify, VerifyRefusesTheSkipOptions) {
    const QString path = Firmware(kTcpKind);
    for (const char* option : {"--skip-identical", "--skip-upgraded"}) {
        const CliRun run = RunCli({QStringLiteral("verify"), path, QLatin1String(option),
                                   QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:1")});
        EXPECT_EQ(run.exitCode, 2) << option;
    }
}

} // namespace
} // namespace uprovia
