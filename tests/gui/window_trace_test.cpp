// What failed, in the window: the step's detail is the status line's tooltip, beside a status
// text that stays the operator's; the window's --trace records the same detail, and a trace
// that cannot be written stops the program before any port is opened.
#include "window_fixture.h"

#include "devsim_server.h"
#include "station/text_rows.h"
#include "station/text_table.h"
#include "trace/trace_file.h"
#include "window/caption_panel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <functional>
#include <ostream>

namespace {

using uprovia::TextTable;
namespace TextRow = uprovia::TextRow;
namespace devsim = uprovia::devsim;

// One scenario for the status tooltip. The window and trace are checked after the step named by
// lastButton. `shape` adjusts the simulated device's options before the server is built. `row` is
// compared with the status text in language 0.
struct TooltipCase {
    const char* name;
    std::function<void(devsim::DeviceOptions&)> shape;
    const char* lastButton; // the step whose end is looked at
    int row;                // the status it ends with
    const char* detail;     // how the tooltip starts; empty: no tooltip
};

// Lets gtest print the parameter in failure output; only the name is printed.
void PrintTo(const TooltipCase& c, std::ostream* out) {
    *out << c.name;
}

class StatusTooltip : public WindowTest, public ::testing::WithParamInterface<TooltipCase> {
protected:
    // The hook is set before the click, so a step that ends at once is still seen. It is cleared
    // after the wait, so a later step's end never writes to this call's dead `finished` flag.
    // Returns false if the step has not ended within 60 s.
    bool runStep(const char* button) {
        bool finished = false;
        window_->setStepFinishedHook([&] { finished = true; });
        child<QPushButton>(button)->click();
        // The result of qWaitFor is dropped because `finished` itself is returned.
        static_cast<void>(QTest::qWaitFor([&] { return finished; }, 60000));
        window_->setStepFinishedHook({});
        return finished;
    }

    // The detail of the trace's last step end ("end" line), empty when it has none.
    QString lastTracedDetail() const {
        // Reads the same file the test opened as a TraceFile and handed to the window.
        QFile file(dir_.filePath(QStringLiteral("trace.jsonl")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QString detail;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // A blank or unparsable line gives an empty object, whose event does not match, so it
            // is skipped. A later "end" line overwrites an earlier one, so the last step's detail
            // wins.
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value(QStringLiteral("event")).toString() == QStringLiteral("end")) {
                detail = object.value(QStringLiteral("detail")).toString();
            }
        }
        return detail;
    }
};

TEST_P(StatusTooltip, ShowsTheStepsDetailWithoutChangingTheStatusText) {
    const TooltipCase& c = GetParam();
    devsim::DeviceOptions options;
    // Kind 31 goes with the "QLVXN7    V1" header selected below. With a 64-byte block, 64 * 3 + 5
    // bytes make four blocks, the last one 5 bytes long. This fits "block 1 at 0x0040" in the
    // cases.
    options.kind = QStringLiteral("31");
    c.shape(options);
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    // The trace is opened before the window and passed in through open(), so the window's step
    // ends go into this file.
    uprovia::TraceFile trace;
    ASSERT_TRUE(trace.open(dir_.filePath(QStringLiteral("trace.jsonl")), QStringLiteral("uprovia"),
                           QStringLiteral("test")));
    open({sim.slavePath(), {}, &trace});
    takeNoteBox();
    select(firmwareFile("QLVXN7    V1", QStringLiteral("fw.QLB"),
                        uprovia::testing::PatternImage(64 * 3 + 5)));
    auto* pnMsg = child<CaptionPanel>("pnMsg");

    ASSERT_TRUE(runStep("btnConnect"));
    // Only cases ending with the upgrade run it. OtherModel stops after connect, whose status is
    // then its own error row.
    if (QLatin1String(c.lastButton) == QLatin1String("btnAuto")) {
        ASSERT_EQ(pnMsg->text(), TextTable(TextRow::ConnectDeviceOk, 0));
        EXPECT_TRUE(pnMsg->toolTip().isEmpty()) << "a connect that worked leaves no detail";
        ASSERT_TRUE(runStep("btnAuto"));
    }
    EXPECT_EQ(pnMsg->text(), TextTable(c.row, 0));
    if (QLatin1String(c.detail).isEmpty()) {
        EXPECT_TRUE(pnMsg->toolTip().isEmpty()) << pnMsg->toolTip().toStdString();
    } else {
        EXPECT_TRUE(pnMsg->toolTip().startsWith(QLatin1String(c.detail)))
            << pnMsg->toolTip().toStdString();
    }
    // Whatever the tooltip holds, the trace's last "end" detail must be the same text. In the
    // Upgraded case both are empty.
    EXPECT_EQ(lastTracedDetail(), pnMsg->toolTip());
}

INSTANTIATE_TEST_SUITE_P(
    Window, StatusTooltip,
    ::testing::Values(
        TooltipCase{"WriteTimesOut",
                    [](devsim::DeviceOptions& o) {
                        // Pairs block 1 with 5. The expected detail names block 1 and attempt 5
                        // ending in a time-out.
                        o.faults.dropWrite = {{1, 5}};
                    },
                    "btnAuto", TextRow::ProgramError,
                    "block 1 at 0x0040, attempt 5: time-out after "},
        TooltipCase{"FlashReadsBackDifferent",
                    [](devsim::DeviceOptions& o) { o.faults.corrupt = {2}; }, "btnAuto",
                    TextRow::VerifyError, "block 2 at 0x0080: reads back different at character"},
        TooltipCase{"OtherModel", [](devsim::DeviceOptions& o) { o.model = "QLVXW7"; },
                    "btnConnect", TextRow::FirmwareFileTypeError,
                    "the device reports the model \"QLVXW7    \" where the file's header has "
                    "\"QLVXN7    \""},
        TooltipCase{"Upgraded", [](devsim::DeviceOptions&) {}, "btnAuto", TextRow::UpgradeOk, ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Runs the window as its own program, so that its exit code and stderr can be checked. The trace
// path lies in a folder that does not exist.
TEST(WindowProgramTrace, UnwritableTraceEndsItBeforeAnyPortIsOpened) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    QTemporaryDir home; // its settings stay out of the user's
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the window program start without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path()); // the day's report
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(UPROVIA_WINDOW_PATH),
                  {QStringLiteral("--port"), sim.slavePath(), QStringLiteral("--trace"),
                   home.filePath(QStringLiteral("no-such-folder/trace.jsonl"))});
    // A window that had opened would keep running, and this wait would time out.
    ASSERT_TRUE(program.waitForFinished(30000)) << "the window opened instead";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // The program ends normally with exit code 2 and names the trace on stderr.
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().contains("trace"));
    // Nothing reached the simulated device, so the port was never used.
    EXPECT_TRUE(sim.frames().isEmpty());
}

} // namespace
