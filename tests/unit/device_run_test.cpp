// One device's run, the same for every front end: connect, then upgrade, as one value, against
// the simulated device on a scripted link and a virtual clock.
#include "device_run/device_record.h"
#include "device_run/device_run.h"
#include "device_run/device_state.h"
#include "firmware_file.h"
#include "recording_view.h"
#include "simulated_bench.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace uprovia {
namespace {

using testing::RecordingView;
using testing::SimulatedBench;

// The same header text goes into the firmware file and into the run's inputs, so the header the
// run reads from the file matches the one it was told to expect.
constexpr char kHeader[] = "QLVXN7    V1.0";

// A recording view that throws at the first call `breaks` names, standing for any fault in a
// step or its view.
class BreakingView final : public StepView {
public:
    // Nothing forwards every call to the recording view. Status throws from the first status line,
    // which the cases expect while connecting. Progress throws from the first progress maximum,
    // which the cases expect only once the upgrade has begun, after a successful connect.
    enum class Breaks { Nothing, Status, Progress };
    explicit BreakingView(Breaks breaks) : breaks_(breaks) {}

    // Throws on every call while breaks_ is Status, so the run's first status line already fails.
    // Otherwise the call is recorded like any other.
    void showStatus(int row, const QString& suffix) override {
        if (breaks_ == Breaks::Status) {
            throw std::runtime_error("the view broke");
        }
        inner_.showStatus(row, suffix);
    }
    // Throws on every call while breaks_ is Progress. Otherwise it forwards, as showStatus does.
    void setProgressMaximum(ProgressBar bar, int maximum) override {
        if (breaks_ == Breaks::Progress) {
            throw std::runtime_error("the view broke");
        }
        inner_.setProgressMaximum(bar, maximum);
    }
    // The remaining calls always forward, so the view differs from a plain RecordingView only in
    // the one call it breaks.
    void setBusy(bool on) override { inner_.setBusy(on); }
    void setIndicator(Indicator colour) override { inner_.setIndicator(colour); }
    void setProgress(ProgressBar bar, int position) override { inner_.setProgress(bar, position); }
    void setCounter(Counter counter, int value) override { inner_.setCounter(counter, value); }
    void showDevice(const QByteArray& text) override { inner_.showDevice(text); }
    void playTone(int hz, int ms) override { inner_.playTone(hz, ms); }
    void setUpgradeEnabled(bool enabled) override { inner_.setUpgradeEnabled(enabled); }

private:
    Breaks breaks_;
    // Holds every call that got through, so the run has a complete view to talk to up to the
    // break.
    RecordingView inner_;
};

// One row of the table: how the simulated device is shaped, which steps run, which view call
// breaks, and everything the run and the bench must show once it ends.
struct RunCase {
    const char* name;
    // Applied to the device options before the bench is built, so faults and a changed model take
    // effect from the first request.
    std::function<void(devsim::DeviceOptions&)> shape;
    DeviceSteps steps;
    BreakingView::Breaks breaks;
    ConnectOutcome connect;
    std::optional<UpgradeOutcome> upgrade; // nullopt: the upgrade must not run
    ExitCode exit;
    const char* detailStart; // the detail's beginning; nullptr: no detail
    bool deviceStarted;      // the loader was told to run the firmware
    int runCommandsSent;     // kind 31's run command "X" on the wire
    DeviceState state;       // what the station knows of the device as it lets go
};

// Lets the test framework print a parameter by its name in failure messages, instead of dumping
// the struct's bytes.
void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

// The shape that leaves the simulated device as its defaults make it.
void Unchanged(devsim::DeviceOptions&) {}

class DeviceRunEnds : public ::testing::TestWithParam<RunCase> {};

// Each row goes through the same run, and then the same checks on the run's value, the wire and
// the simulated device.
TEST_P(DeviceRunEnds, RunsTheStepsItShouldAndEndsAsAValue) {
    const RunCase& c = GetParam();
    // The directory and the firmware file inside it are removed when dir goes out of scope at the
    // end of the test.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.QLB"));
    // A 640-byte pattern image. ASSERT stops this row if the file can't be written, since every
    // later check depends on the file.
    ASSERT_TRUE(testing::WriteFirmwareFile(path, kHeader, testing::PatternImage(640)));
    devsim::DeviceOptions options;
    // Kind "31" matches deviceTypeCode below, so the model check passes unless a row's shape
    // changes the model.
    options.kind = QStringLiteral("31");
    c.shape(options);
    // The bench is built after shape has run, so the device it simulates carries the row's faults.
    SimulatedBench bench(options);
    BreakingView view(c.breaks);
    StepInputs common;
    common.filePath = path;
    common.headerText = kHeader;
    common.deviceTypeCode = QStringLiteral("31");
    DeviceTarget target;
    // The port name and line settings only fill the target. The run talks over the bench's
    // scripted link and counts time on its virtual clock.
    target.settings.ComPortName = QStringLiteral("/dev/ttyUSB3");
    target.settings.ComBaudRate = QStringLiteral("19200,e,8,1");

    // Without a steps argument in the other tests, this call is the one place where the row
    // decides between ConnectOnly and ConnectAndUpgrade.
    const DeviceRun run =
        RunDevice(common, target, {.link = bench.link, .clock = bench.clock}, view, c.steps);

    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.connect.outcome, c.connect);
    // ASSERT, not EXPECT, because the next lines dereference run.upgrade when the row expects it.
    ASSERT_EQ(run.upgrade.has_value(), c.upgrade.has_value());
    if (c.upgrade) {
        EXPECT_EQ(run.upgrade->outcome, *c.upgrade);
    }
    EXPECT_EQ(run.exit(), c.exit);
    // upgraded() must hold exactly when the exit is Ok and the upgrade ran. ConnectOnly ends Ok
    // with no upgrade, so it expects false.
    EXPECT_EQ(run.upgraded(), c.exit == ExitCode::Ok && c.upgrade.has_value());
    // The detail checked is the one from the last step that ran: the upgrade's if it ran,
    // otherwise the connect's.
    const QString detail = run.upgrade ? run.upgrade->detail : run.connect.detail;
    if (c.detailStart == nullptr) {
        EXPECT_TRUE(detail.isEmpty()) << detail.toStdString();
    } else {
        // Only the beginning is compared, so the rest of the detail can name specifics without
        // breaking the row.
        EXPECT_TRUE(detail.startsWith(QString::fromLatin1(c.detailStart))) << detail.toStdString();
    }
    EXPECT_EQ(bench.device.started(), c.deviceStarted);
    // Counts run commands among the sent requests. Both the upgrade's execute phase and the
    // release after a wrong model expect 2. The join in the message shows the whole wire on
    // failure.
    EXPECT_EQ(bench.sent.count(QStringLiteral("X")), c.runCommandsSent)
        << bench.sent.join(u' ').toStdString();
    // The device stays in its loader exactly when it was reached and never started. Unreached rows
    // expect it not in the loader; the InLoader and InLoaderErased rows expect it there.
    EXPECT_EQ(bench.device.inLoader(), !c.deviceStarted && c.state != DeviceState::Unreached);
    EXPECT_EQ(DeviceStateOf(run), c.state);
    // Only a Released run carries a release result.
    EXPECT_EQ(run.release.has_value(), c.state == DeviceState::Released);
    EXPECT_FALSE(bench.link.isOpen()); // every end leaves the link closed
}

