// The several-devices window against simulated devices: lines in parallel, shared lines that go
// on or stop after a failure, refused lists, Stop, running the failed again, the targets list,
// and the main window while a run is on.
#include "fleet_window_fixture.h"

#include "fleet/target_list.h"
#include "station/step_view.h"
#include "station/text_rows.h"
#include "window/caption_panel.h"
#include "window/fleet_cells.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>

namespace {

namespace devsim = uprovia::devsim;
namespace TextRow = uprovia::TextRow;
using uprovia::TextTable;

// The devices' columns, as the window numbers them.
constexpr int kTarget = fleet_cells::kDeviceTarget;
constexpr int kId = fleet_cells::kDeviceId;
constexpr int kModel = fleet_cells::kDeviceModel;
constexpr int kState = fleet_cells::kDeviceState;
constexpr int kResult = fleet_cells::kDeviceResult;
constexpr int kRetries = fleet_cells::kDeviceRetries;
constexpr int kSeconds = fleet_cells::kDeviceSeconds;
constexpr int kDetail = fleet_cells::kDeviceDetail;
constexpr int kProblem = fleet_cells::kTargetProblem;

devsim::DeviceOptions Device(const char* kind) {
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(kind);
    return options;
}

devsim::DeviceOptions Bus(const char* kind, QList<int> ids) {
    devsim::DeviceOptions options = Device(kind);
    options.bus = std::move(ids);
    return options;
}

TEST_F(FleetWindowTest, ThreeLinesRunInParallelWithTheirOwnEnds) {
    open();
    selectFirmware("QLVXN7    V1", 64 * 4);
    devsim::DevsimServer& good = startDevice(Device("31"));
    devsim::DeviceOptions silent = Device("31");
    silent.faults.silent = true;
    devsim::DevsimServer& quiet = startDevice(silent);
    devsim::DeviceOptions other = Device("31");
    other.model = "QLVXW7    ";
    devsim::DevsimServer& wrong = startDevice(other);
    fleet().setTargetRows({portRow(good.slavePath(), "1"), portRow(quiet.slavePath(), "1"),
                           portRow(wrong.slavePath(), "1")});
    // The title and the summary follow the run device by device, not only at its end: the
    // summary as it stood whenever the title changed (a row's end updates it first).
    QStringList titles;
    QStringList summaries;
    const QObject watcher;
    QObject::connect(&fleet(), &QWidget::windowTitleChanged, &watcher, [&](const QString& title) {
        titles << title;
        summaries << child<QLabel>("lblSummary")->text();
    });

    ASSERT_TRUE(runUntilEnd("btnStart"));

    ASSERT_EQ(devices()->rowCount(), 3);
    EXPECT_EQ(cell(0, kTarget), good.slavePath());
    EXPECT_EQ(cell(0, kId), QStringLiteral("1"));
    EXPECT_EQ(cell(0, kModel), QStringLiteral("QLVXN7"));
    EXPECT_EQ(cell(0, kState), text(uprovia::kRowStateDone));
    EXPECT_EQ(cell(0, kResult), text(TextRow::UpgradeOk));
    EXPECT_EQ(devices()->item(0, kResult)->background().color(), fleet_cells::kResultOk);
    EXPECT_EQ(cell(0, kRetries), QStringLiteral("0/0/0"));
    EXPECT_FALSE(cell(0, kSeconds).isEmpty());
    EXPECT_TRUE(devices()->item(0, kResult)->toolTip().isEmpty());
    EXPECT_EQ(good.flash().left(image_.size()), image_);
    EXPECT_TRUE(good.started());

    EXPECT_EQ(cell(1, kState), text(uprovia::kRowStateFailed));
    EXPECT_EQ(cell(1, kResult), text(TextRow::ConnectDeviceError));
    EXPECT_EQ(cell(2, kResult), text(TextRow::FirmwareFileTypeError));
    for (const int row : {1, 2}) {
        EXPECT_EQ(devices()->item(row, kResult)->background().color(), fleet_cells::kResultFailed)
            << row;
        // The failure's detail beside the row, and as plain text on every cell of it.
        EXPECT_FALSE(cell(row, kDetail).isEmpty()) << row;
        EXPECT_EQ(devices()->item(row, kResult)->toolTip(), cell(row, kDetail)) << row;
        EXPECT_FALSE(devices()->item(row, kTarget)->toolTip().isEmpty()) << row;
        EXPECT_FALSE(Qt::mightBeRichText(devices()->item(row, kTarget)->toolTip())) << row;
    }
    EXPECT_TRUE(cell(0, kDetail).isEmpty());
    EXPECT_FALSE(cell(1, kDetail).startsWith(text(uprovia::kRowDeviceInLoader).arg(QString())))
        << "nothing answered: not in a loader";
    // Nothing was written to the wrong model: it was sent back to the firmware it had.
    EXPECT_TRUE(cell(2, kDetail).startsWith(text(uprovia::kRowDeviceReleased).arg(QString())))
        << cell(2, kDetail).toStdString();
    EXPECT_TRUE(wrong.started());
    EXPECT_FALSE(wrong.inLoader());
    // Two devices not upgraded and nothing held back: the note says the run failed, no more.
    EXPECT_EQ(child<QLabel>("lblFleetNote")->text(), text(uprovia::kRowRunFailed));
    EXPECT_NE(wrong.flash().left(image_.size()), image_);

    EXPECT_TRUE(child<QLabel>("lblSummary")
                    ->text()
                    .startsWith(QStringLiteral(
                        "Upgraded 1, failed 2, stopped 0, not run 0, running 0, waiting 0, ")))
        << child<QLabel>("lblSummary")->text().toStdString();
    EXPECT_EQ(fleet().windowTitle(), QStringLiteral("Several devices 3/3"));
    static const QRegularExpression ended(QStringLiteral("[1-3]/3$"));
    EXPECT_EQ(titles.filter(ended).join(QStringLiteral(" | ")).toStdString(),
              "Several devices 1/3 | Several devices 2/3 | Several devices 3/3");
    static const QRegularExpression counts(
        QStringLiteral("^Upgraded (\\d+), failed (\\d+), stopped (\\d+), not run (\\d+), "));
    for (qsizetype n = 0; n < titles.size(); ++n) {
        const QRegularExpressionMatch done = ended.match(titles[n]);
        const QRegularExpressionMatch tally = counts.match(summaries[n]);
        if (done.hasMatch()) {
            ASSERT_TRUE(tally.hasMatch()) << summaries[n].toStdString();
            EXPECT_EQ(tally.captured(1).toInt() + tally.captured(2).toInt() +
                          tally.captured(3).toInt() + tally.captured(4).toInt(),
                      titles[n].right(3).left(1).toInt())
                << titles[n].toStdString() << ": " << summaries[n].toStdString();
        }
    }
    EXPECT_EQ(tones_, std::vector<int>{uprovia::kToneFailHz});
    EXPECT_TRUE(child<QPushButton>("btnRunFailed")->isEnabled());

    // One record per device, in the report file.
    const QList<QJsonObject> lines = records();
    ASSERT_EQ(lines.size(), 3);
    QStringList texts;
    for (const QJsonObject& line : lines) {
        EXPECT_EQ(line.value(QStringLiteral("program")).toString(), QStringLiteral("uprovia"));
        texts << line.value(QStringLiteral("text")).toString();
    }
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Connect device error!"),
                                  QStringLiteral("Firmware file type error!"),
                                  QStringLiteral("Upgrade ok.")}));

    // In parallel: each line had heard its first request before the good device was told to run.
    double firstRun = 1e12;
    for (const devsim::FrameRecord& frame : good.frames()) {
        if (frame.received && frame.text == "X") {
            firstRun = std::min(firstRun, frame.timeMs);
        }
    }
    for (devsim::DevsimServer* sim : {&good, &quiet, &wrong}) {
        ASSERT_FALSE(sim->frames().isEmpty());
        EXPECT_LT(sim->frames().first().timeMs, firstRun);
    }

    // The failed are found at a glance: filtered, or sorted by any column.
    const auto shownRows = [&] {
        QStringList shown;
        for (int row = 0; row < devices()->rowCount(); ++row) {
            if (!devices()->isRowHidden(row)) {
                shown << cell(row, kTarget);
            }
        }
        return shown;
    };
    child<QCheckBox>("chkFailedOnly")->setChecked(true);
    EXPECT_EQ(shownRows(), (QStringList{quiet.slavePath(), wrong.slavePath()}));
    // The model that did not fit was sent back to its firmware: no device is in its loader.
    child<QCheckBox>("chkInLoader")->setChecked(true);
    EXPECT_EQ(shownRows(), QStringList{});
    child<QCheckBox>("chkFailedOnly")->setChecked(false);
    child<QCheckBox>("chkInLoader")->setChecked(false);
    EXPECT_EQ(shownRows().size(), 3);
    QHeaderView* header = devices()->horizontalHeader();
    const auto clickHeader = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, 5));
    };
    clickHeader(kTarget);
    clickHeader(kTarget); // a second click: the other way round
    QStringList targets = {good.slavePath(), quiet.slavePath(), wrong.slavePath()};
    std::sort(targets.begin(), targets.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a, b) > 0;
    });
    EXPECT_EQ(shownRows(), targets);
    // Rows that moved still show their own device when they are shown again.
    fleet().setLanguage(uprovia::kSimplified);
    fleet().setLanguage(uprovia::kEnglish);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cell(row, kResult),
                  cell(row, kTarget) == good.slavePath()    ? text(TextRow::UpgradeOk)
                  : cell(row, kTarget) == quiet.slavePath() ? text(TextRow::ConnectDeviceError)
                                                            : text(TextRow::FirmwareFileTypeError))
            << row;
    }
}

