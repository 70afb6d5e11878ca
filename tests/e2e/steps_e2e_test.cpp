// The connect and upgrade steps through the real serial stack on a pseudo-terminal and real
// TCP on loopback, against the simulated device.
#include "any_link/switching_link.h"
#include "connect/connect_step.h"
#include "devsim_server.h"
#include "firmware/device_catalogue.h"
#include "firmware_file.h"
#include "link/clock.h"
#include "recording_view.h"
#include "station/text_rows.h"
#include "upgrade/upgrade_step.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace uprovia {
namespace {

using testing::RecordingStore;
using testing::RecordingView;

struct StepsE2E : ::testing::Test {
    QTemporaryDir dir;
    SystemClock clock;
    SwitchingLink link{clock};
    RecordingView view;
    RecordingStore store;
    QByteArray image;

    StepInputs Inputs(const char* code, const QByteArray& header, int imageBytes) {
        image = testing::PatternImage(imageBytes);
        StepInputs inputs;
        inputs.filePath = dir.filePath(QStringLiteral("fw.QLB"));
        EXPECT_TRUE(testing::WriteFirmwareFile(inputs.filePath, header, image));
        inputs.headerText = header;
        inputs.deviceTypeCode = QString::fromLatin1(code);
        inputs.deviceId = 1;
        return inputs;
    }
    static void OnPty(StepInputs& inputs, const devsim::DevsimServer& sim) {
        inputs.kind = LinkKind::Serial;
        inputs.settings.ComPortName = sim.slavePath();
    }
    // The line the window starts a step with: its default, or what the kind's catalogue row
    // forces.
    static QString WindowLine(const char* header) {
        const CatalogueRow* catalogue = FindCatalogueRow(QByteArray(header));
        EXPECT_NE(catalogue, nullptr) << header;
        const bool forced = catalogue != nullptr && catalogue->forceLine115200n;
        return QString::fromLatin1(forced ? kForcedCatalogueLine : "19200,e,8,1");
    }
    static void OnTcp(StepInputs& inputs, const devsim::DevsimServer& sim) {
        inputs.kind = LinkKind::Tcp;
        inputs.settings.NetIP = QStringLiteral("127.0.0.1");
        inputs.settings.NetPort = QString::number(sim.port());
    }
};

struct GroupCase {
    const char* recipe;
    const char* code;
    const char* header;
    const char* line; // the window's line settings
};

void PrintTo(const GroupCase& c, std::ostream* out) {
    *out << c.recipe;
}

class RecipeOverPty : public StepsE2E, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(RecipeOverPty, ConnectsAtTheKindsLineSettings) {
    const GroupCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.code);
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    StepInputs inputs = Inputs(c.code, c.header, 200);
    OnPty(inputs, sim);
    inputs.settings.ComBaudRate = QString::fromLatin1(c.line);
    const ConnectResult result = RunConnectStep(inputs, link, clock, view, store);
    EXPECT_EQ(result.outcome, ConnectOutcome::Connected)
        << view.calls.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(sim.inLoader());
    EXPECT_FALSE(link.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Groups, RecipeOverPty,
                         ::testing::Values(GroupCase{"A", "10", "QL310GA-G5 V1", "19200,e,8,1"},
                                           GroupCase{"B", "11", "QL310GA2-G4 V1", "19200,e,8,1"},
                                           GroupCase{"C", "20", "QL920DA-G5KT 1", "19200,e,8,1"},
                                           GroupCase{"D", "23", "QL920DA-TZKT 1", "19200,e,8,1"},
                                           GroupCase{"E", "31", "QLVXN7    V1", "19200,e,8,1"},
                                           GroupCase{"F", "40", "QLVXJ7-CX 1.0", "115200,n,8,1"},
                                           GroupCase{"G", "42", "QLVXCZ-CX 1.0", "115200,n,8,1"},
                                           GroupCase{"H", "83", "QLVX468-3K V1", "19200,e,8,1"},
                                           GroupCase{"J", "75", "QLLINK V1", "19200,e,8,1"},
                                           GroupCase{"K", "72", "PWREP-3    V1", "19200,e,8,1"},
                                           GroupCase{"L", "55", "QLVXH7-R1 V1", "19200,e,8,1"},
                                           GroupCase{"M", "90", "PWGPRS-2   V1", "19200,e,8,1"}),
                         [](const auto& testCase) { return std::string(testCase.param.recipe); });

struct RowCase {
    const char* row; // the upgrade table's row, by what sets it apart
    const char* code;
    const char* header;
    int imageBytes; // a few blocks, and a partial last one where the kind sends one
};

void PrintTo(const RowCase& c, std::ostream* out) {
    *out << c.row;
}

class WholeUpgradeOverThePty : public StepsE2E, public ::testing::WithParamInterface<RowCase> {
protected:
    // Connects and upgrades the row's kind over the pty at the window's line settings; the
    // flash must hold the image and the device must run. view keeps the upgrade's calls.
    void ConnectAndUpgrade(devsim::WireRate wireRate) {
        const RowCase& c = GetParam();
        devsim::DeviceOptions options;
        options.kind = QString::fromLatin1(c.code);
        options.faults.wireRate = wireRate;
        devsim::DevsimServer sim(options);
        ASSERT_TRUE(sim.startPty());
        StepInputs inputs = Inputs(c.code, c.header, c.imageBytes);
        OnPty(inputs, sim);
        inputs.settings.ComBaudRate = WindowLine(c.header);
        const ConnectResult connected = RunConnectStep(inputs, link, clock, view, store);
        ASSERT_EQ(connected.outcome, ConnectOutcome::Connected)
            << view.calls.join(QLatin1Char('|')).toStdString();
        view.calls.clear();
        EXPECT_EQ(RunUpgradeStep(inputs, &*connected.image, link, clock, view).outcome,
                  UpgradeOutcome::Upgraded)
            << view.calls.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(sim.flash().left(image.size()), image);
        EXPECT_TRUE(sim.started());
    }
};

TEST_P(WholeUpgradeOverThePty, LeavesTheImageInFlashAndTheDeviceRunning) {
    ConnectAndUpgrade({});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WholeUpgradeOverThePty,
    ::testing::Values(RowCase{"EraseAllFirst", "36", "QLVXP7-R1 V1", 64 * 3 + 7},
                      RowCase{"EraseEveryEighthBlock", "31", "QLVXN7    V1", 64 * 20 + 5},
                      RowCase{"ShortAddress", "75", "QLLINK    V1", 256 * 3 + 3},
                      RowCase{"SectorsFrom1100", "50", "QLVXG7    V1", 64 * 9 + 1},
                      RowCase{"FiveDigitAddresses", "80", "QLVX468-3D V1", 64 * 9 + 2},
                      RowCase{"EraseEverySixteenth", "82", "QLVX468-3F V1", 64 * 17},
                      RowCase{"CrcFrames", "10", "QL310GA-G5 V1", 512 * 2 + 1},
                      RowCase{"EtxFrames", "13", "QL300GA2   V1", 256 * 3 + 9}),
    [](const auto& testCase) { return std::string(testCase.param.row); });

// The same whole upgrades with every byte taking its time on the wire, at the speed the
// station set on the line at that moment: a block frame of kind "10" takes 596 ms at 19200
// 8E1, longer than the whole reply allowance, so the allowance must count from the frame's
// end. No attempt may fail: every counter stays at 0.
class WholeUpgradeAtLineSpeed : public WholeUpgradeOverThePty {};

TEST_P(WholeUpgradeAtLineSpeed, EndsUpgradeOkWithoutARetry) {
    ConnectAndUpgrade(devsim::WireRate::Line());
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(view.only(QStringLiteral("status")).last(),
              QStringLiteral("status %1").arg(TextRow::UpgradeOk));
    const QStringList counters = view.only(QStringLiteral("counter"));
    EXPECT_EQ(counters.filter(QRegularExpression(QStringLiteral(" 0$"))), counters)
        << counters.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WholeUpgradeAtLineSpeed,
    ::testing::Values(RowCase{"EraseAllFirst", "22", "QL920DA-TZ2B V1", 64 * 3 + 7},
                      RowCase{"EraseEveryEighthBlock", "31", "QLVXN7    V1", 64 * 9 + 5},
                      RowCase{"ShortAddress", "75", "QLLINK    V1", 256 * 3 + 3},
                      RowCase{"SectorsFrom1100", "50", "QLVXG7    V1", 64 * 9 + 1},
                      RowCase{"FiveDigitAddresses", "80", "QLVX468-3D V1", 64 * 9 + 2},
                      RowCase{"EraseEverySixteenth", "82", "QLVX468-3F V1", 64 * 17},
                      RowCase{"CrcFrames", "10", "QL310GA-G5 V1", 512 * 2 + 1},
                      RowCase{"EtxFrames", "13", "QL300GA2   V1", 256 * 3 + 9}),
    [](const auto& testCase) { return std::string(testCase.param.row); });

TEST_F(StepsE2E, WholeUpgradeOverTcpKeepsTheDeviceAcrossReconnections) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("13");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startTcp(0));
    StepInputs inputs = Inputs("13", "QL300GA2   V1", 256 * 3 + 9);
    OnTcp(inputs, sim);
    const ConnectResult connected = RunConnectStep(inputs, link, clock, view, store);
    ASSERT_EQ(connected.outcome, ConnectOutcome::Connected);
    EXPECT_EQ(RunUpgradeStep(inputs, &*connected.image, link, clock, view).outcome,
              UpgradeOutcome::Upgraded);
    EXPECT_EQ(sim.flash().left(image.size()), image);
    EXPECT_TRUE(sim.started());
}

