// The record of a device's run: built from what the connect and upgrade steps return, against
// the simulated device on a scripted link and a virtual clock.
#include "connect/connect_step.h"
#include "firmware_file.h"
#include "recording_view.h"
#include "report/run_record.h"
#include "simulated_bench.h"
#include "upgrade/upgrade_step.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace uprovia {
namespace {

using testing::RecordingStore;
using testing::RecordingView;
using testing::SimulatedBench;

struct RecordCase {
    const char* name;
    const char* code;
    const char* header;
    // The image's size in bytes; the file written adds a 16-byte header, so file_size is 16 +
    // imageBytes.
    int imageBytes;
    // Changes the simulated device before the bench is built, e.g. making block 2 corrupt.
    std::function<void(devsim::DeviceOptions&)> shape;
    int row;
    // The record's exit code. The outcome key follows from it: 0 is "upgraded", 8 is
    // "verify-failed", anything else "program-failed".
    int exit;
    int blocks;
    int blocksSent;
    // The expected blocks_not_read_back. Like bytesNotSent it is read with a default of -1, so a
    // missing key fails even when 0 is expected.
    int notReadBack;
    int bytesNotSent;
    bool modelCompared;
    // The expected upgrade_line text, as the record writes it for the kind.
    const char* upgradeLine;
};

void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.name;
}

class RunRecordFacts : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RunRecordFacts, RecordSaysWhatWasSentAndHowItEnded) {
    const RecordCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.QLB"));
    ASSERT_TRUE(testing::WriteFirmwareFile(path, c.header, testing::PatternImage(c.imageBytes)));
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.code);
    // The shape runs before SimulatedBench is built, so any faults are present from the first
    // request.
    c.shape(options);
    SimulatedBench bench(options);
    RecordingView view;
    RecordingStore store;
    StepInputs inputs;
    inputs.filePath = path;
    inputs.headerText = c.header;
    inputs.deviceTypeCode = QString::fromLatin1(c.code);
    inputs.settings.ComPortName = QStringLiteral("/dev/ttyUSB3");

    // Connecting must produce the parsed image, because the upgrade step and the record both take
    // a pointer to it.
    const ConnectResult connected = RunConnectStep(inputs, bench.link, bench.clock, view, store);
    ASSERT_TRUE(connected.image.has_value());
    const UpgradeResult upgraded =
        RunUpgradeStep(inputs, &*connected.image, bench.link, bench.clock, view);
    // The file facts are read from the same path, giving the hash and size the record must repeat.
    const FileFacts file = ReadFileFacts(path, c.header);
    const QByteArray line = RecordLine({.program = QStringLiteral("test"),
                                        .version = QStringLiteral("9.9"),
                                        .host = QStringLiteral("bench"),
                                        .station = QStringLiteral("bench-station"),
                                        .languageIndex = 0},
                                       {.inputs = &inputs,
                                        .file = &file,
                                        .connect = &connected,
                                        .upgrade = &upgraded,
                                        .image = &*connected.image,
                                        .deviceText = {},
                                        .notStarted = nullptr});

    // The line must contain no newline, since a report holds one record per line.
    ASSERT_FALSE(line.contains('\n'));
    // fromJson gives an empty object for text that does not parse, which the next check catches
    // and prints.
    const QJsonObject record = QJsonDocument::fromJson(line).object();
    ASSERT_FALSE(record.isEmpty()) << line.constData();
    QFile bytes(path);
    ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
    // The hash covers the whole file, header included, as lowercase hex.
    EXPECT_EQ(record.value(QStringLiteral("file_sha256")).toString().toLatin1(),
              QCryptographicHash::hash(bytes.readAll(), QCryptographicHash::Sha256).toHex());
    // For ReaderWithPartialLastBlock: 64 × 4 + 9 = 265 image bytes, so the file is 281 bytes.
    EXPECT_EQ(record.value(QStringLiteral("file_size")).toInt(), 16 + c.imageBytes);
    EXPECT_EQ(record.value(QStringLiteral("header")).toString(), QLatin1String(c.header));
    EXPECT_EQ(record.value(QStringLiteral("step")).toString(), QStringLiteral("upgrade"));
    EXPECT_EQ(record.value(QStringLiteral("address")).toString(), QStringLiteral("/dev/ttyUSB3"));
    EXPECT_EQ(record.value(QStringLiteral("kind")).toString(), QLatin1String(c.code));
    EXPECT_EQ(record.value(QStringLiteral("row")).toInt(), c.row);
    EXPECT_EQ(record.value(QStringLiteral("exit")).toInt(-1), c.exit);
    EXPECT_EQ(record.value(QStringLiteral("blocks")).toInt(), c.blocks);
    EXPECT_EQ(record.value(QStringLiteral("blocks_sent")).toInt(), c.blocksSent);
    EXPECT_EQ(record.value(QStringLiteral("blocks_not_read_back")).toInt(-1), c.notReadBack);
    EXPECT_EQ(record.value(QStringLiteral("image_bytes_not_sent")).toInt(-1), c.bytesNotSent);
    EXPECT_EQ(record.value(QStringLiteral("model_compared")).toBool(), c.modelCompared);
    EXPECT_EQ(record.value(QStringLiteral("upgrade_line")).toString(),
              QLatin1String(c.upgradeLine));
    // The key programs read, from the step's end, whatever text the row has.
    EXPECT_EQ(record.value(QStringLiteral("outcome")).toString(),
              QLatin1String(c.exit == 0   ? "upgraded"
                            : c.exit == 8 ? "verify-failed"
                                          : "program-failed"));
    EXPECT_EQ(record.value(QStringLiteral("station")).toString(), QStringLiteral("bench-station"));
    const QJsonObject phases = record.value(QStringLiteral("phase_ms")).toObject();
    // Connecting and programming both advance the virtual clock, so each phase takes more than 0
    // ms.
    EXPECT_GT(phases.value(QStringLiteral("connect")).toInt(), 0);
    EXPECT_GT(phases.value(QStringLiteral("program")).toInt(), 0);
    if (c.exit == 0) {
        EXPECT_TRUE(record.value(QStringLiteral("run_answered")).toBool());
        // Two 100 ms pauses and the wait for the new firmware, on the virtual clock.
        EXPECT_GE(phases.value(QStringLiteral("execute")).toInt(), 1200);
    } else {
        // When the run ends before execute, run_answered and the execute phase must be null, not
        // false or 0.
        EXPECT_TRUE(record.value(QStringLiteral("run_answered")).isNull());
        EXPECT_TRUE(phases.value(QStringLiteral("execute")).isNull());
    }
}

