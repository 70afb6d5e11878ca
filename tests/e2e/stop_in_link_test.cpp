// A stop takes effect within a second also while the link itself waits: during a TCP connect
// that the peer leaves hanging, and while a long frame crosses a slow line.
#include "any_link/switching_link.h"
#include "connect/connect_step.h"
#include "devsim_server.h"
#include "firmware_file.h"
#include "hanging_listener.h"
#include "link/clock.h"
#include "recording_view.h"
#include "station/step_stop.h"
#include "upgrade/upgrade_step.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace uprovia {
namespace {

using namespace std::chrono;
using testing::HangingListener;
using testing::RecordingStore;
using testing::RecordingView;

// Requests the stop `after` the step began, from another thread, and keeps the time it did.
class LateStop {
public:
    LateStop(StepStop& stop, milliseconds after)
        : thread_([this, &stop, after] {
              std::this_thread::sleep_for(after); // where the step stands then is the scenario
              requestedAt_ = steady_clock::now();
              stop.request();
          }) {}
    // How long after the stop request `end` came.
    milliseconds until(steady_clock::time_point end) {
        thread_.join();
        return duration_cast<milliseconds>(end - requestedAt_);
    }

private:
    steady_clock::time_point requestedAt_;
    std::thread thread_;
};

struct StopInLink : ::testing::Test {
    QTemporaryDir dir;
    SystemClock clock;
    RecordingView view;
    RecordingStore store;
    StepStop stop;

    StepInputs Inputs(const char* code, const QByteArray& header, int imageBytes) {
        StepInputs inputs;
        inputs.filePath = dir.filePath(QStringLiteral("fw.QLB"));
        EXPECT_TRUE(
            testing::WriteFirmwareFile(inputs.filePath, header, testing::PatternImage(imageBytes)));
        inputs.headerText = header;
        inputs.deviceTypeCode = QString::fromLatin1(code);
        return inputs;
    }
};

TEST_F(StopInLink, EndsATcpConnectThePeerLeavesHanging) {
    HangingListener listener;
    ASSERT_NE(listener.port(), 0);
    StepInputs inputs = Inputs("13", "QL300GA2   V1", 256);
    inputs.kind = LinkKind::Tcp;
    inputs.settings.NetIP = QStringLiteral("127.0.0.1");
    inputs.settings.NetPort = QString::number(listener.port());
    SwitchingLink link(clock);
    LateStop late(stop, milliseconds(300)); // the connect waits up to 3000 ms
    const ConnectResult result = RunConnectStep(inputs, link, clock, view, store, &stop);
    EXPECT_LT(late.until(steady_clock::now()), milliseconds(1000));
    EXPECT_EQ(result.outcome, ConnectOutcome::Interrupted) << result.detail.toStdString();
    EXPECT_FALSE(link.isOpen());
}

// Kind "10" at 1200 baud: its first block frame, 1041 bytes of 11 bits, takes 9.5 s to cross
// the line, and the device answers only once it has the last byte.
TEST_F(StopInLink, EndsTheWaitForALongFrameOnASlowLine) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("10");
    options.runningBaud = 1200;
    options.faults.wireRate = devsim::WireRate::Line();
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    StepInputs inputs = Inputs("10", "QL310GA-G5 V1", 512 * 2);
    inputs.settings.ComPortName = sim.slavePath();
    inputs.settings.ComBaudRate = QStringLiteral("1200,e,8,1");
    SwitchingLink link(clock);
    const ConnectResult connected = RunConnectStep(inputs, link, clock, view, store);
    ASSERT_EQ(connected.outcome, ConnectOutcome::Connected) << connected.detail.toStdString();
    // Block 0 leaves about 0.7 s into the step, after the opening exchange and its pauses.
    LateStop late(stop, milliseconds(2500));
    const UpgradeResult result =
        RunUpgradeStep(inputs, &*connected.image, link, clock, view, &stop);
    EXPECT_LT(late.until(steady_clock::now()), milliseconds(1000));
    EXPECT_EQ(result.outcome, UpgradeOutcome::Interrupted) << result.detail.toStdString();
    EXPECT_EQ(result.blocksSent, 0);
    EXPECT_FALSE(sim.started());
}

} // namespace
} // namespace uprovia