// A port that does not exist first in the list, then a shared line with a corrupt device: the
// line goes on past it, the "in loader" filter shows only the device left in its loader, and
// the list to run again starts with it, its old firmware gone, before the device never reached.
TEST_F(FleetWindowTest, SharedLineOfControllersGoesOnPastACorruptOne) {
    open();
    selectFirmware("QL300GA2   V1", 256 * 3);
    devsim::DeviceOptions options = Bus("13", {1, 2, 3});
    options.faultsOf(2).corrupt = {1};
    devsim::DevsimServer& line = startDevice(options);
    const QString missing = dir_.filePath(QStringLiteral("ttyMissing"));
    fleet().setTargetRows({portRow(missing, "5"), portRow(line.slavePath(), "1-3")});

    // While the line runs, the summary tells about how long is left once it can tell.
    const std::size_t tones = tones_.size();
    child<QPushButton>("btnStart")->click();
    ASSERT_TRUE(fleet().running());
    const QString left = text(uprovia::kRowFleetTimeLeft).section(u'%', 0, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return child<QLabel>("lblSummary")->text().contains(left) || !fleet().running(); },
        60000));
    EXPECT_TRUE(child<QLabel>("lblSummary")->text().contains(left))
        << child<QLabel>("lblSummary")->text().toStdString();
    ASSERT_TRUE(waitForEnd(tones));
    EXPECT_FALSE(child<QLabel>("lblSummary")->text().contains(left)) << "the run has ended";

    ASSERT_EQ(devices()->rowCount(), 4);
    EXPECT_EQ(cell(0, kResult), text(TextRow::ConnectDeviceError));
    EXPECT_EQ(cell(1, kResult), text(TextRow::UpgradeOk));
    EXPECT_EQ(cell(2, kResult), text(TextRow::VerifyError));
    EXPECT_EQ(cell(3, kResult), text(TextRow::UpgradeOk));
    EXPECT_NE(devices()->item(2, kResult)->toolTip(), QString());
    EXPECT_EQ(line.flash(1).left(image_.size()), image_);
    EXPECT_EQ(line.flash(3).left(image_.size()), image_);
    EXPECT_TRUE(line.started(1));
    EXPECT_FALSE(line.started(2));
    EXPECT_TRUE(line.started(3));
    EXPECT_EQ(records().size(), 4);

    EXPECT_TRUE(cell(2, kDetail).startsWith(text(uprovia::kRowDeviceInLoaderErased).arg(QString())))
        << cell(2, kDetail).toStdString();
    child<QCheckBox>("chkInLoader")->setChecked(true);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(devices()->isRowHidden(row), row != 2) << row;
    }
    const QString path = dir_.filePath(QStringLiteral("failed.txt"));
    fleet().setResultsChooser([path] { return path; });
    child<QPushButton>("btnExportResults")->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const uprovia::TargetListRead again =
        uprovia::ReadTargetList(QString::fromUtf8(file.readAll()), path);
    ASSERT_EQ(again.targets.size(), 2U);
    EXPECT_EQ(again.targets[0].port, line.slavePath());
    EXPECT_EQ(again.targets[0].id, 2);
    EXPECT_EQ(again.targets[1].port, missing);

    // Sorted by result, the failures stand together, the erased device first; alphabetically
    // "Verify error!" would come after "Upgrade ok.". A second click turns the order round.
    child<QCheckBox>("chkInLoader")->setChecked(false);
    devices()->horizontalHeader()->sectionClicked(kResult);
    const auto column = [&](int of) {
        QStringList cells;
        for (int row = 0; row < devices()->rowCount(); ++row) {
            cells << cell(row, of);
        }
        return cells;
    };
    const QStringList worstFirst{text(TextRow::VerifyError), text(TextRow::ConnectDeviceError),
                                 text(TextRow::UpgradeOk), text(TextRow::UpgradeOk)};
    EXPECT_EQ(column(kResult), worstFirst);
    EXPECT_EQ(column(kId), (QStringList{QStringLiteral("2"), QStringLiteral("5"),
                                        QStringLiteral("1"), QStringLiteral("3")}));
    devices()->horizontalHeader()->sectionClicked(kResult);
    EXPECT_EQ(column(kResult), (QStringList{worstFirst.rbegin(), worstFirst.rend()}));
}

