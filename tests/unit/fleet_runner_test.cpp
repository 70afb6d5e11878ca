// The fleet runner's rules across lines: --stop-on-failure stops the whole run at the first
// failure it hears of, an exception from a device's steps ends that device, not the run, and
// stacks or threads the system refuses end devices, not the run.
// The targets are serial ports that do not exist, so every connect fails at once.
#include "fleet/failure_stop.h"
#include "fleet/fleet_runner.h"
#include "fleet/line_lock.h"
#include "fleet/run_plan.h"
#include "recording_view.h"
#include "station/step_stop.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <cerrno>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#ifdef __linux__ // the system's refusals are made with seccomp; TCP lines run on fibers
#include "refused_call.h"
#include "refused_stacks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace uprovia {
namespace {

FleetTarget MissingPort(const char* name, int id) {
    FleetTarget target;
    target.settings.ComPortName =
        QStringLiteral("/nonexistent/uprovia-test/") + QString::fromLatin1(name);
    target.deviceId = id;
    return target;
}

// ---- the run-wide stop on its own ----

DeviceRun Ended(std::optional<ConnectOutcome> connect, UpgradeOutcome upgrade) {
    DeviceRun run;
    run.ran = true;
    run.connect.outcome = connect.value_or(ConnectOutcome::Connected);
    if (!connect) {
        run.upgrade = UpgradeResult{};
        run.upgrade->outcome = upgrade;
    }
    return run;
}

struct FailureStopCase {
    const char* name;
    bool enabled;
    DeviceRun run;
    bool stops;
};

void PrintTo(const FailureStopCase& c, std::ostream* out) {
    *out << c.name;
}

class FailureStopAfter : public ::testing::TestWithParam<FailureStopCase> {};

TEST_P(FailureStopAfter, StopsTheRunOnlyAtAFailureWhenAsked) {
    const FailureStopCase& c = GetParam();
    FailureStop stop(c.enabled ? std::optional(FailureLimit{0, QStringLiteral("--stop-on-failure")})
                               : std::nullopt);
    EXPECT_TRUE(stop.whyNotStart().isEmpty());
    stop.deviceEnded(MissingPort("a", 7), c.run);
    const QString why = stop.whyNotStart();
    EXPECT_EQ(!why.isEmpty(), c.stops) << why.toStdString();
    if (c.stops) {
        EXPECT_TRUE(why.contains(QStringLiteral("/a id=7"))) << why.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FailureStopAfter,
    ::testing::Values(
        FailureStopCase{"NotAsked", false, Ended(ConnectOutcome::NoConnection, {}), false},
        FailureStopCase{"ConnectFailed", true, Ended(ConnectOutcome::NoConnection, {}), true},
        FailureStopCase{"VerifyFailed", true, Ended(std::nullopt, UpgradeOutcome::VerifyFailed),
                        true},
        FailureStopCase{"Upgraded", true, Ended(std::nullopt, UpgradeOutcome::Upgraded), false},
        FailureStopCase{"InterruptedIsTheStopsOwn", true,
                        Ended(std::nullopt, UpgradeOutcome::Interrupted), false},
        FailureStopCase{"NotStarted", true, DeviceRun{}, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(FailureStop, NamesTheFirstFailureItHeardOf) {
    FailureStop stop(FailureLimit{0, QStringLiteral("--stop-on-failure")});
    stop.deviceEnded(MissingPort("first", 1), Ended(ConnectOutcome::TypeMismatch, {}));
    stop.deviceEnded(MissingPort("second", 2), Ended(ConnectOutcome::NoConnection, {}));
    EXPECT_TRUE(stop.whyNotStart().contains(QStringLiteral("/first id=1")))
        << stop.whyNotStart().toStdString();
}

// A threshold lets exactly `allowed` failures by; the next one stops the run and the reason
// names the option as given.
TEST(FailureStop, StopsOnlyPastTheThreshold) {
    FailureStop stop(FailureLimit{2, QStringLiteral("--max-failed 2")});
    for (int failed = 1; failed <= 3; ++failed) {
        stop.deviceEnded(MissingPort("a", failed), Ended(ConnectOutcome::NoConnection, {}));
        stop.deviceEnded(MissingPort("b", failed), Ended(std::nullopt, UpgradeOutcome::Upgraded));
        EXPECT_EQ(stop.whyNotStart().isEmpty(), failed <= 2) << failed;
    }
    EXPECT_TRUE(stop.whyNotStart().contains(QStringLiteral("--max-failed 2")))
        << stop.whyNotStart().toStdString();
    EXPECT_TRUE(stop.whyNotStart().contains(QStringLiteral("3 devices")))
        << stop.whyNotStart().toStdString();
}

struct ThresholdCase {
    const char* text;
    std::optional<int> allowedOfTen; // nullopt: refused
};

void PrintTo(const ThresholdCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class FailureThresholdText : public ::testing::TestWithParam<ThresholdCase> {};

// Percentages of a run of ten targets, rounded down.
TEST_P(FailureThresholdText, ParsesToTheFailuresAllowed) {
    const ThresholdCase& c = GetParam();
    const std::optional<FailureThreshold> threshold =
        ParseFailureThreshold(QString::fromLatin1(c.text));
    ASSERT_EQ(threshold.has_value(), c.allowedOfTen.has_value());
    if (threshold) {
        EXPECT_EQ(LimitOf(*threshold, 10).allowed, *c.allowedOfTen);
        EXPECT_EQ(LimitOf(*threshold, 10).option,
                  QStringLiteral("--max-failed ") + QString::fromLatin1(c.text));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FailureThresholdText,
    ::testing::Values(ThresholdCase{"0", 0}, ThresholdCase{"3", 3}, ThresholdCase{"25", 25},
                      ThresholdCase{"0%", 0}, ThresholdCase{"19%", 1}, ThresholdCase{"20%", 2},
                      ThresholdCase{"100%", 10}, ThresholdCase{"101%", std::nullopt},
                      ThresholdCase{"-1", std::nullopt}, ThresholdCase{"+3", std::nullopt},
                      ThresholdCase{"3.5", std::nullopt}, ThresholdCase{"%", std::nullopt},
                      ThresholdCase{"", std::nullopt}, ThresholdCase{"ten", std::nullopt}));

// ---- the runner ----

// A view whose every status call throws, standing for any fault inside a device's steps.
class ThrowingView final : public StepView {
public:
    void showStatus(int, const QString&) override { throw std::runtime_error("the view broke"); }
    void setBusy(bool) override {}
    void setIndicator(Indicator) override {}
    void setProgressMaximum(ProgressBar, int) override {}
    void setProgress(ProgressBar, int) override {}
    void setCounter(Counter, int) override {}
    void showDevice(const QByteArray&) override {}
    void playTone(int, int) override {}
    void setUpgradeEnabled(bool) override {}
};

// Hears the runner on every bus thread; the targets listed in `throwing` get a ThrowingView.
class CountingObserver final : public FleetObserver {
public:
    explicit CountingObserver(std::size_t targets, std::set<std::size_t> throwing = {},
                              std::set<std::size_t> throwingAtStart = {})
        : throwing_(std::move(throwing)), throwingAtStart_(std::move(throwingAtStart)) {
        for (std::size_t index = 0; index < targets; ++index) {
            views_.push_back(throwing_.count(index) != 0
                                 ? std::unique_ptr<StepView>(std::make_unique<ThrowingView>())
                                 : std::make_unique<testing::RecordingView>());
        }
    }
    StepView& deviceStarting(std::size_t target) override {
        const QMutexLocker lock(&mutex_);
        ++started_;
        if (throwingAtStart_.count(target) != 0) {
            throw std::runtime_error("the view broke before the device started");
        }
        return *views_[target];
    }
    void deviceEnded(std::size_t, const DeviceRun&) override {
        const QMutexLocker lock(&mutex_);
        ++ended_;
    }
    void busStopped(const FleetBus&, std::size_t after, const QString&) override {
        const QMutexLocker lock(&mutex_);
        stoppedAfter_.push_back(after);
    }

    int started() const { return started_; }
    int ended() const { return ended_; }
    std::vector<std::size_t> stoppedAfter() const { return stoppedAfter_; }

private:
    std::set<std::size_t> throwing_;
    std::set<std::size_t> throwingAtStart_;
    std::vector<std::unique_ptr<StepView>> views_;
    QMutex mutex_;
    int started_ = 0;
    int ended_ = 0;
    std::vector<std::size_t> stoppedAfter_;
};

RunPlan Plan(const char* code, const std::vector<FleetTarget>& targets, int jobs = 0,
             bool stopOnFailure = false) {
    PlanRequest request;
    request.common.deviceTypeCode = QString::fromLatin1(code);
    for (const FleetTarget& target : targets) {
        request.targets.push_back(AsGiven(target));
    }
    request.jobs = jobs;
    request.stopOnFailure = stopOnFailure;
    PlanResult planned = BuildRunPlan(request);
    EXPECT_TRUE(planned.plan.has_value());
    return std::move(*planned.plan);
}

// One device on each of three lines, one line at a time: the first fails, so with the flag
// the other lines never start a device; without it, every device runs.
TEST(FleetRunner, StopOnFailureLeavesEveryLineAfterTheFirstFailure) {
    for (const bool stopOnFailure : {false, true}) {
        const RunPlan plan =
            Plan("13", {MissingPort("a", 1), MissingPort("b", 1), MissingPort("c", 1)}, 1,
                 stopOnFailure);
        CountingObserver observer(plan.targets().size());
        const StepStop stop;
        const std::vector<DeviceRun> runs = RunFleet(plan, nullptr, observer, stop).runs;
        ASSERT_EQ(runs.size(), 3U);
        EXPECT_TRUE(runs[0].ran);
        EXPECT_EQ(runs[0].exit(), ExitCode::ConnectError);
        for (std::size_t index = 1; index < 3; ++index) {
            EXPECT_EQ(runs[index].ran, !stopOnFailure) << index;
            if (stopOnFailure) {
                EXPECT_FALSE(runs[index].exit().has_value()) << "not run, not interrupted";
                EXPECT_TRUE(runs[index].notRunWhy.contains(QStringLiteral("/a id=1")))
                    << runs[index].notRunWhy.toStdString();
            }
        }
        EXPECT_EQ(observer.started(), stopOnFailure ? 1 : 3);
        EXPECT_EQ(observer.ended(), 3) << "a device not run is reported too";
    }
}

RunPlan RulesPlan(std::size_t lines, std::optional<FailureThreshold> maxFailed,
                  std::size_t canary) {
    PlanRequest request;
    request.common.deviceTypeCode = QStringLiteral("13");
    for (std::size_t line = 0; line < lines; ++line) {
        request.targets.push_back(
            AsGiven(MissingPort(QByteArray::number(static_cast<int>(line)).constData(), 1)));
    }
    request.jobs = 1;
    request.maxFailed = maxFailed;
    request.canary = canary;
    PlanResult planned = BuildRunPlan(request);
    EXPECT_TRUE(planned.plan.has_value());
    return std::move(*planned.plan);
}

// One line at a time, every device failing: exactly one failure past the threshold runs, and
// every device after it is "Not run" with the option in its reason.
TEST(FleetRunner, MaxFailedLetsThatManyFailuresByAndStopsAtTheNext) {
    const RunPlan plan = RulesPlan(6, FailureThreshold{.value = 2, .percent = false}, 0);
    CountingObserver observer(plan.targets().size());
    const StepStop stop;
    const std::vector<DeviceRun> runs = RunFleet(plan, nullptr, observer, stop).runs;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        EXPECT_EQ(runs[index].ran, index < 3) << index;
        if (!runs[index].ran) {
            EXPECT_TRUE(runs[index].notRunWhy.contains(QStringLiteral("--max-failed 2")))
                << runs[index].notRunWhy.toStdString();
        }
    }
    EXPECT_EQ(observer.ended(), 6);
}

// A canary that fails keeps every other target from starting, on every line.
TEST(FleetRunner, FailedCanaryLeavesTheRestNotRun) {
    const RunPlan plan = RulesPlan(4, std::nullopt, 2);
    CountingObserver observer(plan.targets().size());
    const StepStop stop;
    const std::vector<DeviceRun> runs = RunFleet(plan, nullptr, observer, stop).runs;
    EXPECT_TRUE(runs[0].ran);
    EXPECT_TRUE(runs[1].ran) << "every canary target runs, also after a failed one";
    for (std::size_t index = 2; index < 4; ++index) {
        EXPECT_FALSE(runs[index].ran) << index;
        EXPECT_FALSE(runs[index].exit().has_value());
        EXPECT_TRUE(runs[index].notRunWhy.contains(QStringLiteral("--canary 2")))
            << runs[index].notRunWhy.toStdString();
    }
    EXPECT_EQ(observer.started(), 2);
    EXPECT_EQ(observer.ended(), 4);
}

// A line another station holds: its devices are not run and name the holder, the line is
// never opened, the other lines run, and the run ends as for a port in use.
TEST(FleetRunner, ALineAnotherStationHoldsIsLeftAlone) {
    const QTemporaryDir locks;
    PlanRequest request;
    request.common.deviceTypeCode = QStringLiteral("13");
    for (const FleetTarget& target :
         {MissingPort("held", 1), MissingPort("held", 2), MissingPort("free", 1)}) {
        request.targets.push_back(AsGiven(target));
    }
    request.lockFolder = locks.path();
    PlanResult planned = BuildRunPlan(request);
    ASSERT_TRUE(planned.plan.has_value());
    const auto held = LineLock::take(locks.path(), planned.plan->buses().front().key);
    ASSERT_TRUE(std::holds_alternative<LineLock>(held));

    CountingObserver observer(3);
    const StepStop stop;
    const std::vector<DeviceRun> runs = RunFleet(*planned.plan, nullptr, observer, stop).runs;
    for (std::size_t index = 0; index < 2; ++index) {
        EXPECT_FALSE(runs[index].ran) << index;
        EXPECT_TRUE(runs[index].lineHeldElsewhere) << index;
        EXPECT_TRUE(runs[index].notRunWhy.contains(QStringLiteral("held by another station")))
            << runs[index].notRunWhy.toStdString();
    }
    EXPECT_TRUE(runs[2].ran);
    EXPECT_EQ(observer.started(), 1);
    EXPECT_EQ(observer.ended(), 3);
    EXPECT_EQ(FleetExit(runs), ExitCode::OpenPort);
}

TEST(RunPlanRules, StopOnFailureAndMaxFailedTogetherAreRefused) {
    PlanRequest request;
    request.common.deviceTypeCode = QStringLiteral("13");
    request.targets.push_back(AsGiven(MissingPort("a", 1)));
    request.stopOnFailure = true;
    request.maxFailed = FailureThreshold{.value = 1, .percent = false};
    const PlanResult planned = BuildRunPlan(request);
    EXPECT_FALSE(planned.plan.has_value());
    ASSERT_EQ(planned.refusals.size(), 1U);
    EXPECT_EQ(planned.refusals.front().reason, PlanRefusal::Reason::Rules);
}

struct ThrowCase {
    const char* name;
    const char* code;
    bool secondRuns; // the bus goes on past the device whose steps threw
};

void PrintTo(const ThrowCase& c, std::ostream* out) {
    *out << c.name;
}

class FleetRunnerThrow : public ::testing::TestWithParam<ThrowCase> {};

// The first device's view throws: that device fails with the message, the process lives, and
// its line goes on by the usual rules (a loader that may be listening stops a line whose
// loader commands carry no ID).
TEST_P(FleetRunnerThrow, EndsTheDeviceAsAFailureWithTheMessage) {
    const ThrowCase& c = GetParam();
    const RunPlan plan = Plan(c.code, {MissingPort("bus", 1), MissingPort("bus", 2)});
    CountingObserver observer(plan.targets().size(), {0});
    const StepStop stop;
    const std::vector<DeviceRun> runs = RunFleet(plan, nullptr, observer, stop).runs;
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_TRUE(runs[0].ran);
    EXPECT_EQ(runs[0].exit(), ExitCode::ConnectError);
    EXPECT_TRUE(runs[0].connect.detail.contains(QStringLiteral("the view broke")))
        << runs[0].connect.detail.toStdString();
    EXPECT_EQ(runs[1].ran, c.secondRuns);
    EXPECT_EQ(observer.stoppedAfter(),
              c.secondRuns ? std::vector<std::size_t>{} : std::vector<std::size_t>{0});
}

// Making the device's view throws: that device fails with the message, the run goes on.
TEST(FleetRunner, AnObserverThatThrowsAsADeviceStartsFailsOnlyThatDevice) {
    const RunPlan plan = Plan("13", {MissingPort("bus", 1), MissingPort("bus", 2)});
    CountingObserver observer(plan.targets().size(), {}, {0});
    const StepStop stop;
    const std::vector<DeviceRun> runs = RunFleet(plan, nullptr, observer, stop).runs;
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_EQ(runs[0].exit(), ExitCode::ConnectError);
    EXPECT_TRUE(runs[0].connect.detail.contains(QStringLiteral("the view broke")))
        << runs[0].connect.detail.toStdString();
    EXPECT_TRUE(runs[1].ran);
    EXPECT_EQ(observer.ended(), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FleetRunnerThrow,
                         ::testing::Values(ThrowCase{"ControllersGoOn", "13", true},
                                           ThrowCase{"LinkUnitsStop", "50", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

#ifdef __linux__
// ---- workers the system will not give ----

// Loopback ports that refuse every connection: bound, never listening, for as long as it lives.
class RefusingPorts {
public:
    explicit RefusingPorts(int count) {
        for (int at = 0; at < count; ++at) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
            fds_.push_back(fd);
            ports_.push_back(ntohs(address.sin_port));
        }
    }
    ~RefusingPorts() {
        for (const int fd : fds_) {
            ::close(fd);
        }
    }
    RefusingPorts(const RefusingPorts&) = delete;
    RefusingPorts& operator=(const RefusingPorts&) = delete;

    // One TCP target on each port: a line each.
    std::vector<FleetTarget> targets() const {
        std::vector<FleetTarget> targets;
        for (const quint16 port : ports_) {
            FleetTarget target;
            target.kind = LinkKind::Tcp;
            target.settings.NetIP = QStringLiteral("127.0.0.1");
            target.settings.NetPort = QString::number(port);
            targets.push_back(target);
        }
        return targets;
    }

private:
    std::vector<int> fds_;
    std::vector<quint16> ports_;
};

struct StackRefusalCase {
    const char* name;
    unsigned refusedTurns;
};

void PrintTo(const StackRefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class FleetRunnerStacksRefused : public ::testing::TestWithParam<StackRefusalCase> {};

// Four TCP lines on fibers, some of whose stacks the system refuses: the lines go to the fibers
// that have one, or when none has, to the loop's own thread. Every device runs (its connect is
// refused) and the run ends, with no exception out of a worker thread.
TEST_P(FleetRunnerStacksRefused, EveryDeviceStillRunsAndTheRunEnds) {
    const testing::StacksRefused refused(GetParam().refusedTurns);
    const RefusingPorts ports(4);
    const RunPlan plan = Plan("13", ports.targets());
    CountingObserver observer(plan.targets().size());
    const StepStop stop;
    const std::vector<DeviceRun> runs = RunFleet(plan, nullptr, observer, stop).runs;
    ASSERT_EQ(runs.size(), 4U);
    for (const DeviceRun& run : runs) {
        EXPECT_TRUE(run.ran) << run.notRunWhy.toStdString();
        EXPECT_EQ(run.exit(), ExitCode::ConnectError);
    }
    EXPECT_EQ(observer.ended(), 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, FleetRunnerStacksRefused,
                         ::testing::Values(StackRefusalCase{"OneOfFour", 0b10},
                                           StackRefusalCase{"Every",
                                                            testing::StacksRefused::kEvery}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// No worker thread can be had: each device, on a serial line or a TCP one, ends not run with
// the reason, and the observer hears of every one.
TEST(FleetRunner, WithoutWorkerThreadsEveryDeviceIsNotRunWithTheReason) {
    const RefusingPorts ports(1);
    std::vector<FleetTarget> targets = ports.targets();
    targets.push_back(MissingPort("a", 1));
    const RunPlan plan = Plan("13", targets);
    CountingObserver observer(plan.targets().size());
    const StepStop stop;
    std::vector<DeviceRun> runs;
    std::thread outOfThreads([&] {
        ASSERT_TRUE(testing::RefuseOnThisThread({SYS_clone3, SYS_clone}, EAGAIN));
        runs = RunFleet(plan, nullptr, observer, stop).runs;
    });
    outOfThreads.join();
    ASSERT_EQ(runs.size(), 2U);
    for (const DeviceRun& run : runs) {
        EXPECT_FALSE(run.ran);
        EXPECT_TRUE(run.notRunWhy.contains(QStringLiteral("thread")))
            << run.notRunWhy.toStdString();
    }
    EXPECT_EQ(observer.started(), 0);
    EXPECT_EQ(observer.ended(), 2);
}

// Hearing a device's end throws on the first device: the worker carrying the line (a fiber
// here) ends there, the run does not. The device after it on the line ends not run, with why.
TEST(FleetRunner, AWorkerEndedByAnExceptionLeavesItsLinesRestNotRunWithTheMessage) {
    class ThrowingAtEnd final : public FleetObserver {
    public:
        StepView& deviceStarting(std::size_t) override { return view_; }
        void deviceEnded(std::size_t target, const DeviceRun&) override {
            ended_.push_back(target);
            if (target == 0) {
                throw std::runtime_error("the report could not be written");
            }
        }
        void busStopped(const FleetBus&, std::size_t, const QString&) override {}
        std::vector<std::size_t> ended_;

    private:
        testing::RecordingView view_;
    };
    const RefusingPorts ports(1);
    std::vector<FleetTarget> targets = ports.targets();
    targets.push_back(targets.front());
    targets.back().deviceId = 2; // the same line, the next device
    const RunPlan plan = Plan("13", targets);
    ThrowingAtEnd observer;
    const StepStop stop;
    const std::vector<DeviceRun> runs = RunFleet(plan, nullptr, observer, stop).runs;
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_TRUE(runs[0].ran);
    EXPECT_FALSE(runs[1].ran);
    EXPECT_TRUE(runs[1].notRunWhy.contains(QStringLiteral("the report could not be written")))
        << runs[1].notRunWhy.toStdString();
    EXPECT_EQ(observer.ended_, (std::vector<std::size_t>{0, 1}));
}
#endif // __linux__

} // namespace
} // namespace uprovia