// The last argument names each generated test after its row, so a failure reads as, for example,
// Ends/DeviceRunEnds.RunsTheStepsItShouldAndEndsAsAValue/VerifyFailure.
INSTANTIATE_TEST_SUITE_P(
    Ends, DeviceRunEnds,
    ::testing::Values(
        RunCase{"Upgraded", Unchanged, DeviceSteps::ConnectAndUpgrade,
                BreakingView::Breaks::Nothing, ConnectOutcome::Connected, UpgradeOutcome::Upgraded,
                ExitCode::Ok, nullptr, true, 2, DeviceState::RunningNew},
        RunCase{"ConnectOnlyLeavesTheDeviceInItsLoader", Unchanged, DeviceSteps::ConnectOnly,
                BreakingView::Breaks::Nothing, ConnectOutcome::Connected, std::nullopt,
                ExitCode::Ok, nullptr, false, 0, DeviceState::InLoader},
        // Nothing was written: the device goes back to the firmware it had, with the run
        // command sent twice as the execute phase sends it.
        RunCase{"WrongModelIsReleasedToItsOldFirmware",
                [](devsim::DeviceOptions& o) { o.model = "QLOTHER   "; },
                DeviceSteps::ConnectAndUpgrade, BreakingView::Breaks::Nothing,
                ConnectOutcome::TypeMismatch, std::nullopt, ExitCode::TypeError,
                "the device reports the model", true, 2, DeviceState::Released},
        RunCase{"WrongModelInAConnectOnlyRunStaysInItsLoader",
                [](devsim::DeviceOptions& o) { o.model = "QLOTHER   "; }, DeviceSteps::ConnectOnly,
                BreakingView::Breaks::Nothing, ConnectOutcome::TypeMismatch, std::nullopt,
                ExitCode::TypeError, "the device reports the model", false, 0,
                DeviceState::InLoader},
        // The flash was touched: the old firmware is gone, whatever the final text says.
        RunCase{"ProgramFailureAfterErasing",
                [](devsim::DeviceOptions& o) { o.faults.dropWrite[1] = 5; },
                DeviceSteps::ConnectAndUpgrade, BreakingView::Breaks::Nothing,
                ConnectOutcome::Connected, UpgradeOutcome::ProgramFailed, ExitCode::Program,
                "block 1", false, 0, DeviceState::InLoaderErased},
        RunCase{"VerifyFailure", [](devsim::DeviceOptions& o) { o.faults.corrupt = {2}; },
                DeviceSteps::ConnectAndUpgrade, BreakingView::Breaks::Nothing,
                ConnectOutcome::Connected, UpgradeOutcome::VerifyFailed, ExitCode::Verify,
                "block 2", false, 0, DeviceState::InLoaderErased},
        RunCase{"NobodyAnswers", [](devsim::DeviceOptions& o) { o.faults.silent = true; },
                DeviceSteps::ConnectAndUpgrade, BreakingView::Breaks::Nothing,
                ConnectOutcome::NoConnection, std::nullopt, ExitCode::ConnectError, "recipe ",
                false, 0, DeviceState::Unreached},
        RunCase{"ThrowInTheConnectIsNotIdentified", Unchanged, DeviceSteps::ConnectAndUpgrade,
                BreakingView::Breaks::Status, ConnectOutcome::NotIdentified, std::nullopt,
                ExitCode::ConnectError, "the step ended with an error: the view broke", false, 0,
                DeviceState::Unreached},
        RunCase{"ThrowInTheUpgradeIsAProgramFailure", Unchanged, DeviceSteps::ConnectAndUpgrade,
                BreakingView::Breaks::Progress, ConnectOutcome::Connected,
                UpgradeOutcome::ProgramFailed, ExitCode::Program,
                "the step ended with an error: the view broke", false, 0,
                DeviceState::InLoaderErased}),
    [](const ::testing::TestParamInfo<RunCase>& param) { return param.param.name; });

