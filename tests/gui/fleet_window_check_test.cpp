// The several-devices window's check of the lines, a run that sends nothing: each row says what
// its line showed (a port there, an address that refuses, a port that does not exist, a line
// another station holds), no device hears a byte, no record is written, and Start works after;
// and a run leaves a line another station holds alone, naming the holder beside its devices.
#include "fleet_window_fixture.h"

#include "refusing_port.h"
#include "window/fleet_cells.h"

#include "fleet/fleet_target.h"
#include "fleet/line_lock.h"
#include "station/text_rows.h"

#include <QLabel>
#include <QTableWidget>

#include <optional>
#include <variant>

namespace {

namespace devsim = uprovia::devsim;

constexpr int kProblemColumn = fleet_cells::kTargetProblem;

class FleetCheckTest : public FleetWindowTest {
protected:
    // The window with a kind-13 file and two controllers on paced ptys, the second's line held
    // by another station for as long as the test runs.
    void SetUp() override {
        open();
        selectFirmware("QL300GA2   V1", 256 * 2);
        devsim::DeviceOptions options;
        options.kind = QStringLiteral("13");
        free_ = &startDevice(options);
        held_ = &startDevice(options);
        uprovia::FleetTarget line;
        line.settings.ComPortName = held_->slavePath();
        lock_.emplace(uprovia::LineLock::take(uprovia::DefaultLockFolder(), uprovia::BusKey(line)));
        ASSERT_TRUE(std::holds_alternative<uprovia::LineLock>(*lock_));
    }

    QString finding(int row) {
        return child<QTableWidget>("tblTargets")->item(row, kProblemColumn)->text();
    }

    devsim::DevsimServer* free_ = nullptr;
    devsim::DevsimServer* held_ = nullptr;
    std::optional<std::variant<uprovia::LineLock, QString>> lock_;
};

TEST_F(FleetCheckTest, EveryRowSaysWhatItsLineShowedAndNoDeviceHearsAByte) {
    devsim::DevsimServer& there = *free_;
    devsim::DevsimServer& held = *held_;
    const uprovia::testing::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    fleet().setTargetRows({portRow(there.slavePath(), "1"),
                           portRow(held.slavePath(), "1"),
                           portRow(QStringLiteral("/nonexistent/uprovia-test/ttyCheck"), "1"),
                           {.kind = uprovia::LinkKind::Tcp,
                            .link = QStringLiteral("127.0.0.1:%1").arg(refusing.port()),
                            .ids = QStringLiteral("1"),
                            .line = QString()}});

    child<QPushButton>("btnCheck")->click();
    ASSERT_TRUE(fleet().checking()) << child<QLabel>("lblFleetNote")->text().toStdString();
    EXPECT_FALSE(child<QPushButton>("btnStart")->isEnabled()) << "no run while the check runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fleet().checking(); }, 30000));

    const QString reachable = text(uprovia::kRowFleetReachable).arg(QString());
    const QString unreachable = text(uprovia::kRowFleetUnreachable).arg(QString());
    EXPECT_TRUE(finding(0).startsWith(reachable)) << finding(0).toStdString();
    for (int row = 1; row < 4; ++row) {
        EXPECT_TRUE(finding(row).startsWith(unreachable)) << row << finding(row).toStdString();
    }
    EXPECT_TRUE(finding(1).contains(QStringLiteral("held by another station")))
        << finding(1).toStdString();
    EXPECT_EQ(child<QLabel>("lblFleetNote")->text(), text(uprovia::kRowFleetChecked).arg(1).arg(4));
    EXPECT_TRUE(there.frames().isEmpty());
    EXPECT_TRUE(held.frames().isEmpty());
    EXPECT_FALSE(there.inLoader());
    EXPECT_EQ(devices()->rowCount(), 0) << "a check is not a run";
    EXPECT_TRUE(records().isEmpty());
    EXPECT_TRUE(child<QPushButton>("btnStart")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnCheck")->isEnabled());

    // The column heads what it shows: what the check found, until a row changes and it shows
    // refusals again. The note is red while a line is not reachable, green when all are.
    QTableWidget* targets = child<QTableWidget>("tblTargets");
    const auto heading = [&] { return targets->horizontalHeaderItem(kProblemColumn)->text(); };
    const auto noteColour = [&] { return child<QLabel>("lblFleetNote")->styleSheet(); };
    EXPECT_EQ(heading(), text(uprovia::kRowFleetCheckColumn));
    EXPECT_TRUE(noteColour().contains(fleet_cells::kTextBad.name())) << noteColour().toStdString();
    fleet().setTargetRows({portRow(there.slavePath(), "1")});
    EXPECT_EQ(heading(), text(uprovia::kRowFleetProblemColumn));
    child<QPushButton>("btnCheck")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fleet().checking(); }, 30000));
    EXPECT_EQ(child<QLabel>("lblFleetNote")->text(), text(uprovia::kRowFleetChecked).arg(1).arg(1));
    EXPECT_TRUE(noteColour().contains(fleet_cells::kTextGood.name())) << noteColour().toStdString();
}

TEST_F(FleetCheckTest, ARunLeavesALineAnotherStationHoldsAlone) {
    devsim::DevsimServer& held = *held_;
    fleet().setTargetRows({portRow(free_->slavePath(), "1"), portRow(held.slavePath(), "1")});

    ASSERT_TRUE(runUntilEnd("btnStart"));
    constexpr int kResultColumn = fleet_cells::kDeviceResult;
    constexpr int kDetailColumn = fleet_cells::kDeviceDetail;
    EXPECT_EQ(cell(0, kResultColumn), text(uprovia::TextRow::UpgradeOk));
    EXPECT_EQ(cell(1, kResultColumn), text(uprovia::kRowResultNotRun));
    EXPECT_TRUE(cell(1, kDetailColumn).contains(QStringLiteral("held by another station")))
        << cell(1, kDetailColumn).toStdString();
    EXPECT_TRUE(held.frames().isEmpty());
    EXPECT_EQ(records().size(), 2U) << "the device not run has its record too";
}

} // namespace
