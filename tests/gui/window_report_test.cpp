// uprovia --report: the window appends a record for each connect and upgrade it runs, and
// refuses to start with a report it cannot append to.
#include "window_fixture.h"

#include "devsim_server.h"
#include "report/report_file.h"
#include "station/text_table.h"
#include "window/caption_panel.h"
#include "window/report_refusal_box.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QSet>
#include <QUuid>

namespace {

namespace devsim = uprovia::devsim;
using uprovia::TextTable;

QList<QJsonObject> ReadRecords(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QJsonObject> records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty()) {
            records.append(QJsonDocument::fromJson(line).object());
        }
    }
    return records;
}

QByteArray Sha256Of(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

class WindowReport : public WindowTest {
protected:
    // A simulated kind "31" device on a pty, a report in the test's folder, the window on both.
    void openOnDevice(devsim::DeviceOptions options = {}) {
        options.kind = QStringLiteral("31");
        sim_ = std::make_unique<devsim::DevsimServer>(options);
        ASSERT_TRUE(sim_->startPty());
        ASSERT_TRUE(report_.open(reportPath_, nullptr));
        open({sim_->slavePath(), {}}).setReport(&report_);
        takeNoteBox();
    }

    bool runStep(const char* button) {
        bool finished = false;
        window_->setStepFinishedHook([&] { finished = true; });
        child<QPushButton>(button)->click();
        static_cast<void>(QTest::qWaitFor([&] { return finished; }, 60000));
        window_->setStepFinishedHook({});
        return finished;
    }

    QString reportPath_ = dir_.filePath(QStringLiteral("report.jsonl"));
    uprovia::ReportFile report_;
    std::unique_ptr<devsim::DevsimServer> sim_;
};

// The record reads the same in every language: the English text, with the one the operator
// was shown beside it; step 3's record names the model the connect read.
TEST_F(WindowReport, RecordsCarryTheEnglishTextAndTheModelInEveryStep) {
    openOnDevice();
    child<QAction>("mnuSimplified")->trigger();
    select(firmwareFile("QLVXN7    V1"));
    ASSERT_TRUE(runStep("btnConnect"));
    ASSERT_TRUE(runStep("btnAuto"));

    const QList<QJsonObject> records = ReadRecords(reportPath_);
    ASSERT_EQ(records.size(), 2);
    const int rows[] = {14, 23};
    for (int index = 0; index < 2; ++index) {
        const QJsonObject& record = records[index];
        EXPECT_EQ(record.value(QStringLiteral("text")).toString(),
                  uprovia::TextTable(rows[index], uprovia::kEnglish));
        EXPECT_EQ(record.value(QStringLiteral("text_shown")).toString(),
                  uprovia::TextTable(rows[index], uprovia::kSimplified));
        EXPECT_TRUE(record.value(QStringLiteral("model")).toString().startsWith(u"QLVXN7"))
            << QJsonDocument(record).toJson().constData();
    }
}

// Each step the operator starts is a run with an ID of its own: a connect, and every upgrade.
TEST_F(WindowReport, EveryConnectAndUpgradeIsARunWithItsOwnId) {
    openOnDevice();
    select(firmwareFile("QLVXN7    V1"));
    for (int twice = 0; twice < 2; ++twice) {
        ASSERT_TRUE(runStep("btnConnect"));
        ASSERT_TRUE(runStep("btnAuto"));
    }
    const QList<QJsonObject> records = ReadRecords(reportPath_);
    ASSERT_EQ(records.size(), 4);
    QSet<QString> ids;
    for (const QJsonObject& record : records) {
        const QString id = record.value(QStringLiteral("run_id")).toString();
        EXPECT_FALSE(QUuid::fromString(id).isNull()) << QJsonDocument(record).toJson().constData();
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 4);
}

// The file replaced after step 1: another header ends the connect with "Load firmware file
// error!" and says why; the same header sends the new bytes, and the record names their hash.
TEST_F(WindowReport, FileWithAnotherHeaderSinceSelectionIsNotLoaded) {
    openOnDevice();
    const QString path = firmwareFile("QLVXN7    V1");
    select(path);
    firmwareFile("QLVXN7    V2");
    ASSERT_TRUE(runStep("btnConnect"));
    auto* message = child<CaptionPanel>("pnMsg");
    EXPECT_EQ(message->text(), QStringLiteral("Load firmware file error!"));
    EXPECT_TRUE(message->toolTip().contains(QStringLiteral("header")))
        << message->toolTip().toStdString();
    EXPECT_FALSE(child<QPushButton>("btnAuto")->isEnabled());
    const QList<QJsonObject> records = ReadRecords(reportPath_);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value(QStringLiteral("row")).toInt(), 9);
}

