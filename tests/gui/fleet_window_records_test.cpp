// The several-devices window's records: appended off the lines' threads, so a disk whose sync
// takes long holds up no device's end, and the run is over only once every record is written.
#include "file_size_limit.h"
#include "fleet_window_fixture.h"

#include "window/fleet_cells.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

namespace devsim = uprovia::devsim;

devsim::DeviceOptions Reader() {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    return options;
}

bool IsUuid(const QJsonValue& value) {
    return !QUuid::fromString(value.toString()).isNull();
}

// Every record of one run names it and its label; a rerun of the failed is a run of its own.
TEST_F(FleetWindowTest, EveryRecordOfARunCarriesItsRunIdAndLabelAndARerunIsANewRun) {
    open();
    selectFirmware("QLVXN7    V1", 64 * 2);
    const QString late = dir_.filePath(QStringLiteral("ttyLate")); // not there yet
    fleet().setTargetRows({portRow(startDevice(Reader()).slavePath(), "1"), portRow(late, "1")});
    auto* label = fleet().findChild<QLineEdit*>(QStringLiteral("edFleetLabel"));
    ASSERT_NE(label, nullptr);
    label->setText(QStringLiteral("site 7, hall B"));
    ASSERT_TRUE(runUntilEnd("btnStart"));
    startDevice(Reader(), late);
    ASSERT_TRUE(runUntilEnd("btnRunFailed"));

    const QList<QJsonObject> lines = records();
    ASSERT_EQ(lines.size(), 3);
    for (const QJsonObject& line : lines) {
        EXPECT_TRUE(IsUuid(line.value(QStringLiteral("run_id"))))
            << QJsonDocument(line).toJson().constData();
        EXPECT_EQ(line.value(QStringLiteral("label")).toString(), QStringLiteral("site 7, hall B"));
    }
    EXPECT_EQ(lines[0].value(QStringLiteral("run_id")), lines[1].value(QStringLiteral("run_id")));
    EXPECT_NE(lines[2].value(QStringLiteral("run_id")), lines[0].value(QStringLiteral("run_id")));
}

// A disk that holds every record's sync until it is told to answer.
class HeldDisk {
public:
    void sync() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        answered_.wait_for(lock, std::chrono::seconds(60), [this] { return answers_; });
        --waiting_;
    }
    void answer() {
        const std::lock_guard lock(mutex_);
        answers_ = true;
        answered_.notify_all();
    }
    int waiting() {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable answered_;
    bool answers_ = false;
    int waiting_ = 0;
};

TEST_F(FleetWindowTest, ASlowDiskHoldsUpNoDevicesEndAndTheRunEndsOnceItsRecordsAreWritten) {
    open();
    HeldDisk disk;
    // A device's record before its first erase goes to disk on its own line before the erase
    // goes out: a device is never erased without a record saying so. The disk holds every
    // record after those, the records of the devices' ends.
    report_.setBeforeSync([&disk, this] {
        const QList<QJsonObject> written = records(true);
        if (written.isEmpty() || written.back().value(QStringLiteral("outcome")).toString() !=
                                     QStringLiteral("in-progress")) {
            disk.sync();
        }
    });
    selectFirmware("QLVXN7    V1", 64 * 2);
    std::vector<uprovia::TargetRow> rows;
    for (int line = 0; line < 3; ++line) {
        rows.push_back(portRow(startDevice(Reader()).slavePath(), "1"));
    }
    fleet().setTargetRows(rows);
    const std::size_t tones = tones_.size();
    child<QPushButton>("btnStart")->click();
    ASSERT_TRUE(fleet().running());

    // Every device's end reaches its row while the first record still waits for the disk.
    const auto endedRows = [&] {
        int ended = 0;
        for (int row = 0; row < devices()->rowCount(); ++row) {
            ended += cell(row, fleet_cells::kDeviceResult).isEmpty() ? 0 : 1;
        }
        return ended;
    };
    const bool allEnded = QTest::qWaitFor([&] { return endedRows() == 3; }, 30000);
    const int held = disk.waiting();
    const bool stillRunning = fleet().running();
    disk.answer();
    EXPECT_TRUE(allEnded) << endedRows() << " of 3 rows ended while the disk held a record";
    EXPECT_EQ(held, 1);
    EXPECT_TRUE(stillRunning) << "the run said it was over with a record not yet written";

    ASSERT_TRUE(waitForEnd(tones));
    EXPECT_EQ(records().size(), 3);
    EXPECT_EQ(fleet().findChild<QMessageBox*>(QStringLiteral("reportFailedBox")), nullptr);
}

// A record the disk refuses is said in the window, once a run, and the run still ends.
TEST_F(FleetWindowTest, ARecordThatCannotBeWrittenIsSaidOnceInTheWindow) {
    // The disk is full: the report may not grow past what it holds.
    reportTarget_ = reportPath() + QStringLiteral(".full");
    ASSERT_TRUE(uprovia::testing::WriteFullReport(reportTarget_, 4096));
    const uprovia::testing::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    open();
    selectFirmware("QLVXN7    V1", 64 * 2);
    fleet().setTargetRows({portRow(startDevice(Reader()).slavePath(), "1"),
                           portRow(startDevice(Reader()).slavePath(), "1")});
    ASSERT_TRUE(runUntilEnd("btnStart"));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            box = fleet().findChild<QMessageBox*>(QStringLiteral("reportFailedBox"));
            return box != nullptr && box->isVisible();
        },
        5000));
    EXPECT_TRUE(box->text().startsWith(text(uprovia::kRowReportRecordLost)))
        << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(reportTarget_)) << box->text().toStdString();
    EXPECT_EQ(fleet().findChildren<QMessageBox*>(QStringLiteral("reportFailedBox")).size(), 1);
}

} // namespace
