// One checked plan per run: whichever front end gives the targets (the command line's options,
// a targets file, the several-devices window's rows, the window's rerun of the failed devices
// of an earlier run), the same refusals hold, and only a request that passes them all gets a
// plan the runner can run. Output files that name one another are refused before anything is
// written.
#include "fleet/run_plan.h"
#include "fleet/target_rows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <tuple>

namespace uprovia {
namespace {

enum class FrontEnd { Options, TargetsFile, WindowRows, RerunOfFailed };

// Gives the front end's part of each parameterized test name at 393; the final "?" is reached only
// if a value outside the four cases reaches the switch.
const char* Name(FrontEnd from) {
    switch (from) {
    case FrontEnd::Options:
        return "Options";
    case FrontEnd::TargetsFile:
        return "TargetsFile";
    case FrontEnd::WindowRows:
        return "WindowRows";
    case FrontEnd::RerunOfFailed:
        return "RerunOfFailed";
    }
    return "?";
}

// Builds a serial row. The ids stay text such as "1-3" or "1,2", and GivenTargetsOfRows later
// turns them into one target per device. Every port row gets the same line setting.
TargetRow Port(const char* name, const char* ids) {
    return {.kind = LinkKind::Serial,
            .link = QString::fromLatin1(name),
            .ids = QString::fromLatin1(ids),
            .line = QStringLiteral("19200,e,8,1")};
}

TargetRow Tcp(const char* address, const char* ids) {
    return {.kind = LinkKind::Tcp,
            .link = QString::fromLatin1(address),
            .ids = QString::fromLatin1(ids),
            .line = {}};
}

// The devices the rows name, as each front end hands them to the plan.
std::vector<GivenTarget> GivenBy(FrontEnd from, const std::vector<TargetRow>& rows) {
    // Every front end starts from the same GivenTargetsOfRows conversion. The switch below changes
    // only the origin, or rebuilds the whole target, so kind, link and device id come from the
    // rows.
    std::vector<GivenTarget> given = GivenTargetsOfRows(rows).targets;
    for (std::size_t index = 0; index < given.size(); ++index) {
        GivenTarget& target = given[index];
        switch (from) {
        case FrontEnd::Options:
            // Targets from options carry no origin.
            target.origin.clear();
            break;
        case FrontEnd::TargetsFile:
            // The origin is the 1-based position in a file named t.txt: index 0 gives "t.txt:1",
            // index 2 gives "t.txt:3".
            target.origin = QStringLiteral("t.txt:%1").arg(index + 1);
            break;
        case FrontEnd::WindowRows:
            // Window rows keep whatever origin GivenTargetsOfRows set.
            break;
        case FrontEnd::RerunOfFailed: {
            // Devices that failed in an earlier run (of another file), given again.
            FleetTarget failed;
            // The target goes through a FleetTarget and back. The plan therefore sees it as
            // rebuilt from stored settings, not as the row gave it.
            failed.kind = target.kind;
            failed.deviceId = target.deviceId;
            failed.origin = target.origin;
            if (target.kind == LinkKind::Serial) {
                failed.settings.ComPortName = target.link;
                failed.settings.ComBaudRate = target.line;
            } else {
                // For TCP the link is split into host and port. An address given without a port
                // goes through SplitHostAndPort's own handling of that case.
                const HostAndPort split = SplitHostAndPort(target.link);
                failed.settings.NetIP = split.host;
                failed.settings.NetPort = split.port;
            }
            // The target is replaced in place, so the order, and with it the indices in
            // refusedTargets, stays the same for all four front ends.
            target = AsGiven(failed);
            break;
        }
        }
    }
    return given;
}

// One refusal scenario, run once per front end.
struct PlanCase {
    const char* name;
    const char* code;
    std::vector<TargetRow> rows;
    // The plan's open-file limit; every case but MoreLinesThanOpenFiles uses kPlenty, so only that
    // case can hit it.
    std::uint64_t openFileLimit;
    // The first refusal's reason and targets; none: a plan of every target.
    std::optional<PlanRefusal::Reason> refused;
    // Indices into the request's targets, compared in order with the first refusal's targets.
    // DeviceGivenTwice expects {2, 1}, the later duplicate first.
    std::vector<std::size_t> refusedTargets;
};

// The parameter pairs a front end with a case; Combine runs all 4 × 7 = 28 pairs.
class PlanFromEveryFrontEnd : public ::testing::TestWithParam<std::tuple<FrontEnd, PlanCase>> {};

TEST_P(PlanFromEveryFrontEnd, RefusesTheSameAndPlansOnlyWhatPasses) {
    const auto& [from, c] = GetParam();
    PlanRequest request;
    request.common.deviceTypeCode = QString::fromLatin1(c.code);
    request.targets = GivenBy(from, c.rows);
    request.openFileLimit = c.openFileLimit;
    // BuildRunPlan returns the refusals, the resolved targets, and a plan only when nothing was
    // refused.
    const PlanResult planned = BuildRunPlan(request);
    // Only the first refusal is checked. Its reason and targets must match, and DescribeRefusal
    // must give some text for it.
    if (c.refused) {
        EXPECT_FALSE(planned.plan.has_value());
        ASSERT_FALSE(planned.refusals.empty());
        EXPECT_EQ(planned.refusals.front().reason, *c.refused)
            << planned.refusals.front().why.toStdString();
        EXPECT_EQ(planned.refusals.front().targets, c.refusedTargets);
        EXPECT_FALSE(DescribeRefusal(planned.refusals.front(), planned.targets).isEmpty());
        return;
    }
    // The failure message shows the first refusal's description, telling why a case meant to pass
    // got no plan.
    ASSERT_TRUE(planned.plan.has_value())
        << DescribeRefusal(planned.refusals.front(), planned.targets).toStdString();
    // A plan keeps every given target in the given order, checked here by device id.
    ASSERT_EQ(planned.plan->targets().size(), request.targets.size());
    for (std::size_t index = 0; index < request.targets.size(); ++index) {
        EXPECT_EQ(planned.plan->targets()[index].deviceId, request.targets[index].deviceId);
    }
    // The plan's buses must be as many as GroupIntoBuses makes of the plan's own targets.
    EXPECT_EQ(planned.plan->buses().size(), GroupIntoBuses(planned.plan->targets()).size());
}

// 1 << 20 = 1048576 open files, far above what a few lines need, so the open-file limit refuses
// nothing.
const std::uint64_t kPlenty = 1U << 20;

INSTANTIATE_TEST_SUITE_P(
    Refusals, PlanFromEveryFrontEnd,
    ::testing::Combine(
        ::testing::Values(FrontEnd::Options, FrontEnd::TargetsFile, FrontEnd::WindowRows,
                          FrontEnd::RerunOfFailed),
        ::testing::Values(PlanCase{"ControllersOnTwoLines",
                                   "13",
                                   {Port("/dev/ttyUSB0", "1-3"), Tcp("10.0.0.5", "1")},
                                   kPlenty,
                                   std::nullopt,
                                   {}},
                          PlanCase{"SerialOnlyKindOverTcp",
                                   "31",
                                   {Port("/dev/ttyUSB0", "1"), Tcp("10.0.0.5", "1")},
                                   kPlenty,
                                   PlanRefusal::Reason::SerialOnly,
                                   {1}},
                          PlanCase{"ReadersCannotShareALine",
                                   "31",
                                   {Port("/dev/ttyUSB1", "4"), Port("/dev/ttyUSB0", "1,2")},
                                   kPlenty,
                                   PlanRefusal::Reason::SharedLine,
                                   {1, 2}},
                          PlanCase{"DeviceGivenTwice",
                                   "13",
                                   {Tcp("10.0.0.5:5003", "1,2"), Tcp("10.0.0.5", "2")},
                                   kPlenty,
                                   PlanRefusal::Reason::GivenTwice,
                                   {2, 1}},
                          PlanCase{"AddressThatNamesNoDevice",
                                   "13",
                                   {Tcp("10.0.0.5:0", "1")},
                                   kPlenty,
                                   PlanRefusal::Reason::Link,
                                   {0}},
                          // Three TCP lines need the files beside the lines and two each.
                          PlanCase{
                              "MoreLinesThanOpenFiles",
                              "13",
                              {Tcp("10.0.0.5", "1"), Tcp("10.0.0.6", "1"), Tcp("10.0.0.7", "1")},
                              33,
                              PlanRefusal::Reason::OpenFiles,
                              {}},
                          PlanCase{"FileOfNoKnownKind",
                                   "",
                                   {Port("/dev/ttyUSB0", "1")},
                                   kPlenty,
                                   PlanRefusal::Reason::Firmware,
                                   {}})),
    [](const ::testing::TestParamInfo<std::tuple<FrontEnd, PlanCase>>& param) {
        // Test names read like "RerunOfFailed_DeviceGivenTwice", so a failure names both the front
        // end and the case.
        return std::string(Name(std::get<0>(param.param))) + "_" + std::get<1>(param.param).name;
    });

// A check of the rows alone makes no plan, even of rows that would run.
TEST(RunPlan, CheckOnlyMakesNoPlan) {
    PlanRequest request;
    request.common.deviceTypeCode = QStringLiteral("13");
    request.targets = GivenBy(FrontEnd::WindowRows, {Port("/dev/ttyUSB0", "1")});
    request.openFileLimit = kPlenty;
    // With checkOnly set, rows that would pass are checked and resolved, but no plan is made.
    request.checkOnly = true;
    const PlanResult checked = BuildRunPlan(request);
    EXPECT_TRUE(checked.refusals.empty());
    EXPECT_FALSE(checked.plan.has_value());
    // The resolved targets are still returned, with the serial row's link filled in as the port
    // name.
    ASSERT_EQ(checked.targets.size(), 1U);
    EXPECT_EQ(checked.targets[0].settings.ComPortName, QStringLiteral("/dev/ttyUSB0"));
}

// ---- output files ----

struct FilesCase {
    // The case name, printed by PrintTo and used as the test name.
    const char* name;
    // Paths under a fresh folder holding fw.QLB, a symbolic link to it (link.QLB) and out/.
    std::vector<const char*> outputs;
    std::vector<const char*> inputs;
    // Whether the plan must be refused for SameFile.
    bool refused;
};

// gtest prints the parameter with PrintTo, so a failure shows the case name instead of raw bytes.
void PrintTo(const FilesCase& c, std::ostream* out) {
    *out << c.name;
}

class PlanOutputs : public ::testing::TestWithParam<FilesCase> {};

TEST_P(PlanOutputs, NeverNameOneFileTwiceNorAFileTheRunReads) {
    const FilesCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // out/ must exist for "out/../r.jsonl" to name the same file as "r.jsonl" once the path is
    // resolved.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    QFile existing(dir.filePath(QStringLiteral("fw.QLB")));
    // fw.QLB is created empty so the firmware input and the link's target really exist on disk.
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // link.QLB is a symbolic link to fw.QLB. Refusing it needs the plan to compare files, not only
    // spellings.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("fw.QLB")),
                            dir.filePath(QStringLiteral("link.QLB"))));

