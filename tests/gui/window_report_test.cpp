// uprovia --report: the window appends a record for each connect and upgrade it runs, and
// refuses to start with a report it cannot append to.
#include "window_fixture.h"

#include "devsim_server.h"
#include "report/report_file.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

namespace devsim = uprovia::devsim;

class WindowReport : public WindowTest {
protected:
    bool runStep(const char* button) {
        bool finished = false;
        window_->setStepFinishedHook([&] { finished = true; });
        child<QPushButton>(button)->click();
        static_cast<void>(QTest::qWaitFor([&] { return finished; }, 60000));
        window_->setStepFinishedHook({});
        return finished;
    }
};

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
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().contains("cannot open the report file"));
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