TEST_F(FleetWindowTest, SharedLineOfLinkUnitsStopsAfterAFailureAndSaysWhy) {
    open();
    selectFirmware("QLVXG7    V1", 64 * 3);
    devsim::DeviceOptions options = Bus("50", {1, 2, 3});
    options.faultsOf(2).corrupt = {1};
    devsim::DevsimServer& line = startDevice(options);
    fleet().setTargetRows({portRow(line.slavePath(), "1-3")});

    ASSERT_TRUE(runUntilEnd("btnStart"));

    EXPECT_EQ(cell(0, kResult), text(TextRow::UpgradeOk));
    EXPECT_EQ(cell(1, kResult), text(TextRow::VerifyError));
    EXPECT_EQ(cell(2, kState), text(uprovia::kRowStateNotRun));
    EXPECT_EQ(cell(2, kResult), text(uprovia::kRowResultNotRun));
    // Advice on the device left behind, not the runner's reason.
    EXPECT_EQ(devices()->item(2, kResult)->toolTip(),
              QStringLiteral("ID 2 may still be in its loader: run it again on its own, or power "
                             "it off and on"));
    EXPECT_EQ(line.runCount(3), 0);
    EXPECT_TRUE(line.flash(3).left(image_.size()) != image_);
    EXPECT_TRUE(child<QLabel>("lblSummary")
                    ->text()
                    .startsWith(QStringLiteral("Upgraded 1, failed 1, stopped 0, not run 1, ")));
    // The device never reached is recorded too, with why it was not.
    const QList<QJsonObject> lines = records();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QJsonObject& record) {
        return QJsonDocument(record).toJson().contains("stopped after ID 2");
    }));
}

TEST_F(FleetWindowTest, ReadersSharingAPortAreRefusedBeforeAnythingRuns) {
    open();
    selectFirmware("QLVXN7    V1", 64 * 2);
    devsim::DevsimServer& line = startDevice(Bus("31", {1, 2}));
    fleet().setTargetRows({portRow(line.slavePath(), "1,2")});

    // The reason stands beside the row as soon as the row is there.
    const QString why = child<QTableWidget>("tblTargets")->item(0, kProblem)->text();
    EXPECT_TRUE(why.contains(QStringLiteral("cannot share a line"))) << why.toStdString();

    child<QPushButton>("btnStart")->click();
    EXPECT_FALSE(fleet().running());
    EXPECT_EQ(child<QLabel>("lblFleetNote")->text(), text(uprovia::kRowFleetRowsRefused));
    EXPECT_TRUE(child<QLabel>("lblFleetNote")->isVisibleTo(&fleet()));
    EXPECT_EQ(devices()->rowCount(), 0);
    QTest::qWait(200);
    EXPECT_TRUE(line.frames().isEmpty());
}

TEST_F(FleetWindowTest, StopLeavesTheDevicesInTheirLoadersAndRecordsThem) {
    open();
    selectFirmware("QLVXN7    V1", 64 * 200);
    devsim::DevsimServer& first = startDevice(Device("31"));
    devsim::DevsimServer& second = startDevice(Device("31"));
    fleet().setTargetRows({portRow(first.slavePath(), "1"), portRow(second.slavePath(), "1")});

    const std::size_t tones = tones_.size();
    child<QPushButton>("btnStart")->click();
    ASSERT_TRUE(fleet().running());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& progress = fleet().progress();
            return std::all_of(progress.cbegin(), progress.cend(), [](const auto& device) {
                return device.phase == uprovia::DevicePhase::Programming && device.position >= 2;
            });
        },
        60000));
    // The rows show where each device is, as the run reports it.
    for (int row = 0; row < 2; ++row) {
        const uprovia::DeviceProgress& now = fleet().progress()[static_cast<std::size_t>(row)];
        EXPECT_EQ(
            cell(row, kState).toStdString(),
            text(uprovia::kRowStateProgramming).arg(now.position).arg(now.maximum).toStdString())
            << row;
        const auto* bar = fleet().findChild<QProgressBar*>(QStringLiteral("pbDevice%1").arg(row));
        ASSERT_NE(bar, nullptr) << row;
        EXPECT_EQ(bar->value(), now.position) << row;
    }
    // The summary follows the run as it goes: both running, and the time moving on.
    auto* summary = child<QLabel>("lblSummary");
    EXPECT_TRUE(summary->text().startsWith(
        QStringLiteral("Upgraded 0, failed 0, stopped 0, not run 0, running 2, waiting 0, ")))
        << summary->text().toStdString();
    const QString before = summary->text();
    EXPECT_TRUE(QTest::qWaitFor([&] { return summary->text() != before; }, 5000));
    EXPECT_FALSE(summary->text().endsWith(QStringLiteral(" 0.0 s")))
        << summary->text().toStdString();

    child<QPushButton>("btnStop")->click(); // it asks first: a stop now, as Ctrl-C twice
    auto* box = fleet().findChild<QMessageBox*>(QStringLiteral("stopBox"));
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton*>(QStringLiteral("btnStopNow"))->click();
    ASSERT_TRUE(waitForEnd(tones));

    // Stopped is not failed: its own state, colour and count.
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(cell(row, kState), text(uprovia::kRowStateInterrupted)) << row;
        EXPECT_EQ(cell(row, kResult), text(uprovia::kRowResultInterrupted)) << row;
        EXPECT_EQ(devices()->item(row, kResult)->background().color(), QColor(255, 176, 80)) << row;
    }
    EXPECT_TRUE(summary->text().startsWith(
        QStringLiteral("Upgraded 0, failed 0, stopped 2, not run 0, running 0, waiting 0, ")))
        << summary->text().toStdString();
    for (devsim::DevsimServer* sim : {&first, &second}) {
        EXPECT_TRUE(sim->inLoader());
        EXPECT_FALSE(sim->started());
    }
    const QList<QJsonObject> lines = records();
    ASSERT_EQ(lines.size(), 2);
    for (const QJsonObject& line : lines) {
        EXPECT_EQ(line.value(QStringLiteral("exit")).toInt(), 130);
    }
    EXPECT_EQ(tones_.back(), uprovia::kToneFailHz);
}

// Closing the window during a run asks first; "stop and close" is a finishing stop: it waits
// for every device to end with its record, none left erased, and only then closes.
TEST_F(FleetWindowTest, ClosingDuringARunAsksThenStopsAndClosesOnceEveryDeviceEnded) {
    open();
    selectFirmware("QLVXN7    V1", 64 * 200);
    devsim::DevsimServer& first = startDevice(Device("31"));
    devsim::DevsimServer& second = startDevice(Device("31"));
    fleet().setTargetRows({portRow(first.slavePath(), "1"), portRow(second.slavePath(), "1")});
    bool finished = false;
    fleet().setRunHooks({}, [&] { finished = true; });
    child<QPushButton>("btnStart")->click();
    ASSERT_TRUE(fleet().running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.inLoader() && second.inLoader(); }, 60000));

    const auto closeAndAnswer = [&](QMessageBox::StandardButton answer) {
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        QApplication::sendEvent(fleet().windowHandle(), &close);
        auto* box = fleet().findChild<QMessageBox*>(QStringLiteral("stopAndCloseBox"));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_EQ(box->text(), text(uprovia::kRowFleetStopAndClose));
        box->button(answer)->click();
    };
    closeAndAnswer(QMessageBox::No); // the run goes on
    EXPECT_TRUE(fleet().isVisible());
    EXPECT_TRUE(fleet().running());
    EXPECT_FALSE(fleet().findChild<QMessageBox*>(QStringLiteral("stopAndCloseBox")));

    closeAndAnswer(QMessageBox::Yes);
    EXPECT_TRUE(fleet().isVisible()); // until every device has ended
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fleet().isVisible(); }, 90000));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(fleet().running());
    ASSERT_EQ(records().size(), 2);
    for (const QJsonObject& line : records()) {
        EXPECT_NE(line.value(QStringLiteral("device_state")).toString(),
                  QStringLiteral("in-loader-erased"));
    }
}

