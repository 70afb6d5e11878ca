// Reruns that touch nothing done: the last record each device has in an earlier run's report,
// read past lines that are not records, decides which targets a plan skips.
#include "fleet/run_plan.h"
#include "report/last_records.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace uprovia {
namespace {

constexpr char kSha[] = "aa11";
constexpr char kOtherSha[] = "bb22";

QByteArray Record(const char* step, const char* address, int id, const char* text,
                  const char* sha256 = kSha) {
    return QStringLiteral("{\"step\":\"%1\",\"link\":\"tcp\",\"address\":\"%2\",\"id\":%3,"
                          "\"text\":\"%4\",\"file_sha256\":\"%5\"}\n")
        .arg(QLatin1StringView(step), QLatin1StringView(address))
        .arg(id)
        .arg(QLatin1StringView(text), QLatin1StringView(sha256))
        .toUtf8();
}

QString WriteReport(const QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.filePath(QStringLiteral("report.jsonl"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    return path;
}

TEST(LastRecords, KeepEachDevicesLastStepAndCountWhatIsNotARecord) {
    QTemporaryDir dir;
    const QByteArray text =
        Record("upgrade", "127.0.0.1:5003", 1, "Verify error!") +
        Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok.") +
        Record("none", "127.0.0.1:5003", 1, "Already upgraded") + // touched nothing
        "{\"step\":\"upgrade\",\"link\":\"tcp\",\"addr" +         // torn by a power cut
        "\n" + Record("upgrade", "127.0.0.1:5003", 2, "Upgrade ok.") +
        Record("connect", "127.0.0.1:5003", 2, "Connect device error!") + "not json at all\n" +
        "\n" + "[1,2,3]\n";
    const QString path = WriteReport(dir, text);

    const LastRecords records = ReadLastRecords(path);
    EXPECT_TRUE(records.opened);
    EXPECT_EQ(records.unreadableLines, 3);
    ASSERT_EQ(records.byDevice.size(), 2);
    LinkSettings settings;
    settings.NetIP = QStringLiteral("127.0.0.1");
    settings.NetPort = QStringLiteral("5003");
    const QString first = RecordDeviceKey(LinkKind::Tcp, settings, 1);
    EXPECT_EQ(records.byDevice.value(first).text, QStringLiteral("Upgrade ok."));
    EXPECT_EQ(records.byDevice.value(first).sha256, QByteArray(kSha));
    const QString second = RecordDeviceKey(LinkKind::Tcp, settings, 2);
    EXPECT_EQ(records.byDevice.value(second).text, QStringLiteral("Connect device error!"));

    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), text) << "the report is read, never rewritten";
}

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

void PrintTo(const SkipCase& c, std::ostream* out) {
    *out << c.name;
}

class SkipUpgraded : public ::testing::TestWithParam<SkipCase> {};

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
    given.deviceId = 2; // never in the report: always runs
    request.targets.push_back(given);
    request.skipUpgradedIn = WriteReport(dir, c.report);
    request.openFileLimit = 1024;

    const PlanResult planned = BuildRunPlan(request);
    ASSERT_TRUE(planned.plan.has_value());
    EXPECT_EQ(planned.plan->skipped(0), c.skipped);
    EXPECT_FALSE(planned.plan->skipped(1));
}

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
                 Record("upgrade", "127.0.0.1:5003", 1, "Upgrade ok.") + "{\"step\":\"upg", true},
        SkipCase{"EmptyReport", QByteArray(), false}),
    [](const ::testing::TestParamInfo<SkipCase>& param) { return param.param.name; });

} // namespace
} // namespace uprovia
