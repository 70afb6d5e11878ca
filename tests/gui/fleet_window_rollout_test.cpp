// The several-devices window's rollout fields: the failures allowed and the canary go into the
// run's plan as the command line's --max-failed and --canary do, the devices they keep back say
// "Not run" with the reason, a value the field will not take starts nothing, and the fields are
// remembered for the next run.
#include "fleet_window_fixture.h"

#include "window/fleet_cells.h"

#include "app/station_settings.h"

#include <QLineEdit>

namespace {

namespace devsim = uprovia::devsim;

constexpr int kResult = fleet_cells::kDeviceResult;
constexpr int kDetail = fleet_cells::kDeviceDetail;

devsim::DeviceOptions Kind(const char* kind) {
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(kind);
    return options;
}

class FleetRolloutTest : public FleetWindowTest {
protected:
    void setFields(const uprovia::RolloutFields& fields) {
        child<QLineEdit>("edFleetMaxFailed")->setText(fields.maxFailed);
        child<QLineEdit>("edFleetCanary")->setText(fields.canary);
        child<QLineEdit>("edFleetLabel")->setText(fields.label);
    }
    bool fieldsThere() {
        return fleet().findChild<QLineEdit*>(QStringLiteral("edFleetMaxFailed")) != nullptr &&
               fleet().findChild<QLineEdit*>(QStringLiteral("edFleetCanary")) != nullptr &&
               fleet().findChild<QLineEdit*>(QStringLiteral("edFleetLabel")) != nullptr;
    }
};

TEST_F(FleetRolloutTest, AValueAFieldWillNotTakeIsSaidInTheWindowsLanguageAndStartsNothing) {
    open();
    ASSERT_TRUE(fieldsThere());
    fleet().setLanguage(uprovia::kSimplified);
    selectFirmware("QLVXN7    V1", 64 * 2);
    devsim::DevsimServer& sim = startDevice(Kind("31"));
    fleet().setTargetRows({portRow(sim.slavePath(), "1")});
    struct Case {
        uprovia::RolloutFields fields;
        int row;
        QString said;
    };
    const Case cases[] = {
        {{.maxFailed = QStringLiteral("x")}, uprovia::kRowFleetBadMaxFailed, QStringLiteral("x")},
        {{.maxFailed = QStringLiteral("101%")},
         uprovia::kRowFleetBadMaxFailed,
         QStringLiteral("101%")},
        {{.maxFailed = QStringLiteral("1.5")},
         uprovia::kRowFleetBadMaxFailed,
         QStringLiteral("1.5")},
        {{.maxFailed = QStringLiteral("-1")}, uprovia::kRowFleetBadMaxFailed, QStringLiteral("-1")},
        {{.canary = QStringLiteral("0")}, uprovia::kRowFleetBadCanary, QStringLiteral("0")},
        {{.maxFailed = QStringLiteral("10%"), .canary = QStringLiteral("two")},
         uprovia::kRowFleetBadCanary,
         QStringLiteral("two")},
    };
    auto* note = child<QLabel>("lblFleetNote");
    for (const Case& bad : cases) {
        setFields(bad.fields);
        child<QPushButton>("btnStart")->click();
        EXPECT_FALSE(fleet().running()) << bad.said.toStdString();
        EXPECT_EQ(note->text(), uprovia::TextTable(bad.row, uprovia::kSimplified).arg(bad.said));
        EXPECT_TRUE(note->isVisibleTo(&fleet())) << bad.said.toStdString();
        EXPECT_EQ(devices()->rowCount(), 0) << bad.said.toStdString();
        fleet()
            .findChild<QLineEdit*>(bad.row == uprovia::kRowFleetBadCanary
                                       ? QStringLiteral("edFleetCanary")
                                       : QStringLiteral("edFleetMaxFailed"))
            ->clear();
        EXPECT_FALSE(note->isVisibleTo(&fleet())) << "the field no longer says it";
    }
    QTest::qWait(200);
    EXPECT_TRUE(sim.frames().isEmpty());
}

// More failures than allowed: the devices not yet started on the line are kept back, as
// --max-failed keeps them; a bus of controllers would otherwise go on past a failure.
TEST_F(FleetRolloutTest, FailuresAllowedKeepTheRestBackWithTheReason) {
    open();
    ASSERT_TRUE(fieldsThere());
    selectFirmware("QL300GA2   V1", 256 * 3);
    devsim::DeviceOptions options = Kind("13");
    options.bus = {1, 2, 3, 4};
    options.faultsOf(1).corrupt = {1};
    options.faultsOf(2).corrupt = {1};
    devsim::DevsimServer& line = startDevice(options);
    fleet().setTargetRows({portRow(line.slavePath(), "1-4")});
    setFields({.maxFailed = QStringLiteral("1")});

    ASSERT_TRUE(runUntilEnd("btnStart"));

    ASSERT_EQ(devices()->rowCount(), 4);
    for (const int row : {2, 3}) {
        EXPECT_EQ(cell(row, kResult), text(uprovia::kRowResultNotRun)) << row;
        EXPECT_TRUE(cell(row, kDetail).contains(QStringLiteral("more than the 1")))
            << cell(row, kDetail).toStdString();
        EXPECT_EQ(line.runCount(row + 1), 0) << row;
    }
    EXPECT_TRUE(child<QLabel>("lblSummary")
                    ->text()
                    .startsWith(QStringLiteral("Upgraded 0, failed 2, stopped 0, not run 2, ")))
        << child<QLabel>("lblSummary")->text().toStdString();
    // The run's verdict, as the core decided it, names the brake.
    EXPECT_EQ(child<QLabel>("lblFleetNote")->text(), text(uprovia::kRowRunFailedMaxFailed));
    EXPECT_TRUE(child<QLabel>("lblFleetNote")->isVisibleTo(&fleet()));
}

// The canary runs first; a canary that is not all upgraded keeps every other device back.
TEST_F(FleetRolloutTest, ACanaryNotAllUpgradedKeepsTheOthersBack) {
    open();
    ASSERT_TRUE(fieldsThere());
    selectFirmware("QLVXN7    V1", 64 * 2);
    const QString missing = dir_.filePath(QStringLiteral("ttyMissing"));
    devsim::DevsimServer& second = startDevice(Kind("31"));
    devsim::DevsimServer& third = startDevice(Kind("31"));
    fleet().setTargetRows(
        {portRow(missing, "1"), portRow(second.slavePath(), "1"), portRow(third.slavePath(), "1")});
    setFields({.canary = QStringLiteral("1")});

    ASSERT_TRUE(runUntilEnd("btnStart"));

    EXPECT_EQ(cell(0, kResult), text(13)); // "Connect device error!"
    for (const int row : {1, 2}) {
        EXPECT_EQ(cell(row, kResult), text(uprovia::kRowResultNotRun)) << row;
        EXPECT_TRUE(cell(row, kDetail).contains(QStringLiteral("canary")))
            << cell(row, kDetail).toStdString();
    }
    EXPECT_TRUE(second.frames().isEmpty());
    EXPECT_TRUE(third.frames().isEmpty());
    EXPECT_EQ(child<QLabel>("lblFleetNote")->text(), text(uprovia::kRowRunFailedCanary));
}

// The fields a run started with are there again when the station next opens the window.
// The rules come back when the window is opened again; the label, one site's name for its run,
// does not, so the next site's records do not carry it unseen.
TEST_F(FleetRolloutTest, TheRulesOfARunAreRememberedForTheNextAndTheLabelIsNot) {
    open();
    ASSERT_TRUE(fieldsThere());
    selectFirmware("QLVXN7    V1", 64 * 2);
    fleet().setTargetRows({portRow(startDevice(Kind("31")).slavePath(), "1")});
    const uprovia::RolloutFields fields{.maxFailed = QStringLiteral("10%"),
                                        .canary = QStringLiteral("2"),
                                        .label = QStringLiteral("site 7, hall \"B\"")};
    setFields(fields);
    ASSERT_TRUE(runUntilEnd("btnStart"));
    setFields({}); // typed afterwards, never run with

    windows_.reset();
    windows_ = std::make_unique<StationWindows>(*settings_, TfrmModule::Options{}, &report_);
    uprovia::RolloutFields rules = fields;
    rules.label.clear();
    EXPECT_EQ(fleet().rolloutFields(), rules);
}

} // namespace