TEST_F(FleetWindowTest, RunningTheFailedAgainRunsOnlyThoseAndRecoversThem) {
    open();
    selectFirmware("QLVXN7    V1", 64 * 2);
    devsim::DevsimServer& first = startDevice(Device("31"));
    const QString late = dir_.filePath(QStringLiteral("ttyLate")); // not there yet
    fleet().setTargetRows({portRow(first.slavePath(), "1"), portRow(late, "1")});

    ASSERT_TRUE(runUntilEnd("btnStart"));
    EXPECT_EQ(cell(0, kResult), text(TextRow::UpgradeOk));
    EXPECT_EQ(cell(1, kState), text(uprovia::kRowStateFailed));
    const int firstRuns = first.runCount();

    devsim::DevsimServer& second = startDevice(Device("31"), late);
    ASSERT_TRUE(runUntilEnd("btnRunFailed"));

    // The rerun's rows are updated in place; the site's overview stays whole.
    ASSERT_EQ(devices()->rowCount(), 2);
    EXPECT_EQ(cell(0, kTarget), first.slavePath());
    EXPECT_EQ(cell(0, kResult), text(TextRow::UpgradeOk));
    EXPECT_EQ(cell(1, kTarget), late);
    EXPECT_EQ(cell(1, kResult), text(TextRow::UpgradeOk));
    EXPECT_TRUE(child<QLabel>("lblSummary")
                    ->text()
                    .startsWith(QStringLiteral("Upgraded 2, failed 0, stopped 0, not run 0, ")))
        << child<QLabel>("lblSummary")->text().toStdString();
    EXPECT_EQ(fleet().windowTitle(), QStringLiteral("Several devices 2/2"));
    EXPECT_TRUE(second.started());
    EXPECT_EQ(first.runCount(), firstRuns); // the upgraded one was left alone
    EXPECT_FALSE(child<QPushButton>("btnRunFailed")->isEnabled());
    EXPECT_EQ(tones_, (std::vector<int>{uprovia::kToneFailHz, uprovia::kToneOkHz}));
    EXPECT_EQ(records().size(), 3);
}

// Running the failed again takes the list and the file as they are now: a device removed from
// the list is not run, and a row the file chosen now refuses keeps the whole rerun from running.
TEST_F(FleetWindowTest, RunningTheFailedAgainChecksTheListAndTheFileAsTheyAreNow) {
    open();
    selectFirmware("QL300GA2   V1", 256 * 2); // controllers: a line may be shared
    const QString single = dir_.filePath(QStringLiteral("ttySingle"));
    const QString shared = dir_.filePath(QStringLiteral("ttyShared"));
    const QString removed = dir_.filePath(QStringLiteral("ttyRemoved"));
    fleet().setTargetRows(
        {portRow(single, "1"), portRow(shared, "1,2"), portRow(removed, "1")}); // none there yet
    ASSERT_TRUE(runUntilEnd("btnStart"));
    ASSERT_EQ(devices()->rowCount(), 4);
    ASSERT_TRUE(child<QPushButton>("btnRunFailed")->isEnabled());

    // Now readers, which cannot share a line, are there; the reader file is chosen.
    devsim::DevsimServer& reader = startDevice(Device("31"), single);
    devsim::DevsimServer& line = startDevice(Bus("31", {1, 2}), shared);
    devsim::DevsimServer& gone = startDevice(Device("31"), removed);
    selectFirmware("QLVXN7    V1", 64 * 2);
    auto* table = child<QTableWidget>("tblTargets");
    table->selectRow(2);
    child<QPushButton>("btnRemoveTarget")->click();
    ASSERT_EQ(table->rowCount(), 2);

    child<QPushButton>("btnRunFailed")->click();
    EXPECT_FALSE(fleet().running());
    EXPECT_EQ(child<QLabel>("lblFleetNote")->text(), text(uprovia::kRowFleetRowsRefused));
    EXPECT_TRUE(table->item(1, kProblem)->text().contains(QStringLiteral("cannot share a line")));

    table->selectRow(1);
    child<QPushButton>("btnRemoveTarget")->click();
    ASSERT_TRUE(runUntilEnd("btnRunFailed"));
    EXPECT_TRUE(reader.started());
    EXPECT_EQ(cell(0, kResult), text(TextRow::UpgradeOk));
    EXPECT_TRUE(line.frames().isEmpty());
    EXPECT_TRUE(gone.frames().isEmpty());
    ASSERT_EQ(devices()->rowCount(), 4); // the others keep their ends
    EXPECT_EQ(cell(3, kTarget), removed);
    EXPECT_NE(cell(3, kResult), text(TextRow::UpgradeOk));
}