// 265 bytes give 5 blocks, the last one partial; 330 bytes also give 5 blocks but leave 10 bytes
// unsent. The corrupt block 2 ends with exit 8 and row 20.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RunRecordFacts,
    ::testing::Values(
        RecordCase{"ReaderWithPartialLastBlock", "31", "QLVXN7    V1", 64 * 4 + 9,
                   [](devsim::DeviceOptions&) {}, 23, 0, 5, 5, 0, 0, true, "115200,E,8,1"},
        RecordCase{"VerifyLeavesTwentyBlocksUnread", "80", "QLVX468-3D V1", 64 * 820,
                   [](devsim::DeviceOptions&) {}, 23, 0, 820, 820, 20, 0, true, "115200,N,8,1"},
        RecordCase{"WholeBlocksLeaveTheTailUnsent", "82", "QLVX468-3F V1", 64 * 5 + 10,
                   [](devsim::DeviceOptions&) {}, 23, 0, 5, 5, 0, 10, true, "19200,e,8,1"},
        RecordCase{"BothPhasesSkipTheSameBlocks", "50", "QLVXG7    V1", 64 * 956,
                   [](devsim::DeviceOptions&) {}, 23, 0, 956, 932, 0, 0, true, "115200,E,8,1"},
        RecordCase{"ModelNotCompared", "36", "QLVXP7-R1 V1", 64 * 3, [](devsim::DeviceOptions&) {},
                   23, 0, 3, 3, 0, 0, false, "115200,E,8,1"},
        RecordCase{"CorruptBlockEndsInVerify", "31", "QLVXN7    V1", 64 * 4,
                   [](devsim::DeviceOptions& o) { o.faults.corrupt = {2}; }, 20, 8, 4, 4, 0, 0,
                   true, "115200,E,8,1"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace uprovia