TEST_F(WindowReport, FileWithTheSameHeaderSendsTheBytesReadAtConnection) {
    openOnDevice();
    select(firmwareFile("QLVXN7    V1"));
    const QByteArray replaced(64 * 2, '\x3C');
    const QString path = firmwareFile("QLVXN7    V1", QStringLiteral("fw.QLB"), replaced);
    ASSERT_TRUE(runStep("btnConnect"));
    ASSERT_TRUE(runStep("btnAuto"));
    ASSERT_TRUE(sim_->started());
    EXPECT_EQ(sim_->flash().left(replaced.size()), replaced);
    const QList<QJsonObject> records = ReadRecords(reportPath_);
    ASSERT_EQ(records.size(), 2);
    for (const QJsonObject& record : records) {
        EXPECT_EQ(record.value(QStringLiteral("file_sha256")).toString().toLatin1(),
                  Sha256Of(path));
    }
}

// A record that cannot be written is said to the operator, in the window's language.
TEST_F(WindowReport, RecordThatCannotBeWrittenIsSaidToTheOperator) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    uprovia::ReportFile full;
    ASSERT_TRUE(full.open(QStringLiteral("/dev/full"), nullptr));
    open({sim.slavePath(), {}}).setReport(&full);
    takeNoteBox();
    child<QAction>("mnuTraditional")->trigger();
    select(firmwareFile("QLVXN7    V1"));
    ASSERT_TRUE(runStep("btnConnect"));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            box = window_->findChild<QMessageBox*>(QStringLiteral("reportFailedBox"));
            return box != nullptr && box->isVisible();
        },
        5000));
    EXPECT_TRUE(box->text().startsWith(
        uprovia::TextTable(uprovia::kRowReportRecordLost, uprovia::kTraditional)))
        << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QStringLiteral("/dev/full")));
}

// Quitting while a step runs still leaves its record: the step ended interrupted.
TEST_F(WindowReport, QuitDuringAStepWritesAnInterruptedRecord) {
    devsim::DeviceOptions options;
    options.faults.silent = true; // the connect would poll for seconds
    openOnDevice(options);
    select(firmwareFile("QLVXN7    V1"));
    child<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sim_->frames().isEmpty(); }, 30000));
    ASSERT_TRUE(window_->stepRunning());
    window_.reset();

    const QList<QJsonObject> records = ReadRecords(reportPath_);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value(QStringLiteral("text")).toString(), QStringLiteral("Interrupted"));
    EXPECT_TRUE(records[0].value(QStringLiteral("row")).isNull());
}