// The results leave the window as the rows show them (CSV, JSON Lines) with the facts of the
// run (its ID and label, the file and its hash, the times) and numbers as numbers; the devices
// not upgraded leave as a targets list the command line and this window read back, each with
// its name, its comments and its result.
TEST_F(FleetWindowTest, ExportsTheResultsAndTheFailedAsATargetsList) {
    open();
    selectFirmware("QLVXN7    V1", 64 * 2);
    devsim::DevsimServer& good = startDevice(Device("31"));
    const QString missing = dir_.filePath(QStringLiteral("ttyMissing,\"q\"")); // CSV quotes it
    uprovia::TargetRow named = portRow(missing, "7");
    named.name = QStringLiteral("Door 121 #east");
    named.linesBefore = {QStringLiteral("# second floor")};
    named.comment = QStringLiteral("   # checked in May");
    fleet().setTargetRows({portRow(good.slavePath(), "1"), named});
    child<QLineEdit>("edFleetLabel")->setText(QStringLiteral("site 12"));
    EXPECT_FALSE(child<QPushButton>("btnExportResults")->isEnabled());
    ASSERT_TRUE(runUntilEnd("btnStart"));
    ASSERT_TRUE(child<QPushButton>("btnExportResults")->isEnabled());
    const auto exported = [&](const char* name) {
        const QString path = dir_.filePath(QString::fromLatin1(name));
        fleet().setResultsChooser([path] { return path; });
        child<QPushButton>("btnExportResults")->click();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return QString::fromUtf8(file.readAll());
    };
    const QList<QJsonObject> recorded = records();
    ASSERT_EQ(recorded.size(), 2);
    const QString sha256 = recorded[0].value(QStringLiteral("file_sha256")).toString();
    const QString runId = recorded[0].value(QStringLiteral("run_id")).toString();
    ASSERT_FALSE(sha256.isEmpty());

    const QStringList csv = exported("results.csv").split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 3) << csv.join(u'|').toStdString();
    EXPECT_EQ(csv[0], QStringLiteral("row,target,id,name,model,state,result,retries,seconds,detail,"
                                     "outcome,device_state,exit,start,end,label,run_id,file,"
                                     "file_sha256"));
    EXPECT_TRUE(csv[1].startsWith(
        QStringLiteral("1,%1,1,,QLVXN7,%2,%3,0/0/0,")
            .arg(good.slavePath(), text(uprovia::kRowStateDone), text(TextRow::UpgradeOk))))
        << csv[1].toStdString();
    EXPECT_TRUE(csv[1].contains(QStringLiteral(",upgraded,running-new,0,")))
        << csv[1].toStdString();
    EXPECT_TRUE(csv[1].endsWith(
        QStringLiteral(",site 12,%1,%2,%3").arg(runId, fleet().file().path, sha256)))
        << csv[1].toStdString();
    EXPECT_TRUE(csv[2].startsWith(
        QStringLiteral("2,\"%1\",7,Door 121 #east,")
            .arg(QString(missing).replace(QStringLiteral("\""), QStringLiteral("\"\"")))))
        << csv[2].toStdString();

    const QStringList json = exported("results.jsonl").split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(json.size(), 2);
    const QJsonObject upgraded = QJsonDocument::fromJson(json[0].toUtf8()).object();
    const QJsonObject failed = QJsonDocument::fromJson(json[1].toUtf8()).object();
    // Each field with its type: numbers as numbers, texts as texts, nothing known as null.
    const struct {
        const char* field;
        QJsonValue::Type upgraded;
        QJsonValue::Type failed;
    } types[] = {
        {"row", QJsonValue::Double, QJsonValue::Double},
        {"id", QJsonValue::Double, QJsonValue::Double},
        {"name", QJsonValue::Null, QJsonValue::String},
        {"model", QJsonValue::String, QJsonValue::Null},
        {"retries", QJsonValue::Object, QJsonValue::Null},
        {"seconds", QJsonValue::Double, QJsonValue::Double},
        {"exit", QJsonValue::Double, QJsonValue::Double},
        {"outcome", QJsonValue::String, QJsonValue::String},
        {"device_state", QJsonValue::String, QJsonValue::String},
        {"start", QJsonValue::String, QJsonValue::String},
        {"end", QJsonValue::String, QJsonValue::String},
        {"label", QJsonValue::String, QJsonValue::String},
        {"run_id", QJsonValue::String, QJsonValue::String},
        {"file", QJsonValue::String, QJsonValue::String},
        {"file_sha256", QJsonValue::String, QJsonValue::String},
    };
    for (const auto& expected : types) {
        const QString field = QString::fromLatin1(expected.field);
        EXPECT_EQ(upgraded.value(field).type(), expected.upgraded) << expected.field;
        EXPECT_EQ(failed.value(field).type(), expected.failed) << expected.field;
    }
    EXPECT_EQ(upgraded.value(QStringLiteral("retries")).toObject(),
              (QJsonObject{{QStringLiteral("erase"), 0},
                           {QStringLiteral("program"), 0},
                           {QStringLiteral("verify"), 0}}));
    EXPECT_EQ(upgraded.value(QStringLiteral("exit")), QJsonValue(0));
    EXPECT_EQ(upgraded.value(QStringLiteral("outcome")).toString(), QStringLiteral("upgraded"));
    // The failed device's outcome is its record's.
    for (const QJsonObject& record : recorded) {
        if (record.value(QStringLiteral("id")).toInt() == 7) {
            EXPECT_EQ(failed.value(QStringLiteral("outcome")),
                      record.value(QStringLiteral("outcome")));
        }
    }
    EXPECT_EQ(upgraded.value(QStringLiteral("run_id")).toString(), runId);
    EXPECT_EQ(upgraded.value(QStringLiteral("file_sha256")).toString(), sha256);
    EXPECT_EQ(upgraded.value(QStringLiteral("label")).toString(), QStringLiteral("site 12"));
    EXPECT_LE(
        QDateTime::fromString(upgraded.value(QStringLiteral("start")).toString(),
                              Qt::ISODateWithMs),
        QDateTime::fromString(upgraded.value(QStringLiteral("end")).toString(), Qt::ISODateWithMs));
    EXPECT_EQ(failed.value(QStringLiteral("row")).toInt(), 2);
    EXPECT_EQ(failed.value(QStringLiteral("target")).toString(), missing);
    EXPECT_EQ(failed.value(QStringLiteral("id")).toInt(), 7);
    EXPECT_EQ(failed.value(QStringLiteral("name")).toString(), named.name);
    EXPECT_EQ(failed.value(QStringLiteral("result")).toString(), cell(1, kResult));
    ASSERT_TRUE(fleet().lastRuns()[1].exit().has_value());
    EXPECT_EQ(failed.value(QStringLiteral("exit")).toInt(),
              static_cast<int>(*fleet().lastRuns()[1].exit()));
    EXPECT_NE(failed.value(QStringLiteral("exit")).toInt(), 0);
    EXPECT_FALSE(failed.value(QStringLiteral("detail")).toString().isEmpty());

    const QString failedList = exported("failed.txt");
    EXPECT_TRUE(
        failedList.contains(QStringLiteral("# second floor\n# result: %1").arg(cell(1, kResult))))
        << failedList.toStdString();
    const uprovia::TargetListRead again =
        uprovia::ReadTargetList(failedList, QStringLiteral("failed.txt"));
    ASSERT_TRUE(again.problem.isEmpty()) << again.problem.toStdString();
    ASSERT_EQ(again.targets.size(), 1U);
    EXPECT_EQ(again.targets[0].port, missing);
    EXPECT_EQ(again.targets[0].id, 7);
    EXPECT_EQ(again.targets[0].name, named.name);
    EXPECT_EQ(again.targets[0].comment, named.comment) << "the comment stays, the result apart";
}