// The record of a device being written goes out once, after the program phase's opening and
// before the first command that changes the flash; a device whose opening is refused was never
// being written.
TEST(DeviceRun, SaysTheDeviceIsBeingWrittenJustBeforeItsFirstErase) {
    // calls is how many times the beforeErasing hook must fire for this device shape.
    struct Case {
        const char* name;
        std::function<void(devsim::DeviceOptions&)> shape;
        int calls;
    };
    // In OpeningRefused, 1000 bad check digits on "B" refuse every answer to the opening, so
    // erasing never begins and the hook must not fire.
    const Case cases[] = {
        {"Upgraded", Unchanged, 1},
        {"OpeningRefused", [](devsim::DeviceOptions& o) { o.faults.badCheck["B"] = 1000; }, 0},
        {"ProgramFailsAfterErasing", [](devsim::DeviceOptions& o) { o.faults.dropWrite[1] = 5; },
         1},
    };
    for (const Case& c : cases) {
        // Labels any failure inside this loop pass with the case's name.
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fw.QLB"));
        ASSERT_TRUE(testing::WriteFirmwareFile(path, kHeader, testing::PatternImage(640)));
        devsim::DeviceOptions options;
        options.kind = QStringLiteral("31");
        c.shape(options);
        SimulatedBench bench(options);
        RecordingView view;
        StepInputs common;
        common.filePath = path;
        common.headerText = kHeader;
        common.deviceTypeCode = QStringLiteral("31");
        DeviceTarget target;
        target.settings.ComPortName = QStringLiteral("/dev/ttyUSB3");
        target.settings.ComBaudRate = QStringLiteral("19200,e,8,1");
        int calls = 0;
        QStringList sentBefore;
        QJsonObject record;
        // The hook counts its calls and copies the requests sent so far. It also builds the
        // in-progress record from the run as it stands, with the same inputs a front end would
        // use.
        const auto beforeErasing = [&](const DeviceRun& soFar) {
            ++calls;
            // A copy, not a reference, so its size later marks where the wire stood when the hook
            // ran.
            sentBefore = bench.sent;
            const FileFacts file = ReadFileFacts(path, kHeader);
            record = QJsonDocument::fromJson(
                         InProgressRecordLine(
                             StationRecordSource(QStringLiteral("test"), QStringLiteral("1"), 0),
                             file, DeviceInputs(common, target), soFar))
                         .object();
        };

        // Without a steps argument, so the run takes the default steps. The hook can only fire if
        // those steps include the upgrade.
        const DeviceRun run = RunDevice(
            common, target,
            {.link = bench.link, .clock = bench.clock, .beforeErasing = beforeErasing}, view);
        ASSERT_EQ(calls, c.calls);
        // Nothing to check about timing or the record when the hook never ran.
        if (calls == 0) {
            continue;
        }
        EXPECT_EQ(sentBefore.last(), QStringLiteral("B")) << "the opening was answered";
        // value() returns an empty string past the end. If no request followed the hook,
        // startsWith fails instead of reading out of range.
        EXPECT_TRUE(bench.sent.value(sentBefore.size()).startsWith(u'E'))
            << "the next request is the first erase: " << bench.sent.join(u' ').toStdString();
        EXPECT_EQ(record.value(QStringLiteral("outcome")).toString(),
                  QStringLiteral("in-progress"));
        // The record already calls the device erased although no erase has gone out yet, so a
        // station that dies during the erase still leaves the right state behind.
        EXPECT_EQ(record.value(QStringLiteral("device_state")).toString(),
                  QStringLiteral("in-loader-erased"));
        EXPECT_EQ(record.value(QStringLiteral("step")).toString(), QStringLiteral("upgrade"));
        EXPECT_TRUE(record.value(QStringLiteral("exit")).isNull());
        EXPECT_EQ(record.value(QStringLiteral("text")).toString(),
                  QStringLiteral("Programming ..."));
        // The hook's in-progress record is never the run's final outcome, whatever the case.
        EXPECT_NE(OutcomeKey(run.outcome()), std::string_view("in-progress"));
    }
}

