// The two strengths of a stop, one device against the simulated device on a virtual clock: a
// finishing stop sends a device whose erasing has not begun back to the firmware it had and
// lets one whose erasing began finish; a stop now ends both, the second one erased.
#include "device_run/device_run.h"
#include "device_run/device_state.h"
#include "firmware_file.h"
#include "simulated_bench.h"
#include "station/step_stop.h"
#include "station/step_view.h"
#include "station/text_rows.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace uprovia {
namespace {

using testing::SimulatedBench;

// Shows nothing; tells the test of each status row the steps show.
class StatusView final : public StepView {
public:
    std::function<void(int row)> shown;

    void showStatus(int row, const QString&) override {
        if (shown) {
            shown(row);
        }
    }
    void setBusy(bool) override {}
    void setIndicator(Indicator) override {}
    void setProgressMaximum(ProgressBar, int) override {}
    void setProgress(ProgressBar, int) override {}
    void setCounter(Counter, int) override {}
    void showDevice(const QByteArray&) override {}
    void playTone(int, int) override {}
    void setUpgradeEnabled(bool) override {}
};

constexpr int kBlocks = 24; // kind "31"

enum class Stops { Finishing, Now, FinishingThenNow };

struct FinishingCase {
    const char* name;
    // The (first) stop comes while the device handles this request, the n-th one whose text
    // starts so; or, with no request, as the steps show status row `occurrence`.
    const char* request;
    int occurrence;
    Stops stops; // FinishingThenNow: the stop now three requests of that text later
    DeviceState state;
    int finishing;  // what the finishing stop said goes on
    int erasedLeft; // what the stop now said it leaves erased
};

void PrintTo(const FinishingCase& c, std::ostream* out) {
    *out << c.name;
}

class FinishingStop : public ::testing::TestWithParam<FinishingCase> {
protected:
    QTemporaryDir dir;
    StatusView view;
    StepStop stop;
    SimulatedBench bench{Options()};
    StepInputs common;

    FinishingStop() {
        const QString path = dir.filePath(QStringLiteral("fw.QLB"));
        EXPECT_TRUE(
            testing::WriteFirmwareFile(path, "QLVXN7    V1", testing::PatternImage(64 * kBlocks)));
        common.filePath = path;
        common.headerText = "QLVXN7    V1";
        common.deviceTypeCode = QStringLiteral("31");
    }

    static devsim::DeviceOptions Options() {
        devsim::DeviceOptions options;
        options.kind = QStringLiteral("31");
        return options;
    }