TEST_F(FleetWindowTest, TargetsListRoundTripsThroughExportAndImport) {
    open();
    const std::vector<uprovia::TargetRow> rows = {
        portRow(QStringLiteral("/dev/ttyUSB0"), "1,4,10-20", "9600,n,8,1"),
        {.kind = uprovia::LinkKind::Tcp,
         .link = QStringLiteral("10.0.0.5:5003"),
         .ids = QStringLiteral("7"),
         .line = {}},
        portRow(QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"), "3")};
    fleet().setTargetRows(rows);
    const QString list = dir_.filePath(QStringLiteral("targets.txt"));
    fleet().setListChooser([list](bool) { return list; });
    child<QPushButton>("btnExport")->click();

    QFile written(list);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("port=/dev/ttyUSB0 id=1 line=9600,n,8,1\n"));

    fleet().setTargetRows({});
    child<QPushButton>("btnImport")->click();
    EXPECT_EQ(fleet().targetRows(), rows);

    // Over a list that has rows, the import asks first: add after them (the default), replace
    // them, or keep the list as it is.
    const auto importAnswering = [&](const char* answer) {
        const std::size_t listed = fleet().targetRows().size();
        child<QPushButton>("btnImport")->click();
        auto* box = fleet().findChild<QMessageBox*>(QStringLiteral("replaceListBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), text(uprovia::kRowFleetReplaceList).arg(listed).arg(list));
        EXPECT_EQ(box->defaultButton()->objectName(), QStringLiteral("btnAppendList"));
        if (answer == nullptr) {
            box->button(QMessageBox::Cancel)->click();
        } else {
            box->findChild<QPushButton*>(QString::fromLatin1(answer))->click();
        }
    };
    const std::vector<uprovia::TargetRow> typed = {portRow(QStringLiteral("/dev/ttyS4"), "9")};
    fleet().setTargetRows(typed);
    importAnswering(nullptr);
    EXPECT_EQ(fleet().targetRows(), typed);
    importAnswering("btnAppendList");
    EXPECT_EQ(fleet().targetRows(),
              (std::vector<uprovia::TargetRow>{typed[0], rows[0], rows[1], rows[2]}));
    fleet().setTargetRows({rows[0], rows[1], typed[0]});
    importAnswering("btnReplaceList");
    EXPECT_EQ(fleet().targetRows(), rows);

    // A list with mistakes changes nothing and says every one, in the file's order.
    QFile bad(list);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("port=/dev/ttyUSB0 id=12345\nport=/dev/ttyUSB1 id=1\nprot=x\n");
    bad.close();
    importAnswering("btnReplaceList");
    EXPECT_EQ(fleet().targetRows(), rows);
    const QStringList said = child<QLabel>("lblFleetNote")->text().split(u'\n');
    ASSERT_EQ(said.size(), 2) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[0].startsWith(list + QStringLiteral(":1: ")));
    EXPECT_TRUE(said[1].startsWith(list + QStringLiteral(":3: ")));
}

TEST_F(FleetWindowTest, MainWindowRefusesItsStepsWhileARunIsOn) {
    open();
    selectFirmware("QLVXN7    V1", 64 * 30);
    devsim::DevsimServer& sim = startDevice(Device("31"));
    fleet().setTargetRows({portRow(sim.slavePath(), "1")});
    // The main window has its file, so its step 2 would take a click.
    const QString file = dir_.filePath(QStringLiteral("fw.QLB"));
    main().setFileChooser([file](const QString&) { return file; });
    main().findChild<QPushButton*>(QStringLiteral("btnSelect"))->click();
    ASSERT_TRUE(main().findChild<QPushButton*>(QStringLiteral("btnConnect"))->isEnabled());

    const std::size_t tones = tones_.size();
    child<QPushButton>("btnStart")->click();
    ASSERT_TRUE(fleet().running());
    auto* status = main().findChild<CaptionPanel*>(QStringLiteral("pnMsg"));
    for (const char* button : {"btnSelect", "btnConnect"}) {
        status->setText(QString());
        main().findChild<QPushButton*>(QString::fromLatin1(button))->click();
        EXPECT_FALSE(main().stepRunning()) << button;
        EXPECT_EQ(status->text(), text(uprovia::kRowFleetRunBlocksSteps)) << button;
    }
    EXPECT_EQ(main().filePath(), file);
    ASSERT_TRUE(waitForEnd(tones));

    // Afterwards the steps are the operator's again.
    main().setFileChooser([](const QString&) { return QString(); });
    status->setText(QStringLiteral("before"));
    main().findChild<QPushButton*>(QStringLiteral("btnSelect"))->click(); // cancelled
    EXPECT_EQ(status->text(), QStringLiteral("before"));
}

// The run may take the main window's connected device out of its loader: step 3 must not offer
// it afterwards, and the status asks for a new connect.
TEST_F(FleetWindowTest, MainWindowForgetsItsConnectedDeviceWhenARunStarts) {
    open();
    selectFirmware("QL300GA2   V1", 256 * 2);
    devsim::DevsimServer connected(Device("13"));
    ASSERT_TRUE(connected.startTcp(0));
    const QString file = dir_.filePath(QStringLiteral("fw.QLB"));
    main().setFileChooser([file](const QString&) { return file; });
    main().findChild<QPushButton*>(QStringLiteral("btnSelect"))->click();
    main()
        .findChild<QTabWidget*>(QStringLiteral("pcPort"))
        ->setCurrentWidget(main().findChild<QWidget*>(QStringLiteral("tsNet")));
    main().findChild<QLineEdit*>(QStringLiteral("edIP"))->setText(QStringLiteral("127.0.0.1"));
    main()
        .findChild<QLineEdit*>(QStringLiteral("edPort"))
        ->setText(QString::number(connected.port()));
    main().findChild<QScrollBar*>(QStringLiteral("sbID"))->setValue(1);
    bool stepEnded = false;
    main().setStepFinishedHook([&] { stepEnded = true; });
    main().findChild<QPushButton*>(QStringLiteral("btnConnect"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stepEnded; }, 30000));
    auto* status = main().findChild<CaptionPanel*>(QStringLiteral("pnMsg"));
    auto* upgrade = main().findChild<QPushButton*>(QStringLiteral("btnAuto"));
    ASSERT_EQ(status->text(), text(TextRow::ConnectDeviceOk));
    ASSERT_TRUE(upgrade->isEnabled());

    devsim::DevsimServer& other = startDevice(Device("13"));
    fleet().setTargetRows({portRow(other.slavePath(), "1")});
    const std::size_t tones = tones_.size();
    child<QPushButton>("btnStart")->click();
    ASSERT_TRUE(fleet().running());
    EXPECT_FALSE(upgrade->isEnabled());
    EXPECT_EQ(status->text(), text(28)); // "2. Connect device"
    ASSERT_TRUE(waitForEnd(tones));

    // After the run the step-2 prompt stays, and step 3 waits for a new connect.
    EXPECT_EQ(status->text(), text(28)); // "2. Connect device"
    EXPECT_FALSE(upgrade->isEnabled());
    const qsizetype framesBefore = connected.frames().size();
    upgrade->click();
    EXPECT_FALSE(main().stepRunning());
    EXPECT_EQ(connected.frames().size(), framesBefore);
}

TEST_F(FleetWindowTest, MenuItemOpensTheWindowWithTheMainWindowsFile) {
    settings_ =
        std::make_unique<uprovia::StationSettings>(dir_.filePath(QStringLiteral("Uprovia.conf")));
    windows_ = std::make_unique<StationWindows>(*settings_, TfrmModule::Options{}, nullptr);
    const QString path = dir_.filePath(QStringLiteral("fw.QLB"));
    ASSERT_TRUE(uprovia::testing::WriteFirmwareFile(path, "QL300GA2   V1", QByteArray(256, 'x')));
    main().setFileChooser([path](const QString&) { return path; });
    main().findChild<QPushButton*>(QStringLiteral("btnSelect"))->click();
    EXPECT_FALSE(fleet().isVisible());

    main().findChild<QAction*>(QStringLiteral("mnuSeveral"))->trigger();
    EXPECT_TRUE(fleet().isVisible());
    EXPECT_EQ(fleet().file().path, path);
    EXPECT_EQ(fleet().file().deviceTypeCode, QStringLiteral("13"));
    const QString header = child<QLabel>("pnFleetHeader")->text();
    EXPECT_TRUE(header.startsWith(QStringLiteral("QL300GA2   V1"))) << header.toStdString();
    EXPECT_TRUE(header.endsWith(QStringLiteral("Kind 13"))) << header.toStdString();
    // Without a report the window says so, and has no folder to open.
    EXPECT_EQ(child<QLabel>("lblReport")->text(), text(uprovia::kRowFleetNoReport));
    EXPECT_FALSE(child<QPushButton>("btnOpenFolder")->isEnabled());
}

TEST_F(FleetWindowTest, ShowsTheReportAndOpensItsFolder) {
    open();
    EXPECT_EQ(child<QLabel>("lblReport")->text(), QStringLiteral("Report: ") + reportPath());
    child<QPushButton>("btnOpenFolder")->click();
    EXPECT_EQ(openedFolders_, QStringList{dir_.path()});
    EXPECT_FALSE(child<QLabel>("lblFleetNote")->isVisibleTo(&fleet()));

    // Without a file manager the window says so, with the folder to go to.
    fileManagerThere_ = false;
    child<QPushButton>("btnOpenFolder")->click();
    EXPECT_EQ(child<QLabel>("lblFleetNote")->text(),
              text(uprovia::kRowFleetNoFileManager).arg(dir_.path()));
    EXPECT_TRUE(child<QLabel>("lblFleetNote")->isVisibleTo(&fleet()));
}

// A file that was chosen but not recognised is not "no file": the note says which and why.
TEST_F(FleetWindowTest, StartSaysWhyTheChosenFileWasNotRecognised) {
    open();
    fleet().setTargetRows({portRow(QStringLiteral("/dev/ttyUSB0"), "1")});
    auto* note = child<QLabel>("lblFleetNote");
    child<QPushButton>("btnStart")->click();
    EXPECT_EQ(note->text(), text(uprovia::kRowFleetNoFile));

    selectFirmware("ZZUNKNOWN V1", 64);
    child<QPushButton>("btnStart")->click();
    EXPECT_FALSE(fleet().running());
    EXPECT_EQ(note->text(), text(uprovia::kRowFleetFileNotRecognised)
                                .arg(text(15) + QStringLiteral(" \"ZZUNKNOWN V1\"")));

    const QString empty = dir_.filePath(QStringLiteral("empty.QLB"));
    QFile(empty).open(QIODevice::WriteOnly);
    fleet().selectFile(empty);
    child<QPushButton>("btnStart")->click();
    EXPECT_EQ(note->text(), text(uprovia::kRowFleetFileNotRecognised).arg(text(9)));
}

// A note says what is true of the list and the file now: it goes once they change so that it
// no longer holds, and stays while it does.
TEST_F(FleetWindowTest, NotesGoOnceTheyNoLongerHold) {
    open();
    auto* note = child<QLabel>("lblFleetNote");
    const auto shown = [&] { return note->isVisibleTo(&fleet()); };
    selectFirmware("QLVXN7    V1", 64);

    child<QPushButton>("btnStart")->click();
    ASSERT_EQ(note->text(), text(uprovia::kRowFleetNoTargets));
    fleet().setTargetRows({portRow(QStringLiteral("/dev/ttyUSB0"), "1,2")}); // refused: shared
    EXPECT_FALSE(shown()) << "a port was added";

    child<QPushButton>("btnStart")->click();
    ASSERT_EQ(note->text(), text(uprovia::kRowFleetRowsRefused));
    child<QTableWidget>("tblTargets")->item(0, 2)->setText(QStringLiteral("1,2,3"));
    EXPECT_TRUE(shown()) << "the row is still refused";
    child<QTableWidget>("tblTargets")->item(0, 2)->setText(QStringLiteral("2"));
    EXPECT_FALSE(shown()) << "no row is refused any more";

    const QString bad = dir_.filePath(QStringLiteral("bad.txt"));
    const QString good = dir_.filePath(QStringLiteral("good.txt"));
    for (const auto& [path, content] : {std::pair{bad, "port=/dev/ttyUSB0 id=12345\n"},
                                        std::pair{good, "port=/dev/ttyUSB1 id=4\n"}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    EXPECT_FALSE(fleet().importTargets(bad));
    ASSERT_TRUE(shown());
    EXPECT_TRUE(fleet().importTargets(good));
    EXPECT_FALSE(shown()) << "a clean import of another file";
}

// Rows the operator can tell apart and find: numbered, the whole port name at hand and its end
// never cut off, and room for more than a few of each at the window's first size.
TEST_F(FleetWindowTest, RowsAreNumberedAndNamedWhole) {
    open();
    const QString byId =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    fleet().setTargetRows(
        {portRow(QStringLiteral("/dev/ttyUSB0"), "1"), portRow(byId, "3"), portRow(byId, "3")});
    selectFirmware("QL300GA2   V1", 256);
    auto* targets = child<QTableWidget>("tblTargets");
    for (QTableWidget* table : {targets, devices()}) {
        EXPECT_TRUE(table->verticalHeader()->isVisible()) << table->objectName().toStdString();
        EXPECT_EQ(table->textElideMode(), Qt::ElideLeft) << table->objectName().toStdString();
    }
    EXPECT_EQ(targets->item(1, 1)->toolTip(), byId);
    EXPECT_GE(targets->columnWidth(1),
              static_cast<const QAbstractItemView*>(targets)->sizeHintForColumn(1));
    const QString repeated = targets->item(2, kProblem)->text();
    EXPECT_TRUE(repeated.contains(QStringLiteral("first at row 2"))) << repeated.toStdString();
    EXPECT_EQ(targets->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));
    // A refused row is as high as the others: its reason is cut at its end, whole in its tooltip.
    EXPECT_EQ(targets->rowHeight(2), targets->rowHeight(0));
    EXPECT_EQ(targets->rowHeight(1), targets->rowHeight(0));
    EXPECT_GT(targets->fontMetrics().horizontalAdvance(repeated), targets->columnWidth(4))
        << "the reason is meant to be longer than its column";
    EXPECT_EQ(targets->item(2, kProblem)->toolTip(), repeated);
    // The port list keeps a long name's end too.
    EXPECT_NE(child<QComboBox>("cmbFleetPort")->view()->textElideMode(), Qt::ElideMiddle);
    EXPECT_NE(child<QComboBox>("cmbFleetPort")->view()->textElideMode(), Qt::ElideRight);

    // The first size shows more than three targets and seven devices.
    const int rowHeight = targets->verticalHeader()->defaultSectionSize();
    EXPECT_GE(targets->viewport()->height(), 4 * rowHeight);
    EXPECT_GE(devices()->viewport()->height(), 8 * rowHeight);
}

// The report's path is cut in its folder, never in its file's name (a daily report's date), in
// every language and at the window's smallest size.
TEST_F(FleetWindowTest, TheReportsFileNameIsNeverCut) {
    const QString folder =
        dir_.filePath(QStringLiteral("station-data-of-the-upgrade-desk/KELMO/Uprovia/a-long-share/"
                                     "reports-of-the-site-at-the-far-end-of-the-hall/reports"));
    ASSERT_TRUE(QDir().mkpath(folder));
    reportTarget_ = folder + QStringLiteral("/2026-12-14.jsonl");
    open();
    auto* label = child<QLabel>("lblReport");
    for (const int language : {uprovia::kEnglish, uprovia::kSimplified, uprovia::kTraditional}) {
        fleet().setLanguage(language);
        fleet().resize(fleet().minimumSize());
        QApplication::processEvents();
        const QString shown = label->text();
        EXPECT_TRUE(
            shown.startsWith(TextTable(uprovia::kRowFleetReportPath, language).arg(QString())))
            << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("/2026-12-14.jsonl"))) << shown.toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width())
            << language << ": " << shown.toStdString();
        EXPECT_EQ(label->toolTip(), reportTarget_);
    }
    // Wide enough, the whole path.
    fleet().resize(4000, fleet().height());
    QApplication::processEvents();
    EXPECT_EQ(label->text(),
              TextTable(uprovia::kRowFleetReportPath, uprovia::kTraditional).arg(reportTarget_));
}

