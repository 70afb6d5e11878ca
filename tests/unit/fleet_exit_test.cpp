// The end of a whole run, decided once: the exit code (the first target, in the order given,
// that was not upgraded, and a lost record where everything else went well), each device's
// outcome, the verdict and what kept devices from starting.
#include "fleet/fleet_runner.h"
#include "fleet/run_end.h"

#include <gtest/gtest.h>

#include <QHash>

#include <algorithm>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace uprovia {
namespace {

// One device's end in a word: U upgraded, T type mismatch, C no connection, V verify failed,
// I interrupted while running, S not started after a stop, N not run (its line stopped),
// H not run (another station held its line), K not run (a canary failed), M not run (too many
// failures), F not run (the run stops at its first failure), P skipped (already upgraded).
DeviceRun End(char end) {
    // Letters in this table mark ends in which the device never ran. 'P' maps to NotRunCause::None
    // but still sits in the table, so a skipped device has ran false and carries no not-run cause.
    static const QHash<char, NotRunCause> kNotRun{
        {'S', NotRunCause::Interrupt}, {'N', NotRunCause::LineStop},
        {'H', NotRunCause::LineHeld},  {'K', NotRunCause::Canary},
        {'M', NotRunCause::MaxFailed}, {'F', NotRunCause::StopOnFailure},
        {'P', NotRunCause::None}};
    DeviceRun run;
    // Every letter outside the table (U, T, C, V, I, or an unknown one) sets ran to true.
    run.ran = !kNotRun.contains(end);
    // value() falls back to None for letters not in the table, so a device that ran carries no
    // not-run cause.
    run.notRunCause = kNotRun.value(end, NotRunCause::None);
    run.skipped = end == 'P';
    run.stopRequested = end == 'S';
    run.lineHeldElsewhere = end == 'H';
    // Each letter gets one connect outcome. All other letters, the not-run ones included, read as
    // Connected, so those devices differ only in ran, their cause and their flags.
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

// One parameter row: a name for the generated test, a string of End letters in target order, and
// the code FleetExit must give for it.
struct ExitCase {
    const char* name;
    const char* ends;
    ExitCode exit;
};

// This lets googletest print a failing case by its name rather than by the struct's bytes.
void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class RunExit : public ::testing::TestWithParam<ExitCase> {};

// Runs are built in the string's order, because the exit code depends on which target comes first.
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

// A lost record turns only Ok into ReportFailed. Any failure code the devices already gave is
// kept, so the devices' own end is never hidden.
TEST(RunExit, ALostRecordChangesOnlyASuccess) {
    EXPECT_EQ(ExitWithRecords(ExitCode::Ok, true), ExitCode::Ok);
    EXPECT_EQ(ExitWithRecords(ExitCode::Ok, false), ExitCode::ReportFailed);
    EXPECT_EQ(ExitWithRecords(ExitCode::Verify, false), ExitCode::Verify);
    EXPECT_EQ(ExitWithRecords(ExitCode::Interrupted, false), ExitCode::Interrupted);
}

struct VerdictCase {
    const char* name;
    const char* ends;
    const char* verdict;
    // A null here means nothing held devices back from starting.
    const char* stoppedBy; // nullptr: null
    std::vector<const char*> outcomes;
};

void PrintTo(const VerdictCase& c, std::ostream* out) {
    *out << c.name;
}

class RunVerdict : public ::testing::TestWithParam<VerdictCase> {};

// This decodes a string of letters in the same way as the parameterized exit test. It is a
// function because the verdict test decodes each case twice.
std::vector<DeviceRun> Ends(const char* ends) {
    std::vector<DeviceRun> runs;
    for (const char* end = ends; *end != '\0'; ++end) {
        runs.push_back(End(*end));
    }
    return runs;
}

TEST_P(RunVerdict, IsDecidedOnceFromTheDevicesEnds) {
    const VerdictCase& c = GetParam();
    const RunEnd end = DecideRunEnd(Ends(c.ends));
    EXPECT_STREQ(end.verdictKey(), c.verdict);
    // StoppedByKey gives nullptr when nothing stopped the run. Whether each side is null is
    // checked first, and the strings are compared only when both sides have one.
    const char* stoppedBy = StoppedByKey(end.stoppedBy);
    EXPECT_EQ(stoppedBy == nullptr, c.stoppedBy == nullptr);
    if (stoppedBy != nullptr && c.stoppedBy != nullptr) {
        EXPECT_STREQ(stoppedBy, c.stoppedBy);
    }
    // ASSERT stops the test here if the lengths differ, because the loop below indexes both lists.
    ASSERT_EQ(end.outcomes.size(), c.outcomes.size());
    for (std::size_t index = 0; index < c.outcomes.size(); ++index) {
        EXPECT_STREQ(OutcomeKey(end.outcomes[index]), c.outcomes[index]) << "device " << index;
    }
    // The exit decided inside DecideRunEnd must equal FleetExit on the same ends, so the two paths
    // cannot drift apart.
    EXPECT_EQ(end.exit, FleetExit(Ends(c.ends)));
    const std::string_view ends(c.ends);
    // notRun must count exactly the letters with a not-run cause (S, N, H, K, M, F). P is left
    // out, so a skipped device is not counted as not run even though ran is false for it.
    EXPECT_EQ(end.counts.notRun, std::count_if(ends.begin(), ends.end(), [](char device) {
                  return std::string_view("SNHKMF").find(device) != std::string_view::npos;
              }));
}

// A skip still leaves the run ok, and a failure with nothing stopping the run has no stoppedBy
// key. Each brake (canary, threshold, first failure, line stop, held line) names itself. In UNIS
// the interrupt outranks the line stop, and S shows as interrupted, not as not-run. A held line
// fails the run even when every device that ran was upgraded.
INSTANTIATE_TEST_SUITE_P(
    Ends, RunVerdict,
    ::testing::Values(
        VerdictCase{"EveryDeviceUpgraded", "UU", "ok", nullptr, {"upgraded", "upgraded"}},
        VerdictCase{"SkippedCountsAsDone", "UP", "ok", nullptr, {"upgraded", "skipped"}},
        VerdictCase{"AFailureWithNoBrake", "UV", "failed", nullptr, {"upgraded", "verify-failed"}},
        VerdictCase{
            "WrongModelAndNoAnswer", "TC", "failed", nullptr, {"wrong-model", "not-identified"}},
        VerdictCase{"CanaryKeptTheRestBack",
                    "TKK",
                    "failed",
                    "canary",
                    {"wrong-model", "not-run", "not-run"}},
        VerdictCase{"ThresholdKeptTheRestBack",
                    "VVM",
                    "failed",
                    "max-failed",
                    {"verify-failed", "verify-failed", "not-run"}},
        VerdictCase{
            "FirstFailureStopped", "VF", "failed", "stop-on-failure", {"verify-failed", "not-run"}},
        VerdictCase{"LineStopped", "CN", "failed", "line-stop", {"not-identified", "not-run"}},
        VerdictCase{
            "LineHeldElsewhereIsNeverOk", "UH", "failed", "line-held", {"upgraded", "not-run"}},
        VerdictCase{"InterruptOutranksTheLineStop",
                    "UNIS",
                    "failed",
                    "interrupt",
                    {"upgraded", "not-run", "interrupted", "interrupted"}},
        VerdictCase{"InterruptedWhileRunning", "I", "failed", "interrupt", {"interrupted"}}),
    [](const ::testing::TestParamInfo<VerdictCase>& param) { return param.param.name; });

TEST(RunVerdict, ALostRecordFailsTheRunAndOnlyADeviceThatEndedWellChangesItsOutcome) {
    RunEnd end = DecideRunEnd(Ends("UVU"));
    // recordLost on the upgraded device 0 turns its outcome into records-lost. On device 1, whose
    // verify failed, it changes nothing, and the exit stays Verify from that device.
    end.recordLost(0);
    end.recordLost(1);
    EXPECT_STREQ(OutcomeKey(end.outcomes[0]), "records-lost");
    EXPECT_STREQ(OutcomeKey(end.outcomes[1]), "verify-failed");
    EXPECT_STREQ(OutcomeKey(end.outcomes[2]), "upgraded");
    EXPECT_EQ(end.exit, ExitCode::Verify);
    EXPECT_STREQ(end.verdictKey(), "failed");

    RunEnd allUpgraded = DecideRunEnd(Ends("UU"));
    // otherRecordLost covers a record tied to no single device. With every device upgraded, it
    // turns the exit into ReportFailed and the verdict into failed, yet names nothing as having
    // stopped the run.
    allUpgraded.otherRecordLost(); // the list of failed targets, say
    EXPECT_EQ(allUpgraded.exit, ExitCode::ReportFailed);
    EXPECT_STREQ(allUpgraded.verdictKey(), "failed");
    EXPECT_EQ(allUpgraded.stoppedBy, StoppedBy::Nothing);
}

// Programs read the keys: each one is the contract's, and reads back as its outcome.
TEST(DeviceOutcomeKeys, AreTheStableKeysAndReadBack) {
    // Each outcome is paired with its key. Each key must be printed as written here and must parse
    // back to its outcome, so renaming a key breaks programs that read the output.
    const std::vector<std::pair<DeviceOutcome, const char*>> keys{
        {DeviceOutcome::Connected, "connected"},
        {DeviceOutcome::Upgraded, "upgraded"},
        {DeviceOutcome::Skipped, "skipped"},
        {DeviceOutcome::Identical, "identical"},
        {DeviceOutcome::NotIdentified, "not-identified"},
        {DeviceOutcome::WrongModel, "wrong-model"},
        {DeviceOutcome::PortFailed, "port-failed"},
        {DeviceOutcome::ProgramFailed, "program-failed"},
        {DeviceOutcome::VerifyFailed, "verify-failed"},
        {DeviceOutcome::FileError, "file-error"},
        {DeviceOutcome::NotRun, "not-run"},
        {DeviceOutcome::Interrupted, "interrupted"},
        {DeviceOutcome::RecordsLost, "records-lost"},
        {DeviceOutcome::InProgress, "in-progress"}};
    for (const auto& [outcome, key] : keys) {
        EXPECT_STREQ(OutcomeKey(outcome), key);
        EXPECT_EQ(OutcomeFromKey(QString::fromLatin1(key)), outcome) << key;
    }
    // A display message or an empty string is not a key and yields no outcome, rather than some
    // default.
    EXPECT_FALSE(OutcomeFromKey(u"Upgrade ok.").has_value());
    EXPECT_FALSE(OutcomeFromKey(u"").has_value());
}

} // namespace
} // namespace uprovia