    DeviceRun Run() {
        DeviceTarget target;
        target.settings.ComPortName = QStringLiteral("ttyS9");
        target.settings.ComBaudRate = QStringLiteral("19200,e,8,1");
        return RunDevice(common, target, {.link = bench.link, .clock = bench.clock, .stop = &stop},
                         view);
    }
};

TEST_P(FinishingStop, LeavesTheDeviceAsItsErasingDecides) {
    const FinishingCase& c = GetParam();
    int seen = 0;
    std::optional<FinishingSteps> finishing;
    std::optional<int> erasedLeft;
    if (c.request == nullptr) {
        view.shown = [&](int row) {
            if (row == c.occurrence && seen++ == 0) {
                finishing = stop.requestFinishing();
            }
        };
    }
    bench.heard = [&](const QString& text) {
        if (c.request == nullptr || !text.startsWith(QLatin1String(c.request))) {
            return;
        }
        ++seen;
        if (seen == c.occurrence) {
            if (c.stops == Stops::Now) {
                erasedLeft = stop.request();
            } else {
                finishing = stop.requestFinishing();
            }
        } else if (seen == c.occurrence + 3 && c.stops == Stops::FinishingThenNow) {
            erasedLeft = stop.request();
        }
    };

    const DeviceRun run = Run();

    ASSERT_GE(seen, c.request == nullptr ? 1 : c.occurrence) << "the stop was requested";
    EXPECT_EQ(DeviceStateOf(run), c.state);
    EXPECT_EQ(finishing ? finishing->count : 0, c.finishing);
    EXPECT_EQ(erasedLeft.value_or(0), c.erasedLeft);
    EXPECT_EQ(run.upgraded(), c.state == DeviceState::RunningNew);
    EXPECT_EQ(bench.device.started(),
              c.state == DeviceState::RunningNew || c.state == DeviceState::Released);
    EXPECT_EQ(run.exit(),
              c.state == DeviceState::RunningNew ? ExitCode::Ok : ExitCode::Interrupted);
    if (c.state == DeviceState::Released) {
        EXPECT_TRUE(bench.sent.filter(QStringLiteral("P")).isEmpty()) << "nothing was programmed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, FinishingStop,
    ::testing::Values(
        // The loader answered: the connect ends, and the device goes back to its firmware.
        FinishingCase{"FinishingDuringIdentify", "B", 1, Stops::Finishing, DeviceState::Released, 0,
                      0},
        // The upgrade has opened its link and sent nothing yet.
        FinishingCase{"FinishingBeforeProgramOpening", nullptr, TextRow::Programming,
                      Stops::Finishing, DeviceState::Released, 0, 0},
        // The program opening is the first program command: the loader may be clearing flash.
        FinishingCase{"FinishingAtProgramOpening", "B", 2, Stops::Finishing,
                      DeviceState::RunningNew, 1, 0},
        FinishingCase{"FinishingWhileProgramming", "P", 3, Stops::Finishing,
                      DeviceState::RunningNew, 1, 0},
        FinishingCase{"FinishingWhileVerifying", "R", 5, Stops::Finishing, DeviceState::RunningNew,
                      1, 0},
        FinishingCase{"NowAfterFinishingWhileProgramming", "P", 3, Stops::FinishingThenNow,
                      DeviceState::InLoaderErased, 1, 1},
        // A stop now as the only stop is today's: the device stays in its loader, untold.
        FinishingCase{"NowDuringIdentify", "B", 1, Stops::Now, DeviceState::InLoader, 0, 0},
        FinishingCase{"NowWhileProgramming", "P", 3, Stops::Now, DeviceState::InLoaderErased, 0,
                      1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The estimate is the work still ahead at the pace shown so far: on the virtual clock it comes
// within a factor of two of the time the device really took after the stop. It errs long (a
// block reads back quicker than it programs); a pace taken with the loader's pauses before the
// first block would be too long by far.
TEST_F(FinishingStop, EstimateFollowsThePaceShown) {
    std::optional<FinishingSteps> finishing;
    std::int64_t stoppedAtMs = 0;
    std::int64_t runCommandAtMs = 0;
    int programs = 0;
    bench.heard = [&](const QString& text) {
        if (text.startsWith(QLatin1Char('P')) && ++programs == kBlocks / 2) {
            finishing = stop.requestFinishing();
            stoppedAtMs = bench.clock.nowMs();
        } else if (text.startsWith(QLatin1Char('X')) && runCommandAtMs == 0) {
            runCommandAtMs = bench.clock.nowMs();
        }
    };

    ASSERT_TRUE(Run().upgraded());

    ASSERT_TRUE(finishing && finishing->estimateMs);
    const std::int64_t took = runCommandAtMs - stoppedAtMs;
    EXPECT_GT(*finishing->estimateMs, took / 2) << "took " << took << " ms";
    EXPECT_LT(*finishing->estimateMs, took * 2) << "took " << took << " ms";
}

// The count and the pace without a device: what the stops say of the steps past the point.
TEST(StepStopPassages, CountsTheStepsPastThePointOfNoReturn) {
    StepStop stop;
    EXPECT_EQ(stop.requestFinishing().estimateMs, std::optional<std::int64_t>(0))
        << "nothing to finish takes no time";

    StepStop running;
    std::optional<StepStop::Passage> first = running.passPointOfNoReturn(10, 0);
    std::optional<StepStop::Passage> second = running.passPointOfNoReturn(10, 0);
    ASSERT_TRUE(first && second);
    const FinishingSteps unpaced = running.requestFinishing();
    EXPECT_EQ(unpaced.count, 2);
    EXPECT_FALSE(unpaced.estimateMs) << "no step has shown its pace";
    EXPECT_FALSE(running.passPointOfNoReturn(10, 0)) << "a finishing stop lets no step begin";
    EXPECT_TRUE(running.requested());
    EXPECT_FALSE(running.nowRequested());

    first->advance(0, 1000); // the pace is taken from the first unit on
    second->advance(0, 1000);
    first->advance(5, 1500);  // 100 ms a unit: 5 units left
    second->advance(2, 1200); // 8 units left
    EXPECT_EQ(running.requestFinishing().estimateMs, std::optional<std::int64_t>(800));
    second->leave(); // it started its new firmware
    int said = -1;
    EXPECT_EQ(running.request([&said](int erasedLeft) { said = erasedLeft; }), 1);
    EXPECT_EQ(said, 1) << "said before the stop";
    EXPECT_TRUE(running.nowRequested());
    EXPECT_EQ(running.request(), 0) << "stopped already: the first stop now said it";
}

} // namespace
} // namespace uprovia