// A list that does not fit the open-file limit is refused by the run's plan before any device
// is touched, with the plan's reason: the station's fault is not reported as the devices'.
TEST_F(FleetWindowTest, AListBeyondTheOpenFileLimitIsRefusedBeforeAnyDevice) {
    open();
    selectFirmware("QL300GA2   V1", 256);
    std::vector<uprovia::TargetRow> rows;
    for (int port = 20001; port <= 20300; ++port) {
        rows.push_back({.kind = uprovia::LinkKind::Tcp,
                        .link = QStringLiteral("127.0.0.1:%1").arg(port),
                        .ids = QStringLiteral("1"),
                        .line = {}});
    }
    fleet().setTargetRows(rows);
    fleet().setOpenFileLimit(256);
    child<QPushButton>("btnStart")->click();
    EXPECT_FALSE(fleet().running());
    EXPECT_EQ(devices()->rowCount(), 0);
    const QString note = child<QLabel>("lblFleetNote")->text();
    EXPECT_TRUE(note.startsWith(QStringLiteral("300 lines at once need about")) &&
                note.contains(QStringLiteral("open only 256")))
        << note.toStdString();
}

// Rows take host names as the command line does; each name is looked up once, however often
// the rows are checked, and a name that resolves to nothing is refused at its row. The checks
// that need no file are made as soon as a row is there.
TEST_F(FleetWindowTest, RowsTakeHostNamesLookedUpOnceAndAreCheckedBeforeAFile) {
    open();
    QStringList lookedUp;
    fleet().setHostLookUp([&](const QString& text) {
        lookedUp << text;
        return text.startsWith(QStringLiteral("reader-a"))
                   ? uprovia::TcpTarget{QStringLiteral("127.0.0.1"), QStringLiteral("5003"), {}}
                   : uprovia::TcpTarget{{}, {}, QStringLiteral("no such host")};
    });
    const auto tcpRow = [](const char* link, const char* ids) {
        return uprovia::TargetRow{.kind = uprovia::LinkKind::Tcp,
                                  .link = QString::fromLatin1(link),
                                  .ids = QString::fromLatin1(ids),
                                  .line = {}};
    };
    fleet().setTargetRows({tcpRow("reader-a.site:5003", "1"), tcpRow("nowhere.site", "2"),
                           portRow(QStringLiteral("/dev/ttyUSB0"), "1,x")});
    auto* targets = child<QTableWidget>("tblTargets");
    EXPECT_TRUE(targets->item(0, kProblem)->text().isEmpty())
        << targets->item(0, kProblem)->text().toStdString();
    EXPECT_TRUE(targets->item(1, kProblem)->text().contains(QStringLiteral("no such host")));
    EXPECT_TRUE(targets->item(2, kProblem)->text().startsWith(QStringLiteral("IDs: ")));

    selectFirmware("QL300GA2   V1", 256);
    targets->item(2, 2)->setText(QStringLiteral("1"));
    targets->item(0, 2)->setText(QStringLiteral("1,2"));
    EXPECT_EQ(lookedUp.count(QStringLiteral("reader-a.site:5003")), 1)
        << lookedUp.join(u' ').toStdString();
    EXPECT_EQ(lookedUp.count(QStringLiteral("nowhere.site")), 1);
}