// A reply that comes after its exchange gave up (1200 ms over TCP) and before the next request
// is thrown away, so the next attempt reads its own reply. Read as the next one, the poll's late
// reply would pass for attempt 2's and identification would read attempt 2's poll reply; a
// late acknowledgement would be credited to the next attempt and every later reply would
// answer the request before it.
struct LateCase {
    const char* name;
    const char* command; // the simulator's name of the command whose first reply is late
    const char* retried; // the counter that shows the one failed attempt; none for the poll
};

void PrintTo(const LateCase& c, std::ostream* out) {
    *out << c.name;
}

class LateReplyOverTcp : public StepsE2E, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateReplyOverTcp, IsNeverTakenForTheNextOne) {
    const LateCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("13");
    // Past the 1201 ms the exchange waits, well before the next attempt 50 ms later.
    options.faults.late.insert(c.command, {1, 1225});
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startTcp(0));
    StepInputs inputs = Inputs("13", "QL300GA2   V1", 256 * 2 + 9);
    OnTcp(inputs, sim);
    const ConnectResult connected = RunConnectStep(inputs, link, clock, view, store);
    ASSERT_EQ(connected.outcome, ConnectOutcome::Connected) << connected.detail.toStdString();
    view.calls.clear();
    const UpgradeResult upgraded = RunUpgradeStep(inputs, &*connected.image, link, clock, view);
    EXPECT_EQ(upgraded.outcome, UpgradeOutcome::Upgraded) << upgraded.detail.toStdString();
    EXPECT_EQ(sim.flash().left(image.size()), image);
    const QStringList counters = view.only(QStringLiteral("counter"));
    const QString retried = QStringLiteral("counter %1 1").arg(QLatin1String(c.retried));
    EXPECT_EQ(counters.filter(QRegularExpression(QStringLiteral(" [^0]$"))),
              *c.retried != 0 ? QStringList{retried} : QStringList{})
        << counters.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Commands, LateReplyOverTcp,
                         ::testing::Values(LateCase{"Poll", "poll", ""},
                                           LateCase{"Program", "program", "program"},
                                           LateCase{"Read", "read", "verify"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(StepsE2E, ModelDifferingInCaseIsATypeMismatch) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    options.model = "qlvxn7";
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    StepInputs inputs = Inputs("31", "QLVXN7    V1", 64);
    OnPty(inputs, sim);
    EXPECT_EQ(RunConnectStep(inputs, link, clock, view, store).outcome,
              ConnectOutcome::TypeMismatch);
    EXPECT_EQ(store.saves, 1);
}

TEST_F(StepsE2E, SilentDeviceCountsDownAndFails) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("41");
    options.faults.silent = true;
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    StepInputs inputs = Inputs("41", "QLVXCZ-R1 1.0", 64);
    OnPty(inputs, sim);
    EXPECT_EQ(RunConnectStep(inputs, link, clock, view, store).outcome,
              ConnectOutcome::NoConnection);
    EXPECT_EQ(view.only(QStringLiteral("status 12 (")).size(), 10);
    EXPECT_EQ(view.calls.last(), QStringLiteral("tone 300 300"));
}

TEST_F(StepsE2E, LoaderAtTheWrongSpeedIsNoConnection) {
    // Kind "82" polls at the window's settings; its loader listens at 115200 and never hears 4800.
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("82");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    StepInputs inputs = Inputs("82", "QLVX468-3F V1", 64);
    OnPty(inputs, sim);
    inputs.settings.ComBaudRate = QStringLiteral("4800,n,8,1");
    EXPECT_EQ(RunConnectStep(inputs, link, clock, view, store).outcome,
              ConnectOutcome::NoConnection);
}

} // namespace
} // namespace uprovia