TEST_F(WindowReport, EachConnectAndUpgradeLeavesOneRecord) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    const QString reportPath = dir_.filePath(QStringLiteral("report.jsonl"));
    uprovia::ReportFile report;
    ASSERT_TRUE(report.open(reportPath, nullptr));

    TfrmModule& window = open({sim.slavePath(), {}});
    window.setReport(&report);
    takeNoteBox();
    const QString path = firmwareFile("QLVXN7    V1");
    select(path);
    ASSERT_TRUE(runStep("btnConnect"));
    ASSERT_TRUE(runStep("btnAuto"));
    ASSERT_TRUE(sim.started());

    QFile file(reportPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QJsonObject> records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty()) {
            records.append(QJsonDocument::fromJson(line).object());
        }
    }
    ASSERT_EQ(records.size(), 2);
    QFile firmware(path);
    ASSERT_TRUE(firmware.open(QIODevice::ReadOnly));
    const QByteArray sha256 =
        QCryptographicHash::hash(firmware.readAll(), QCryptographicHash::Sha256).toHex();
    const char* steps[] = {"connect", "upgrade"};
    const int rows[] = {14, 23};
    for (int index = 0; index < 2; ++index) {
        const QJsonObject& record = records[index];
        EXPECT_EQ(record.value(QStringLiteral("step")).toString(), QLatin1String(steps[index]));
        EXPECT_EQ(record.value(QStringLiteral("row")).toInt(), rows[index]);
        EXPECT_EQ(record.value(QStringLiteral("program")).toString(), QStringLiteral("uprovia"));
        EXPECT_EQ(record.value(QStringLiteral("address")).toString(), sim.slavePath());
        EXPECT_EQ(record.value(QStringLiteral("file_sha256")).toString().toLatin1(), sha256);
    }
    EXPECT_EQ(records[1].value(QStringLiteral("blocks_sent")).toInt(), 4);
    EXPECT_TRUE(records[1].value(QStringLiteral("run_answered")).toBool());
}

TEST(WindowReportProgram, ReportThatCannotBeOpenedIsRefusedAtStartUp) {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path()); // the day's report
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(UPROVIA_WINDOW_PATH),
                  {QStringLiteral("--report"), home.filePath(QStringLiteral("no/such/r.jsonl"))});
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += program.readAllStandardError();
            return said.contains("cannot open the report file") ||
                   program.state() == QProcess::NotRunning;
        },
        30000));
    EXPECT_TRUE(said.contains("cannot open the report file")) << said.toStdString();
    // Then the box holds the program until it is read: the program has not ended by itself.
    EXPECT_FALSE(program.waitForFinished(300)) << "ended without a box";
    program.terminate(); // as the session ending would close the box
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2);
}

// The box that says so, in each language the station may have stored, with the path and the
// system's reason as they are.
TEST(WindowReportProgram, ReportRefusalBoxSaysWhyInTheStoredLanguage) {
    for (int language = 0; language < uprovia::kLanguageCount; ++language) {
        const std::unique_ptr<QMessageBox> box = ReportRefusalBox(
            QStringLiteral("/no/such/r.jsonl"), QStringLiteral("No such file"), language);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_TRUE(box->text().startsWith(TextTable(uprovia::kRowReportCannotOpen, language)))
            << language;
        EXPECT_TRUE(box->text().endsWith(QStringLiteral("\"/no/such/r.jsonl\": No such file")))
            << box->text().toStdString();
    }
}

// Without --report the window keeps its records in the day's file under the user's data folder
// (here a temporary one); with --no-report nowhere, and the two options exclude each other.
TEST(WindowReportProgram, WithoutReportTheDaysFileInTheDataFolderIsOpened) {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(UPROVIA_WINDOW_PATH), {});
    const QString days = home.filePath(QStringLiteral("KELMO/Uprovia/reports/%1.jsonl")
                                           .arg(QDate::currentDate().toString(u"yyyy-MM-dd")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(days); }, 30000))
        << days.toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));

    QProcess both;
    both.setProcessEnvironment(environment);
    both.start(QStringLiteral(UPROVIA_WINDOW_PATH),
               {QStringLiteral("--no-report"), QStringLiteral("--report"),
                home.filePath(QStringLiteral("r.jsonl"))});
    ASSERT_TRUE(both.waitForFinished(30000));
    EXPECT_EQ(both.exitCode(), 2);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("r.jsonl"))));
}

} // namespace