    PlanRequest request;
    request.common.deviceTypeCode = QStringLiteral("13");
    // There is a single valid serial target, so only the output and input files can cause a
    // refusal.
    request.targets = GivenBy(FrontEnd::Options, {Port("/dev/ttyUSB0", "1")});
    request.openFileLimit = kPlenty;
    for (const char* path : c.outputs) {
        // Every output is labelled --report, so ReportAndTraceOneFile gives the same path twice
        // under one label.
        request.outputs.push_back(
            {QStringLiteral("--report"), dir.filePath(QString::fromLatin1(path))});
    }
    for (const char* path : c.inputs) {
        request.inputs.push_back(
            {QStringLiteral("the firmware file"), dir.filePath(QString::fromLatin1(path))});
    }
    const PlanResult planned = BuildRunPlan(request);
    // A plan exists exactly when the case is not refused, including the case where three files and
    // one input all differ.
    EXPECT_EQ(planned.plan.has_value(), !c.refused);
    if (c.refused) {
        ASSERT_FALSE(planned.refusals.empty());
        // Only the first refusal's reason is checked, and it must be SameFile.
        EXPECT_EQ(planned.refusals.front().reason, PlanRefusal::Reason::SameFile);
    }
    // r.jsonl must not exist afterwards, even when a plan is made, because planning creates no
    // output file.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("r.jsonl")))) << "nothing is written";
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlanOutputs,
    ::testing::Values(
        FilesCase{"ThreeDifferentFiles", {"r.jsonl", "t.jsonl", "f.txt"}, {"fw.QLB"}, false},
        FilesCase{"ReportAndTraceOneFile", {"r.jsonl", "r.jsonl"}, {}, true},
        FilesCase{"OneFileSpeltTwoWays", {"r.jsonl", "out/../r.jsonl"}, {}, true},
        FilesCase{"OutputIsTheFirmwareFile", {"fw.QLB"}, {"fw.QLB"}, true},
        FilesCase{"OutputIsALinkToTheFirmwareFile", {"link.QLB"}, {"fw.QLB"}, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- a threshold every line started at once leaves nothing to stop ----

struct BrakeCase {
    const char* name;
    // Each line becomes one row with device 1. Each device sits on its own link, so no GivenTwice
    // refusal arises.
    int lines;             // serial lines of one device each
    int jobs;              // 0: every line at once
    const char* maxFailed; // null: no threshold
    // Stopping on the first failure counts as a threshold in the cases: StopOnFailureAllAtOnce
    // warns like "0" does.
    bool stopOnFailure;
    // The number of canary devices; 0 means none, as in every case but WithACanary and
    // CanaryAlone.
    std::size_t canary;
    // The --jobs value the warning must propose.
    std::optional<std::size_t> proposed; // none: no warning
};

void PrintTo(const BrakeCase& c, std::ostream* out) {
    *out << c.name;
}

class PlanBrake : public ::testing::TestWithParam<BrakeCase> {};

TEST_P(PlanBrake, WarnsWhenTheThresholdCannotActAndProposesLinesAtOnce) {
    const BrakeCase& c = GetParam();
    PlanRequest request;
    request.common.deviceTypeCode = QStringLiteral("13");
    std::vector<TargetRow> rows;
    for (int line = 0; line < c.lines; ++line) {
        // The temporary QByteArray lives until the end of this statement, and Port copies the text
        // into a QString before then.
        rows.push_back(Port(QStringLiteral("/dev/ttyUSB%1").arg(line).toLatin1().constData(), "1"));
    }
    request.targets = GivenBy(FrontEnd::WindowRows, rows);
    request.openFileLimit = kPlenty;
    // 0 starts every line at once; a value of at least the line count does the same, as
    // JobsAboveTheLines expects.
    request.jobs = c.jobs;
    if (c.maxFailed != nullptr) {
        // The threshold is parsed from text such as "0", "1" or "10%" only when the case gives
        // one; otherwise the request keeps its default.
        request.maxFailed = ParseFailureThreshold(QString::fromLatin1(c.maxFailed));
    }
    request.stopOnFailure = c.stopOnFailure;
    request.canary = c.canary;

    const PlanResult planned = BuildRunPlan(request);
    ASSERT_TRUE(planned.plan.has_value()) << "a warning refuses nothing";
    const std::optional<BrakeWarning>& warning = planned.plan->brakeWarning();
    // A warning must appear exactly when the case expects a proposal.
    ASSERT_EQ(warning.has_value(), c.proposed.has_value());
    if (warning) {
        EXPECT_EQ(warning->proposedJobs, *c.proposed);
        // The warning counts the lines started at once as all of them: 20 even with --jobs 50.
        EXPECT_EQ(warning->linesAtOnce, static_cast<std::size_t>(c.lines));
        // The text shown to the user must suggest the proposed value as "--jobs N".
        EXPECT_TRUE(
            DescribeBrakeWarning(*warning).contains(QStringLiteral("--jobs %1").arg(*c.proposed)))
            << DescribeBrakeWarning(*warning).toStdString();
    }
}

// The proposals expected: 1 for threshold "0" or stop-on-failure, 3 for 10% of 20, and 2 for
// threshold "1" with a canary of 2. JobsLetItAct at 5, FewLines and CanaryAlone expect no warning.
INSTANTIATE_TEST_SUITE_P(
    RunPlan, PlanBrake,
    ::testing::Values(BrakeCase{"NoThreshold", 20, 0, nullptr, false, 0, std::nullopt},
                      BrakeCase{"NoFailureAllowedAllAtOnce", 20, 0, "0", false, 0, 1},
                      BrakeCase{"StopOnFailureAllAtOnce", 20, 0, nullptr, true, 0, 1},
                      // 10% of 20 devices is 2 failures: a wave of 3 just passes it.
                      BrakeCase{"PercentAllAtOnce", 20, 0, "10%", false, 0, 3},
                      BrakeCase{"WithACanary", 20, 0, "1", false, 2, 2},
                      // --jobs at least the lines still starts every line at once.
                      BrakeCase{"JobsAboveTheLines", 20, 50, "0", false, 0, 1},
                      BrakeCase{"JobsLetItAct", 20, 5, "0", false, 0, std::nullopt},
                      // Fewer lines than the failures allowed plus one: the threshold is passed
                      // before the last line could start anyway.
                      BrakeCase{"FewLines", 3, 0, "2", false, 0, std::nullopt},
                      // A canary alone gates the rest whatever the lines at once.
                      BrakeCase{"CanaryAlone", 20, 0, nullptr, false, 2, std::nullopt}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace uprovia
