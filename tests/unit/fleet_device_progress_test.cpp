// Where a device of a run of several stands, as its row shows it, from the calls its steps make
// and from how its run ended; and the run's tally.
#include "device_run/device_state.h"
#include "fleet/device_progress.h"
#include "fleet/fleet_runner.h"
#include "station/step_view.h"
#include "station/text_rows.h"

#include <gtest/gtest.h>

namespace uprovia {
namespace {

TEST(DeviceProgress, FollowsTheStepsOfAnUpgrade) {
    DeviceProgress progress;
    EXPECT_EQ(progress.phase, DevicePhase::Waiting);
    progress = progress.started();
    EXPECT_EQ(progress.phase, DevicePhase::Connecting);
    progress =
        progress.afterStatus(TextRow::ConnectingDevice).afterStatus(TextRow::ConnectDeviceOk);
    EXPECT_EQ(progress.phase, DevicePhase::Connecting);

    progress = progress.afterStatus(TextRow::Programming).afterMaximum(ProgressBar::Program, 5);
    EXPECT_EQ(progress, (DeviceProgress{DevicePhase::Programming, 0, 5}));
    progress = progress.afterPosition(ProgressBar::Program, 3);
    EXPECT_EQ(progress, (DeviceProgress{DevicePhase::Programming, 3, 5}));
    progress = progress.afterPosition(ProgressBar::Program, 5).afterStatus(TextRow::ProgramOk);
    EXPECT_EQ(progress, (DeviceProgress{DevicePhase::Programming, 5, 5}));

    progress = progress.afterStatus(TextRow::Verifying).afterMaximum(ProgressBar::Verify, 4);
    EXPECT_EQ(progress, (DeviceProgress{DevicePhase::Verifying, 0, 4}));
    progress = progress.afterPosition(ProgressBar::Verify, 4).afterStatus(TextRow::VerifyOk);
    EXPECT_EQ(progress, (DeviceProgress{DevicePhase::Verifying, 4, 4}));

    progress = progress.afterStatus(TextRow::Upgrading);
    EXPECT_EQ(progress, (DeviceProgress{DevicePhase::Starting, 4, 4}));
    EXPECT_FALSE(progress.ended());
}

DeviceRun Upgraded() {
    DeviceRun run;
    run.ran = true;
    run.connect.outcome = ConnectOutcome::Connected;
    run.upgrade = UpgradeResult{};
    run.upgrade->outcome = UpgradeOutcome::Upgraded;
    return run;
}

DeviceRun VerifyFailed() {
    DeviceRun run = Upgraded();
    run.upgrade->outcome = UpgradeOutcome::VerifyFailed;
    return run;
}

DeviceRun Silent() {
    DeviceRun run;
    run.ran = true;
    run.connect.outcome = ConnectOutcome::NoConnection;
    return run;
}

DeviceRun StoppedInStep() {
    DeviceRun run = Upgraded();
    run.upgrade->outcome = UpgradeOutcome::Interrupted;
    return run;
}

DeviceRun LeftByItsLine() {
    DeviceRun run;
    run.notRunWhy = QStringLiteral("stopped after ID 2");
    return run;
}

DeviceRun StoppedBeforeStart() {
    DeviceRun run;
    run.stopRequested = true;
    run.notRunWhy = QStringLiteral("Interrupted");
    return run;
}

TEST(DeviceProgress, EndsAsTheRunEndedAndKeepsHowFarAFailureCame) {
    const DeviceProgress verifying{DevicePhase::Verifying, 2, 4};
    EXPECT_EQ(EndProgress(Upgraded(), verifying), (DeviceProgress{DevicePhase::Done, 4, 4}));
    EXPECT_EQ(EndProgress(VerifyFailed(), verifying), (DeviceProgress{DevicePhase::Failed, 2, 4}));
    EXPECT_EQ(EndProgress(Silent(), DeviceProgress{}.started()).phase, DevicePhase::Failed);
    EXPECT_EQ(EndProgress(StoppedInStep(), verifying),
              (DeviceProgress{DevicePhase::Interrupted, 2, 4}));
    EXPECT_EQ(EndProgress(LeftByItsLine(), DeviceProgress{}).phase, DevicePhase::NotRun);
    EXPECT_EQ(EndProgress(StoppedBeforeStart(), DeviceProgress{}).phase, DevicePhase::Interrupted);
    // A device that ended at once still shows a whole bar when upgraded.
    EXPECT_EQ(EndProgress(Upgraded(), DeviceProgress{}), (DeviceProgress{DevicePhase::Done, 1, 1}));
}

TEST(DeviceProgress, StepCallsAfterTheEndChangeNothing) {
    const DeviceProgress done =
        EndProgress(Upgraded(), DeviceProgress{DevicePhase::Starting, 4, 4});
    EXPECT_TRUE(done.ended());
    EXPECT_EQ(done.afterStatus(TextRow::Programming), done);
    EXPECT_EQ(done.afterMaximum(ProgressBar::Verify, 9), done);
    EXPECT_EQ(done.afterPosition(ProgressBar::Program, 1), done);
}

// A device the operator stopped is counted as stopped, never as failed or not run.
TEST(RunTally, CountsUpgradedFailedStoppedAndNotRun) {
    const std::vector<DeviceRun> runs = {Upgraded(),      VerifyFailed(),  Silent(),
                                         StoppedInStep(), LeftByItsLine(), StoppedBeforeStart(),
                                         Upgraded()};
    EXPECT_EQ(Tally(runs), (RunTally{.upgraded = 2, .failed = 2, .stopped = 2, .notRun = 1}));
    EXPECT_EQ(NotUpgraded(runs), (std::vector<std::size_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Tally(std::vector<DeviceRun>{}), RunTally{});
}

TEST(RunTally, CountsDevicesWhereTheyStandDuringARun) {
    std::vector<DeviceProgress> devices(8);
    const DevicePhase phases[] = {DevicePhase::Waiting,     DevicePhase::Connecting,
                                  DevicePhase::Programming, DevicePhase::Verifying,
                                  DevicePhase::Starting,    DevicePhase::Done,
                                  DevicePhase::Failed,      DevicePhase::Interrupted};
    for (std::size_t index = 0; index < devices.size(); ++index) {
        devices[index].phase = phases[index];
    }
    devices.push_back({.phase = DevicePhase::NotRun, .position = 0, .maximum = 0});
    EXPECT_EQ(
        Tally(devices),
        (RunTally{
            .upgraded = 1, .failed = 1, .stopped = 1, .notRun = 1, .running = 4, .waiting = 1}));
    EXPECT_EQ(Tally(std::vector<DeviceProgress>{}), RunTally{});
}

// Sorted by how badly they fared, the devices that need a look come first: an erased one
// before any other failure, the stopped and the not run after, the upgraded last.
TEST(DeviceSeverity, PutsTheWorstFirst) {
    const DeviceProgress started = DeviceProgress{}.started();
    const DeviceProgress verifying{DevicePhase::Verifying, 2, 4};
    const struct {
        const char* name;
        DeviceProgress progress;
        DeviceRun run;
    } inOrder[] = {
        {"failed", EndProgress(Silent(), started), Silent()},
        {"stopped", EndProgress(StoppedInStep(), verifying), StoppedInStep()},
        {"not run", EndProgress(LeftByItsLine(), DeviceProgress{}), LeftByItsLine()},
        {"in a step", verifying, DeviceRun{}},
        {"waiting", DeviceProgress{}, DeviceRun{}},
        {"upgraded", EndProgress(Upgraded(), verifying), Upgraded()},
    };
    for (std::size_t index = 1; index < std::size(inOrder); ++index) {
        EXPECT_LT(Severity(inOrder[index - 1].progress, inOrder[index - 1].run),
                  Severity(inOrder[index].progress, inOrder[index].run))
            << inOrder[index - 1].name << " before " << inOrder[index].name;
    }
    // A device whose erasing began is out of service: before every other failure.
    DeviceRun erased = VerifyFailed();
    erased.connect.loaderAnswered = true;
    erased.upgrade->erasingBegan = true;
    ASSERT_EQ(DeviceStateOf(erased), DeviceState::InLoaderErased);
    EXPECT_LT(Severity(EndProgress(erased, verifying), erased),
              Severity(EndProgress(Silent(), started), Silent()));
}

TEST(TimeLeft, ScalesTheTimeTakenByTheWorkLeft) {
    const DeviceProgress done = EndProgress(Upgraded(), DeviceProgress{});
    const DeviceProgress failed = EndProgress(Silent(), DeviceProgress{}.started());
    const DeviceProgress waiting{};
    const DeviceProgress halfProgrammed{DevicePhase::Programming, 50, 100};
    const DeviceProgress verified{DevicePhase::Starting, 100, 100};
    // Half the devices ended in 10 s: as long again.
    EXPECT_EQ(EstimateMsLeft({done, waiting}, 10000), 10000);
    EXPECT_EQ(EstimateMsLeft({failed, waiting}, 10000), 10000) << "a failure ends its work too";
    // Its connect (5 %) and half its blocks written (30 %) in 7 s: 65 % left.
    EXPECT_EQ(EstimateMsLeft({halfProgrammed}, 7000), 13000);
    // Read back whole in 9.5 s, its start (5 %) is left; every device ended, nothing is.
    EXPECT_EQ(EstimateMsLeft({verified}, 9500), 500);
    EXPECT_EQ(EstimateMsLeft({done, failed}, 9000), 0);
    // Too early to tell: nothing done yet, no time taken, no devices.
    EXPECT_FALSE(EstimateMsLeft({waiting, DeviceProgress{}.started()}, 5000));
    EXPECT_FALSE(EstimateMsLeft({done}, 0));
    EXPECT_FALSE(EstimateMsLeft({}, 5000));
}

} // namespace
} // namespace uprovia