TEST_F(FleetWindowTest, RemoveTakesEverySelectedRow) {
    open();
    fleet().setTargetRows({portRow(QStringLiteral("/dev/ttyUSB0"), "1"),
                           portRow(QStringLiteral("/dev/ttyUSB1"), "2"),
                           portRow(QStringLiteral("/dev/ttyUSB2"), "3"),
                           portRow(QStringLiteral("/dev/ttyUSB3"), "4")});
    auto* table = child<QTableWidget>("tblTargets");
    for (const int row : {0, 2, 3}) {
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    child<QPushButton>("btnRemoveTarget")->click();
    EXPECT_EQ(fleet().targetRows(),
              std::vector<uprovia::TargetRow>{portRow(QStringLiteral("/dev/ttyUSB1"), "2")});
}

// At its smallest size every column header and every text a column can show fits, in each
// language.
TEST_F(FleetWindowTest, EveryColumnFitsAtTheSmallestSizeInEachLanguage) {
    open();
    for (int language = 0; language < uprovia::kLanguageCount; ++language) {
        fleet().setLanguage(language);
        fleet().resize(fleet().minimumSize());
        QApplication::processEvents();
        for (const char* name : {"tblTargets", "tblDevices"}) {
            auto* table = child<QTableWidget>(name);
            const QFontMetrics metrics(fleet().font());
            int total = 0;
            for (int column = 0; column < table->columnCount(); ++column) {
                const QString header = table->horizontalHeaderItem(column)->text();
                EXPECT_GE(table->horizontalHeader()->sectionSize(column),
                          metrics.horizontalAdvance(header))
                    << name << " column " << column << " language " << language;
                total += table->horizontalHeader()->sectionSize(column);
            }
            EXPECT_LE(total, table->viewport()->width() + 1) << name << " language " << language;
        }
        const QFontMetrics metrics(fleet().font());
        EXPECT_GE(fleet()
                      .findChild<QTableWidget*>(QStringLiteral("tblDevices"))
                      ->horizontalHeader()
                      ->sectionSize(kState),
                  metrics.horizontalAdvance(
                      TextTable(uprovia::kRowStateProgramming, language).arg(2029).arg(2030)));
    }
}

} // namespace
