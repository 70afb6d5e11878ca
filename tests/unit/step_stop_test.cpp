// A stop requested while a step runs, against the simulated device on a scripted link and a
// virtual clock: the step ends Interrupted at its next pause, closes the link and sends nothing
// more; above all it never starts firmware it did not finish.
#include "connect/connect_step.h"
#include "firmware_file.h"
#include "recording_view.h"
#include "simulated_bench.h"
#include "station/step_stop.h"
#include "upgrade/upgrade_step.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace uprovia {
namespace {

using testing::RecordingStore;
using testing::RecordingView;
using testing::ScriptedLink;
using testing::SimulatedBench;

constexpr int kBlocks = 24; // kind "31": a sector erase before blocks 0, 8 and 16

struct StopFixture : ::testing::Test {
    QTemporaryDir dir;
    RecordingView view;
    RecordingStore store;
    StepStop stop;
    SimulatedBench bench{Options()};
    StepInputs inputs;

    StopFixture() {
        const QString path = dir.filePath(QStringLiteral("fw.QLB"));
        EXPECT_TRUE(
            testing::WriteFirmwareFile(path, "QLVXN7    V1", testing::PatternImage(64 * kBlocks)));
        inputs.filePath = path;
        inputs.headerText = "QLVXN7    V1";
        inputs.deviceTypeCode = QStringLiteral("31");
    }

    static devsim::DeviceOptions Options() {
        devsim::DeviceOptions options;
        options.kind = QStringLiteral("31");
        return options;
    }

    qsizetype Writes() const { return static_cast<qsizetype>(bench.link.writes().size()); }
};

struct StopCase {
    const char* name;
    const char* request; // the stop is requested while the device handles this request ...
    int occurrence;      // ... the n-th one whose text starts so
    ConnectOutcome connect;
    std::optional<UpgradeOutcome> upgrade; // none: step 3 does not run
    int runCommands;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class StopDuring : public StopFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuring, EndsAtTheNextPauseAndSendsNothingMore) {
    const StopCase& c = GetParam();
    int seen = 0;
    qsizetype writesAtStop = -1;
    qsizetype viewCallsAtStop = -1;
    bench.heard = [&](const QString& text) {
        if (text.startsWith(QLatin1String(c.request)) && ++seen == c.occurrence) {
            stop.request();
            writesAtStop = Writes();
            viewCallsAtStop = view.calls.size();
        }
    };

    const ConnectResult connected =
        RunConnectStep(inputs, bench.link, bench.clock, view, store, &stop);
    ASSERT_EQ(connected.outcome, c.connect);
    if (c.upgrade) {
        ASSERT_TRUE(connected.image.has_value());
        EXPECT_EQ(
            RunUpgradeStep(inputs, &*connected.image, bench.link, bench.clock, view, &stop).outcome,
            *c.upgrade);
    }

    ASSERT_GE(writesAtStop, 1) << "the stop was requested";
    EXPECT_EQ(Writes(), writesAtStop) << "a frame went out after the stop";
    EXPECT_EQ(bench.sent.filter(QStringLiteral("X")).size(), c.runCommands);
    EXPECT_EQ(bench.device.started(), c.runCommands > 0);
    EXPECT_FALSE(bench.link.isOpen());
    EXPECT_EQ(bench.link.events().back().type, ScriptedLink::Event::Type::Close);
    if (c.upgrade.value_or(UpgradeOutcome::Interrupted) == UpgradeOutcome::Interrupted) {
        // The operator asked for the end: busy stops, no end text, no tone.
        const QStringList since = view.calls.mid(viewCallsAtStop);
        EXPECT_EQ(view.calls.last(), QStringLiteral("busy 0"));
        EXPECT_TRUE(since.filter(QStringLiteral("tone")).isEmpty())
            << since.join(u',').toStdString();
    }
    if (c.upgrade == UpgradeOutcome::Interrupted) {
        EXPECT_TRUE(bench.device.inLoader()) << "the device waits in its loader for a new try";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StopDuring,
    ::testing::Values(
        StopCase{"ConnectEntryRequest", "H", 1, ConnectOutcome::Interrupted, std::nullopt, 0},
        StopCase{"ConnectLoaderPoll", "A", 1, ConnectOutcome::Interrupted, std::nullopt, 0},
        StopCase{"ProgramOpening", "B", 2, ConnectOutcome::Connected, UpgradeOutcome::Interrupted,
                 0},
        StopCase{"SectorErase", "E", 2, ConnectOutcome::Connected, UpgradeOutcome::Interrupted, 0},
        StopCase{"Program", "P", 3, ConnectOutcome::Connected, UpgradeOutcome::Interrupted, 0},
        StopCase{"Verify", "R", 5, ConnectOutcome::Connected, UpgradeOutcome::Interrupted, 0},
        StopCase{"LastReadBeforeExecute", "R", kBlocks, ConnectOutcome::Connected,
                 UpgradeOutcome::Interrupted, 0},
        // Past the first run command the device is starting: the repeat and the wait for the
        // start are skipped, and the upgrade is done.
        StopCase{"FirstRunCommand", "X", 1, ConnectOutcome::Connected, UpgradeOutcome::Upgraded,
                 1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A stop that came before a step began: the step ends at once and the link is never opened.
TEST_F(StopFixture, StopBeforeTheStepsLeavesTheLinkUntouched) {
    const std::optional<FirmwareImage> image =
        LoadFirmwareImage(inputs.filePath, inputs.deviceTypeCode).image;
    ASSERT_TRUE(image.has_value());
    stop.request();

    EXPECT_EQ(RunConnectStep(inputs, bench.link, bench.clock, view, store, &stop).outcome,
              ConnectOutcome::Interrupted);
    EXPECT_EQ(RunUpgradeStep(inputs, &*image, bench.link, bench.clock, view, &stop).outcome,
              UpgradeOutcome::Interrupted);
    EXPECT_TRUE(bench.link.events().empty());
    EXPECT_EQ(store.saves, 0);
    EXPECT_EQ(view.calls, QStringList({"busy 0", "busy 0"}));
}

} // namespace
} // namespace uprovia
