// Reruns that touch nothing done: the last record this station wrote of each device in an
// earlier run's report decides which targets a plan skips; a line that is not a record and may
// be a device's last leaves that device to run.
#include "fleet/run_plan.h"
#include "report/last_records.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace uprovia {
namespace {

// The plan's firmware hash is kSha, so a record counts toward a skip only when its file_sha256
// equals kSha; kOtherSha is any different hash, and a record with it leaves the target to run, as
// in UpgradedWithAnotherFile and UpgradedWithAnotherFileByOutcome.
constexpr char kSha[] = "aa11";
constexpr char kOtherSha[] = "bb22";
// Records that carry no station are told apart by host, so site-9 in UpgradedByAnotherHost is not
// this station. Stamped records are told apart by station, so station-9 on the same host bench-3
// is still another station.
constexpr char kHere[] = "station-here";
constexpr char kHost[] = "bench-3";

// The station reading the reports below.
RecordReader Reader() {
    // upgradedText decides only for records without an outcome: "Upgrade ok." reads as Upgraded.
    // Where a record has an outcome, its text is ignored, as OutcomeFailedThoughTheTextSaysOk
    // shows.
    return {.station = QString::fromLatin1(kHere),
            .host = QString::fromLatin1(kHost),
            .upgradedText = QStringLiteral("Upgrade ok.")};
}

// A record as stations wrote them before records carried an outcome and a station: the text
// says how the device ended; `host` names the machine.
QByteArray Record(const char* step, const char* address, int id, const char* text,
                  const char* sha256 = kSha, const char* host = kHost) {
    return QStringLiteral("{\"step\":\"%1\",\"host\":\"%6\",\"link\":\"tcp\",\"address\":"
                          "\"%2\",\"id\":%3,\"text\":\"%4\",\"file_sha256\":\"%5\"}\n")
        .arg(QLatin1StringView(step), QLatin1StringView(address))
        .arg(id)
        .arg(QLatin1StringView(text), QLatin1StringView(sha256), QLatin1StringView(host))
        .toUtf8();
}

// A record that carries its outcome and its station; its text is for people only.
QByteArray Stamped(const char* outcome, const char* station = kHere, const char* sha256 = kSha,
                   const char* text = "Done (reworded)") {
    return QStringLiteral("{\"step\":\"upgrade\",\"host\":\"%1\",\"link\":\"tcp\",\"address\":"
                          "\"127.0.0.1:5003\",\"id\":1,\"text\":\"%2\",\"file_sha256\":\"%3\","
                          "\"outcome\":\"%4\",\"station\":\"%5\"}\n")
        .arg(QLatin1StringView(kHost), QLatin1StringView(text), QLatin1StringView(sha256),
             QLatin1StringView(outcome), QLatin1StringView(station))
        .toUtf8();
}

// Every call writes the same report.jsonl in dir, and WriteOnly truncates it, so a second call
// replaces the first report. A failed write is only an EXPECT, because the path must still be
// returned.
QString WriteReport(const QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.filePath(QStringLiteral("report.jsonl"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    return path;
}

QString TcpKey(int id) {
    LinkSettings settings;
    settings.NetIP = QStringLiteral("127.0.0.1");
    settings.NetPort = QStringLiteral("5003");
    return RecordDeviceKey(LinkKind::Tcp, settings, id);
}

// Device 1's third record, step "none" with "Already upgraded", does not replace its last kept
// record, which stays the "Upgrade ok." line. Device 2's last is the connect error, even though it
// upgraded earlier. The trailing empty line is not counted as unreadable.
TEST(LastRecords, KeepEachDevicesLastStep) {
    QTemporaryDir dir;
    const QByteArray text =
        Record("upgrade", "127.0.0.1:5003", 1, "Verify error!") +
        Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok.") +
        Record("none", "127.0.0.1:5003", 1, "Already upgraded") + // touched nothing
        Record("upgrade", "127.0.0.1:5003", 2, "Upgrade ok.") +
        Record("connect", "127.0.0.1:5003", 2, "Connect device error!") + "\n";
    const QString path = WriteReport(dir, text);

    const LastRecords records = ReadLastRecords(path, Reader());
    EXPECT_TRUE(records.opened);
    EXPECT_EQ(records.unreadableLines, 0);
    ASSERT_EQ(records.byDevice.size(), 2);
    EXPECT_EQ(records.byDevice.value(TcpKey(1)).text, QStringLiteral("Upgrade ok."));
    EXPECT_EQ(records.byDevice.value(TcpKey(1)).outcome, DeviceOutcome::Upgraded);
    // The records carry no station field, yet this holds because their host equals the reader's
    // host.
    EXPECT_TRUE(records.byDevice.value(TcpKey(1)).byThisStation);
    EXPECT_EQ(records.byDevice.value(TcpKey(1)).sha256, QByteArray(kSha));
    EXPECT_EQ(records.byDevice.value(TcpKey(2)).text, QStringLiteral("Connect device error!"));
    // Any outcome except Upgraded passes here.
    EXPECT_NE(records.byDevice.value(TcpKey(2)).outcome, DeviceOutcome::Upgraded);

    // The file is compared byte for byte after reading, so reading it must leave it unchanged.
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), text) << "the report is read, never rewritten";
}

// A line that is not a record may be any device's last: one that names a device ends that
// device's history unread, one that names none ends every history before it.
TEST(LastRecords, ALineThatIsNotARecordIsNeverPassedOverForAnOlderOne) {
    QTemporaryDir dir;
    const QString path =
        WriteReport(dir, Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok.") +
                             Record("upgrade", "127.0.0.1:5003", 2, "Upgrade ok.") +
                             "{\"step\":\"upgrade\",\"link\":\"tcp\",\"address\":\"127.0.0.1:"
                             "5003\",\"id\":2,\"te\n" +
                             Record("upgrade", "127.0.0.1:5003", 3, "Upgrade ok."));
    LastRecords records = ReadLastRecords(path, Reader());
    EXPECT_EQ(records.unreadableLines, 1);
    EXPECT_EQ(records.byDevice.value(TcpKey(1)).outcome, DeviceOutcome::Upgraded);
    // If the entry is missing, value() returns a default record, so this checks only that no
    // outcome is known for device 2.
    EXPECT_FALSE(records.byDevice.value(TcpKey(2)).outcome.has_value()) << "torn: its own";
    EXPECT_EQ(records.byDevice.value(TcpKey(3)).outcome, DeviceOutcome::Upgraded);

    // Here the torn line is cut before any address, and [1,2,3] is valid JSON but not an object.
    // Both count as unreadable, and both wipe device 1, which was written before them.
    const QString anonymous =
        WriteReport(dir, Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok.") +
                             "{\"step\":\"upgrade\",\"link\":\"tc\n" + "[1,2,3]\n" +
                             Record("upgrade", "127.0.0.1:5003", 3, "Upgrade ok."));
    records = ReadLastRecords(anonymous, Reader());
    EXPECT_EQ(records.unreadableLines, 2);
    EXPECT_FALSE(records.byDevice.value(TcpKey(1)).outcome.has_value());
    EXPECT_EQ(records.byDevice.value(TcpKey(3)).outcome, DeviceOutcome::Upgraded)
        << "written after the torn line";
}

// No reader is passed here, so ReadLastRecords must have a default for that argument.
TEST(LastRecords, NoFileIsNoRecord) {
    const LastRecords records = ReadLastRecords(QStringLiteral("/nonexistent/uprovia/report"));
    EXPECT_FALSE(records.opened);
    EXPECT_TRUE(records.byDevice.isEmpty());
}

struct SkipCase {
    const char* name;
    QByteArray report;
    bool skipped; // target tcp=127.0.0.1:5003 id=1 with the file kSha
};

// This lets gtest print the case name in failures instead of the report's bytes.
void PrintTo(const SkipCase& c, std::ostream* out) {
    *out << c.name;
}

class SkipUpgraded : public ::testing::TestWithParam<SkipCase> {};

// The plan has two tcp targets on one link, ids 1 and 2, and a firmware whose hash is kSha. Only
// target 0 may be skipped, and only as each case's report dictates.
TEST_P(SkipUpgraded, SkipsOnlyADeviceWhoseLastRecordIsThisFilesUpgrade) {
    const SkipCase& c = GetParam();
    QTemporaryDir dir;
    auto firmware = std::make_shared<FirmwareSnapshot>();
    firmware->sha256 = kSha;
    firmware->image = FirmwareImage{};
    PlanRequest request;
    request.common.deviceTypeCode = QStringLiteral("13");
    request.common.firmware = firmware;
    GivenTarget given;
    given.kind = LinkKind::Tcp;
    given.link = QStringLiteral("127.0.0.1:5003");
    given.deviceId = 1;
    request.targets.push_back(given);
    // push_back stored a copy, so changing deviceId here leaves target 0 at id 1.
    given.deviceId = 2; // never in the report: always runs
    request.targets.push_back(given);
    request.skipUpgradedIn = WriteReport(dir, c.report);
    request.recordReader = Reader();
    request.openFileLimit = 1024;

    const PlanResult planned = BuildRunPlan(request);
    ASSERT_TRUE(planned.plan.has_value());
    EXPECT_EQ(planned.plan->skipped(0), c.skipped);
    EXPECT_FALSE(planned.plan->skipped(1));
}

// LeftBeingWritten and OutcomeNotKnownHere show that a newer in-progress or unrecognised outcome
// beats an earlier upgrade. "identical" counts like "upgraded". TornLineAfterTheUpgrade ends
// without an address or newline, so it ends every history. The names become test names and must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Reports, SkipUpgraded,
    ::testing::Values(
        SkipCase{"UpgradedWithThisFile", Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok."),
                 true},
        SkipCase{"UpgradedWithAnotherFile",
                 Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok.", kOtherSha), false},
        SkipCase{"FailedLast",
                 Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok.") +
                     Record("upgrade", "127.0.0.1:5003", 1, "Program/Download error!"),
                 false},
        SkipCase{"UpgradedAfterAFailure",
                 Record("upgrade", "127.0.0.1:5003", 1, "Verify error!") +
                     Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok."),
                 true},
        SkipCase{"SkippedByTheRunBefore",
                 Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok.") +
                     Record("none", "127.0.0.1:5003", 1, "Already upgraded"),
                 true},
        SkipCase{"AnotherAddress", Record("upgrade", "127.0.0.1:5004", 1, "Upgrade ok."), false},
        SkipCase{"AnotherId", Record("upgrade", "127.0.0.1:5003", 3, "Upgrade ok."), false},
        SkipCase{"TornLineAfterTheUpgrade",
                 Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok.") + "{\"step\":\"upg", false},
        SkipCase{
            "TornLineOfAnotherDevice",
            Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok.") +
                "{\"step\":\"upgrade\",\"link\":\"tcp\",\"address\":\"127.0.0.1:5004\",\"id\":1,"
                "\"te\n",
            true},
        SkipCase{"EmptyReport", QByteArray(), false},
        SkipCase{"UpgradedByAnotherHost",
                 Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok.", kSha, "site-9"), false},
        SkipCase{"OutcomeUpgradedWhateverTheText", Stamped("upgraded"), true},
        SkipCase{"OutcomeFailedThoughTheTextSaysOk",
                 Stamped("program-failed", kHere, kSha, "Upgrade ok."), false},
        SkipCase{"IdenticalWithThisFile", Stamped("identical"), true},
        SkipCase{"UpgradedByAnotherStationOfTheSameHostName", Stamped("upgraded", "station-9"),
                 false},
        SkipCase{"UpgradedWithAnotherFileByOutcome", Stamped("upgraded", kHere, kOtherSha), false},
        SkipCase{"LeftBeingWritten", Stamped("upgraded") + Stamped("in-progress"), false},
        SkipCase{"OutcomeNotKnownHere", Stamped("upgraded") + Stamped("reflashed-twice"), false}),
    [](const ::testing::TestParamInfo<SkipCase>& param) { return param.param.name; });

} // namespace
} // namespace uprovia
