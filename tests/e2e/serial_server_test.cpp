// A device behind a serial device server: the station speaks TCP to ser2net on 127.0.0.1, which
// bridges it to the simulator's pty at the line the settings name, every byte taking its time
// on that line. Over TCP the station cannot see the far line's speed: the settings name it, and
// each reply allowance starts once the request has crossed it.
#include "carried_link.h"
#include "connect/connect_step.h"
#include "devsim_server.h"
#include "firmware_file.h"
#include "link/clock.h"
#include "recording_view.h"
#include "serial_device_server.h"
#include "station/text_rows.h"
#include "upgrade/upgrade_step.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

namespace uprovia {
namespace {

using testing::RecordingStore;
using testing::RecordingView;
using testing::SerialDeviceServer;

struct ServerCase {
    const char* name;
    const char* code;
    const char* header;
    int imageBytes;
    const char* line; // of the bus behind the server, and of the device's running program
};

void PrintTo(const ServerCase& c, std::ostream* out) {
    *out << c.name;
}

// What carries the steps: a thread of their own, as for one device, or a fiber, as for the TCP
// lines of a run over many; the link is the same.
using testing::Carrier;
using testing::RunCarried;

class BehindASerialServer : public ::testing::TestWithParam<std::tuple<ServerCase, Carrier>> {};

// Kind "10" sends 512-byte blocks: a frame of 1041 bytes takes 1193 ms at 9600 8E1, the whole
// TCP allowance, so without the far line's wire time block 0 times out five times.
TEST_P(BehindASerialServer, UpgradesWithoutARetry) {
    if (SerialDeviceServer::program().isEmpty()) {
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps installs it)";
    }
    const ServerCase& c = std::get<0>(GetParam());
    const auto line = ParseLineSettings(c.line);
    ASSERT_TRUE(line);
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.code);
    options.runningBaud = line->baudRate;
    options.faults.wireRate = devsim::WireRate::Line();
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    SerialDeviceServer server;
    ASSERT_TRUE(server.start(sim.slavePath(), QString::fromLatin1(c.line)))
        << server.why().toStdString();

    QTemporaryDir dir;
    const QByteArray image = testing::PatternImage(c.imageBytes);
    StepInputs inputs;
    inputs.filePath = dir.filePath(QStringLiteral("fw.QLB"));
    ASSERT_TRUE(testing::WriteFirmwareFile(inputs.filePath, c.header, image));
    inputs.headerText = c.header;
    inputs.deviceTypeCode = QString::fromLatin1(c.code);
    inputs.kind = LinkKind::Tcp;
    inputs.settings.NetIP = QStringLiteral("127.0.0.1");
    inputs.settings.NetPort = QString::number(server.port());
    inputs.settings.NetLine = QString::fromLatin1(c.line);

    RecordingView view;
    RunCarried(std::get<1>(GetParam()), [&](Link& link, Clock& clock) {
        RecordingStore store;
        const ConnectResult connected = RunConnectStep(inputs, link, clock, view, store);
        ASSERT_EQ(connected.outcome, ConnectOutcome::Connected) << connected.detail.toStdString();
        view.calls.clear();
        const UpgradeResult upgraded = RunUpgradeStep(inputs, &*connected.image, link, clock, view);
        EXPECT_EQ(upgraded.outcome, UpgradeOutcome::Upgraded) << upgraded.detail.toStdString();
    });
    EXPECT_TRUE(sim.flash().left(image.size()) == image) << "the flash differs from the image";
    EXPECT_TRUE(sim.started());
    const QStringList counters = view.only(QStringLiteral("counter"));
    EXPECT_EQ(counters.filter(QRegularExpression(QStringLiteral(" 0$"))), counters)
        << counters.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BehindASerialServer,
    ::testing::Combine(
        ::testing::Values(
            ServerCase{"Kind10At9600", "10", "QL310GA-G5 V1", 512 * 2 + 1, "9600,e,8,1"},
            ServerCase{"Kind10At19200", "10", "QL310GA-G5 V1", 512 * 2 + 1, "19200,e,8,1"},
            ServerCase{"Kind13At9600", "13", "QL300GA2   V1", 256 * 3 + 9, "9600,e,8,1"},
            ServerCase{"Kind13At19200", "13", "QL300GA2   V1", 256 * 3 + 9, "19200,e,8,1"}),
        ::testing::Values(Carrier::Thread, Carrier::Fiber)),
    [](const auto& testCase) {
        return std::string(std::get<0>(testCase.param).name) +
               (std::get<1>(testCase.param) == Carrier::Fiber ? "OnAFiber" : "");
    });

} // namespace
} // namespace uprovia
