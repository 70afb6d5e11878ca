// The several-devices window's records: appended off the lines' threads, so a disk whose sync
// takes long holds up no device's end, and the run is over only once every record is written.
#include "fleet_window_fixture.h"

#include <QMessageBox>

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
    report_.setBeforeSync([&disk] { disk.sync(); });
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
            ended += cell(row, 4).isEmpty() ? 0 : 1;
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
    reportTarget_ = QStringLiteral("/dev/full");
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
    EXPECT_TRUE(box->text().contains(QStringLiteral("/dev/full")));
    EXPECT_EQ(fleet().findChildren<QMessageBox*>(QStringLiteral("reportFailedBox")).size(), 1);
}

} // namespace
