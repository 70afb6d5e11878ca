// Quitting while a step runs (the application quits, the session ends, SIGTERM, SIGHUP or
// Ctrl-C): the step stops at its next pause and closes its port, and the window goes at once
// instead of waiting for a step that waits for the window.
#include "hang_guard.h"
#include "window_fixture.h"

#include "devsim_server.h"
#include "recording_view.h"
#include "window/quit_on_signals.h"
#include "window/step_runner.h"
#include "window/window_step_view.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSerialPort>
#include <QTimer>

#include <chrono>
#include <csignal>

namespace {

using namespace std::chrono_literals;
namespace devsim = uprovia::devsim;

// How long a teardown may take before the guard treats it as hung; the program test below also
// waits this long, as 3000 ms, for the signalled process to end.
constexpr auto kTeardownBound = 3s;

// The worker waits for every tone it asks for, until the window's thread says it has ended. A
// window that is going plays none: here no tone ever ends.
TEST(StepRunnerTeardown, StepWaitingForAToneDoesNotHoldTheWindow) {
    QObject windowThread;
    uprovia::testing::RecordingView painted;
    bool toneAsked = false;
    // The tone player only notes the request and never calls the callback it gets, so the worker's
    // wait for that tone can end only through the teardown.
    WindowStepView view(&windowThread, painted,
                        [&](int, int, const std::function<void()>&) { toneAsked = true; });
    uprovia::testing::RecordingStore store;
    auto runner = std::make_unique<StepRunner>(view, store);

    uprovia::StepInputs inputs;
    inputs.deviceTypeCode = QStringLiteral("31");
    inputs.settings.ComPortName = QStringLiteral("/nonexistent/ttyQL"); // fails at once
    runner->startConnect(inputs, [](const uprovia::ConnectResult&) {});
    // Waiting for the tone first puts the worker in its tone wait before the runner is destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toneAsked; }, 30000)) << "the step's end tone";

    // The guard bounds only the reset below, by kTeardownBound.
    const HangGuard guard("the runner's teardown", kTeardownBound);
    runner.reset();
}

struct QuitCase {
    const char* name;
    // A plain function pointer, so each case is a braced literal holding a captureless lambda that
    // is connected directly to the timer's timeout.
    void (*quit)();
};

// Gives gtest the case's name for its messages instead of raw bytes.
void PrintTo(const QuitCase& c, std::ostream* out) {
    *out << c.name;
}

class QuitWhileConnecting : public WindowTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitWhileConnecting, StepStopsAndFreesThePort) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    options.faults.silent = true; // the connect would poll for seconds
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    // Must be alive before a signal is raised: with no handler, SIGTERM, SIGINT or SIGHUP would
    // end the test process itself.
    const QuitOnSignals quitOnSignals;
    TfrmModule& window = open({sim.slavePath(), {}});
    takeNoteBox();
    select(firmwareFile("QLVXN7 1.2"));
    child<QPushButton>("btnConnect")->click();
    // A frame at the device shows the connect is talking on the port; the silent device keeps it
    // polling, so the quit lands mid-step.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sim.frames().isEmpty(); }, 30000))
        << "the step reached the device";

    QTimer quitSoon;
    quitSoon.setSingleShot(true);
    QObject::connect(&quitSoon, &QTimer::timeout, qApp, GetParam().quit);
    // The quit fires 100 ms after exec starts, so it arrives from inside the running event loop.
    quitSoon.start(100);
    bool quitNeverCame = false;
    QTimer fallback;
    fallback.setSingleShot(true);
    // Ends the loop after 30 s and marks it, so a quit that never reaches the loop fails the test
    // instead of hanging it.
    QObject::connect(&fallback, &QTimer::timeout, qApp, [&] {
        quitNeverCame = true;
        QCoreApplication::quit();
    });
    fallback.start(30000);
    QApplication::exec();
    ASSERT_FALSE(quitNeverCame);
    // Without a step still running, the teardown below would not be tested against a live step.
    ASSERT_TRUE(window.stepRunning()) << "the quit came while the step ran";

    {
        const HangGuard guard("the window's teardown", kTeardownBound);
        window_.reset();
    }
    // Reopening the device's port after the teardown checks that the step let it go.
    QSerialPort port(sim.slavePath());
    EXPECT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Window, QuitWhileConnecting,
                         ::testing::Values(QuitCase{"ApplicationQuits",
                                                    [] { QCoreApplication::quit(); }},
                                           QuitCase{"Sigterm", [] { ::raise(SIGTERM); }},
                                           QuitCase{"Sigint", [] { ::raise(SIGINT); }},
                                           QuitCase{"Sighup", [] { ::raise(SIGHUP); }}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Whether the process has a handler for the signal (the SigCgt mask of /proc/PID/status).
bool Catches(qint64 pid, int signal) {
    // A status file that cannot be opened, as for a process that has ended, counts as not caught.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            // The hex mask after "SigCgt:" holds signal n at bit n-1; SIGTERM, 15, is bit 14,
            // value 0x4000.
            const quint64 mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
            return (mask >> (signal - 1) & 1U) != 0;
        }
    }
    return false;
}

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

// Runs the built program as its own process, so its real signal handling is exercised.
class WindowProgram : public ::testing::TestWithParam<SignalCase> {};

TEST_P(WindowProgram, SignalQuitsItCleanly) {
    QTemporaryDir home; // its settings stay out of the user's
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path()); // the day's report
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(UPROVIA_WINDOW_PATH), {});
    ASSERT_TRUE(program.waitForStarted());
    // Sending the signal before the handler is installed would let the default action kill the
    // process and fail the exit checks.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Catches(program.processId(), GetParam().signal); }, 30000))
        << "the program never took the signal";

    ::kill(static_cast<pid_t>(program.processId()), GetParam().signal);
    ASSERT_TRUE(program.waitForFinished(std::chrono::milliseconds(kTeardownBound).count()));
    // A normal exit with code 0 shows the handler quit through the application rather than the
    // signal ending the process.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowProgram,
                         ::testing::Values(SignalCase{"Sigterm", SIGTERM},
                                           SignalCase{"Sigint", SIGINT},
                                           SignalCase{"Sighup", SIGHUP}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
