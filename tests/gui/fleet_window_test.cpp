// The several-devices window against simulated devices: lines in parallel, shared lines that go
// on or stop after a failure, refused lists, Stop, running the failed again, the targets list,
// and the main window while a run is on.
#include "fleet_window_fixture.h"

#include "station/step_view.h"
#include "station/text_rows.h"
#include "window/caption_panel.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QJsonArray>
#include <QProgressBar>
#include <QRegularExpression>

namespace {

namespace devsim = uprovia::devsim;
namespace TextRow = uprovia::TextRow;
using uprovia::TextTable;

enum Column { kTarget = 0, kId, kModel, kState, kResult, kRetries, kSeconds };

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
    EXPECT_EQ(devices()->item(0, kResult)->background().color(), QColor(255, 255, 0));
    EXPECT_EQ(cell(0, kRetries), QStringLiteral("0/0/0"));
    EXPECT_FALSE(cell(0, kSeconds).isEmpty());
    EXPECT_TRUE(devices()->item(0, kResult)->toolTip().isEmpty());
    EXPECT_EQ(good.flash().left(image_.size()), image_);
    EXPECT_TRUE(good.started());

    EXPECT_EQ(cell(1, kState), text(uprovia::kRowStateFailed));
    EXPECT_EQ(cell(1, kResult), text(TextRow::ConnectDeviceError));
    EXPECT_EQ(cell(2, kResult), text(TextRow::FirmwareFileTypeError));
    for (const int row : {1, 2}) {
        EXPECT_EQ(devices()->item(row, kResult)->background().color(), QColor(255, 0, 0)) << row;
        // The failure's detail, as plain text, on every cell of the row.
        EXPECT_FALSE(devices()->item(row, kTarget)->toolTip().isEmpty()) << row;
        EXPECT_FALSE(Qt::mightBeRichText(devices()->item(row, kTarget)->toolTip())) << row;
    }
    // Nothing was written to the wrong model: it was sent back to the firmware it had.
    EXPECT_TRUE(wrong.started());
    EXPECT_FALSE(wrong.inLoader());
    EXPECT_NE(wrong.flash().left(image_.size()), image_);

    EXPECT_TRUE(child<QLabel>("lblSummary")
                    ->text()
                    .startsWith(QStringLiteral("Upgraded 1, failed 2, not run 0, ")))
        << child<QLabel>("lblSummary")->text().toStdString();
    EXPECT_EQ(fleet().windowTitle(), QStringLiteral("Several devices 3/3"));
    static const QRegularExpression ended(QStringLiteral("[1-3]/3$"));
    EXPECT_EQ(titles.filter(ended).join(QStringLiteral(" | ")).toStdString(),
              "Several devices 1/3 | Several devices 2/3 | Several devices 3/3");
    static const QRegularExpression counts(
        QStringLiteral("^Upgraded (\\d+), failed (\\d+), not run (\\d+), "));
    for (qsizetype n = 0; n < titles.size(); ++n) {
        const QRegularExpressionMatch done = ended.match(titles[n]);
        const QRegularExpressionMatch tally = counts.match(summaries[n]);
        if (done.hasMatch()) {
            ASSERT_TRUE(tally.hasMatch()) << summaries[n].toStdString();
            EXPECT_EQ(tally.captured(1).toInt() + tally.captured(2).toInt() +
                          tally.captured(3).toInt(),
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
}

TEST_F(FleetWindowTest, SharedLineOfControllersGoesOnPastACorruptOne) {
    open();
    selectFirmware("QL300GA2   V1", 256 * 3);
    devsim::DeviceOptions options = Bus("13", {1, 2, 3});
    options.faultsOf(2).corrupt = {1};
    devsim::DevsimServer& line = startDevice(options);
    fleet().setTargetRows({portRow(line.slavePath(), "1-3")});

    ASSERT_TRUE(runUntilEnd("btnStart"));

    ASSERT_EQ(devices()->rowCount(), 3);
    EXPECT_EQ(cell(0, kResult), text(TextRow::UpgradeOk));
    EXPECT_EQ(cell(1, kResult), text(TextRow::VerifyError));
    EXPECT_EQ(cell(2, kResult), text(TextRow::UpgradeOk));
    EXPECT_NE(devices()->item(1, kResult)->toolTip(), QString());
    EXPECT_EQ(line.flash(1).left(image_.size()), image_);
    EXPECT_EQ(line.flash(3).left(image_.size()), image_);
    EXPECT_TRUE(line.started(1));
    EXPECT_FALSE(line.started(2));
    EXPECT_TRUE(line.started(3));
    EXPECT_EQ(records().size(), 3);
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
    const QString why = devices()->item(2, kResult)->toolTip();
    EXPECT_TRUE(why.startsWith(QStringLiteral("Its line stopped: stopped after ID 2")))
        << why.toStdString();
    EXPECT_EQ(line.runCount(3), 0);
    EXPECT_TRUE(line.flash(3).left(image_.size()) != image_);
    EXPECT_TRUE(child<QLabel>("lblSummary")
                    ->text()
                    .startsWith(QStringLiteral("Upgraded 1, failed 1, not run 1, ")));
    EXPECT_EQ(records().size(), 2); // the device never reached leaves no record
}

TEST_F(FleetWindowTest, ReadersSharingAPortAreRefusedBeforeAnythingRuns) {
    open();
    selectFirmware("QLVXN7    V1", 64 * 2);
    devsim::DevsimServer& line = startDevice(Bus("31", {1, 2}));
    fleet().setTargetRows({portRow(line.slavePath(), "1,2")});

    // The reason stands beside the row as soon as the row is there.
    const QString why = child<QTableWidget>("tblTargets")->item(0, 4)->text();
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
    // The window refuses its close while the run is on, and says why.
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QApplication::sendEvent(fleet().windowHandle(), &close);
    EXPECT_TRUE(fleet().isVisible());
    EXPECT_EQ(child<QLabel>("lblFleetNote")->text(), text(uprovia::kRowFleetCloseRefused));

    child<QPushButton>("btnStop")->click();
    ASSERT_TRUE(waitForEnd(tones));

    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(cell(row, kState), text(uprovia::kRowStateInterrupted)) << row;
        EXPECT_EQ(cell(row, kResult), text(uprovia::kRowResultInterrupted)) << row;
    }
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

    ASSERT_EQ(devices()->rowCount(), 1);
    EXPECT_EQ(cell(0, kTarget), late);
    EXPECT_EQ(cell(0, kResult), text(TextRow::UpgradeOk));
    EXPECT_TRUE(second.started());
    EXPECT_EQ(first.runCount(), firstRuns); // the upgraded one was left alone
    EXPECT_FALSE(child<QPushButton>("btnRunFailed")->isEnabled());
    EXPECT_EQ(tones_, (std::vector<int>{uprovia::kToneFailHz, uprovia::kToneOkHz}));
    EXPECT_EQ(records().size(), 3);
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

    // A list with a mistake changes nothing and says what is wrong.
    QFile bad(list);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("port=/dev/ttyUSB0 id=12345\n");
    bad.close();
    child<QPushButton>("btnImport")->click();
    EXPECT_EQ(fleet().targetRows(), rows);
    EXPECT_TRUE(child<QLabel>("lblFleetNote")->text().startsWith(list + QStringLiteral(":1: ")));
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