// The target decides the link kind, its settings and the device id. Common keeps the file, the
// header and the type code. For example, a serial common with id 1 and a TCP target at port 5003
// with id 7 give TCP, port 5003 and id 7.
TEST(DeviceInputs, TakeTheTargetsLinkAndIdAndKeepTheFile) {
    StepInputs common;
    common.kind = LinkKind::Serial;
    common.settings.ComPortName = QStringLiteral("/dev/ttyUSB0");
    common.deviceId = 1;
    common.filePath = QStringLiteral("fw.QLB");
    common.headerText = kHeader;
    common.deviceTypeCode = QStringLiteral("31");
    DeviceTarget target;
    target.kind = LinkKind::Tcp;
    target.settings.NetIP = QStringLiteral("127.0.0.1");
    target.settings.NetPort = QStringLiteral("5003");
    target.deviceId = 7;

    const StepInputs inputs = DeviceInputs(common, target);
    EXPECT_EQ(inputs.kind, LinkKind::Tcp);
    EXPECT_EQ(inputs.settings.NetIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(inputs.settings.NetPort, QStringLiteral("5003"));
    EXPECT_EQ(inputs.deviceId, 7);
    EXPECT_EQ(inputs.filePath, common.filePath);
    EXPECT_EQ(inputs.headerText, common.headerText);
    EXPECT_EQ(inputs.deviceTypeCode, common.deviceTypeCode);
}

// The record of a run ends with its last step and quotes the text table in English and in the
// operator's language.
TEST(DeviceRecord, EndsWithTheLastStepInTheStationsTexts) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.QLB"));
    ASSERT_TRUE(testing::WriteFirmwareFile(path, kHeader, testing::PatternImage(640)));
    StepInputs common;
    common.filePath = path;
    common.headerText = kHeader;
    common.deviceTypeCode = QStringLiteral("31");
    DeviceTarget target;
    target.settings.ComPortName = QStringLiteral("/dev/ttyUSB3");
    target.settings.ComBaudRate = QStringLiteral("19200,e,8,1");
    const FileFacts file = ReadFileFacts(path, kHeader);
    // Language index 1 makes text_shown differ from the English text, which the check on
    // text_shown relies on.
    const RecordSource source = StationRecordSource(QStringLiteral("test"), QStringLiteral("9.9"),
                                                    /*languageIndex=*/1);

    for (const DeviceSteps steps : {DeviceSteps::ConnectAndUpgrade, DeviceSteps::ConnectOnly}) {
        devsim::DeviceOptions options;
        options.kind = QStringLiteral("31");
        // A fresh bench on each pass, so the ConnectOnly run does not meet a device the previous
        // pass already upgraded.
        SimulatedBench bench(options);
        RecordingView view;
        const DeviceRun run =
            RunDevice(common, target, {.link = bench.link, .clock = bench.clock}, view, steps);
        const QJsonObject record =
            QJsonDocument::fromJson(
                DeviceRecordLine(source, file, DeviceInputs(common, target), run))
                .object();
        const bool upgraded = steps == DeviceSteps::ConnectAndUpgrade;
        EXPECT_EQ(record.value(QStringLiteral("step")).toString(),
                  upgraded ? QStringLiteral("upgrade") : QStringLiteral("connect"));
        EXPECT_EQ(record.value(QStringLiteral("text")).toString(),
                  upgraded ? QStringLiteral("Upgrade ok.") : QStringLiteral("Connect device ok."));
        EXPECT_FALSE(record.value(QStringLiteral("text_shown")).toString().isEmpty());
        EXPECT_NE(record.value(QStringLiteral("text_shown")).toString(),
                  record.value(QStringLiteral("text")).toString());
        EXPECT_EQ(record.value(QStringLiteral("address")).toString(),
                  QStringLiteral("/dev/ttyUSB3"));
        EXPECT_EQ(record.value(QStringLiteral("exit")).toInt(), 0);
        // blocks must match the block count of the image the connect step read, which every run
        // that connects is expected to have.
        EXPECT_EQ(record.value(QStringLiteral("blocks")).toInt(), run.connect.image->BlockCount);
    }
}

} // namespace
} // namespace uprovia
