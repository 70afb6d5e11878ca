// The exit code of a whole run: the first target, in the order given, that was not upgraded,
// and a lost record where everything else went well.
#include "fleet/fleet_runner.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

// One device's end in a word: U upgraded, T type mismatch, C no connection, V verify failed,
// I interrupted while running, S not started after a stop, N not run (its line stopped),
// H not run (another station held its line).
DeviceRun End(char end) {
    DeviceRun run;
    run.ran = end != 'S' && end != 'N' && end != 'H';
    run.stopRequested = end == 'S';
    run.lineHeldElsewhere = end == 'H';
    run.connect.outcome = end == 'T'   ? ConnectOutcome::TypeMismatch
                          : end == 'C' ? ConnectOutcome::NoConnection
                          : end == 'I' ? ConnectOutcome::Interrupted
                                       : ConnectOutcome::Connected;
    if (end == 'U' || end == 'V') {
        run.connect.image.emplace();
        run.upgrade.emplace();
        run.upgrade->outcome = end == 'U' ? UpgradeOutcome::Upgraded : UpgradeOutcome::VerifyFailed;
    }
    return run;
}

struct ExitCase {
    const char* name;
    const char* ends;
    ExitCode exit;
};

void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class RunExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(RunExit, IsTheFirstTargetNotUpgraded) {
    std::vector<DeviceRun> runs;
    for (const char* end = GetParam().ends; *end != '\0'; ++end) {
        runs.push_back(End(*end));
    }
    EXPECT_EQ(FleetExit(runs), GetParam().exit);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunExit,
    ::testing::Values(ExitCase{"EveryDeviceUpgraded", "UUU", ExitCode::Ok},
                      ExitCase{"FirstFailureInTargetOrder", "UVTC", ExitCode::Verify},
                      ExitCase{"MismatchBeforeNoAnswer", "UTC", ExitCode::TypeError},
                      ExitCase{"InterruptedDevice", "UIS", ExitCode::Interrupted},
                      ExitCase{"NotStartedAfterAStop", "USU", ExitCode::Interrupted},
                      ExitCase{"NotRunIsPassedOverForALaterEnd", "NTU", ExitCode::TypeError},
                      ExitCase{"OnlyNotRun", "UN", ExitCode::ConnectError},
                      ExitCase{"LineHeldElsewhereIsAPortInUse", "UHV", ExitCode::OpenPort},
                      ExitCase{"LineHeldAfterAFailureInTargetOrder", "VH", ExitCode::Verify}),
    [](const ::testing::TestParamInfo<ExitCase>& param) { return param.param.name; });

TEST(RunExit, ALostRecordChangesOnlyASuccess) {
    EXPECT_EQ(ExitWithRecords(ExitCode::Ok, true), ExitCode::Ok);
    EXPECT_EQ(ExitWithRecords(ExitCode::Ok, false), ExitCode::ReportFailed);
    EXPECT_EQ(ExitWithRecords(ExitCode::Verify, false), ExitCode::Verify);
    EXPECT_EQ(ExitWithRecords(ExitCode::Interrupted, false), ExitCode::Interrupted);
}

} // namespace
} // namespace uprovia
