/*
 * Builds the station's two windows on their own settings and report files in a temporary folder,
 * shows the several-devices window, and gives tests helpers to drive it. open() has to come first:
 * every other helper reaches the window through windows_, which it creates. It also swaps the
 * window's tones, port list and folder opener for hooks that record into tones_ and
 * openedFolders_. Simulated devices from startDevice live in sims_ until TearDown. runUntilEnd
 * counts tones: a run is over once the window stops running and exactly one more tone has sounded.
 */
#pragma once

// The station's two windows on their own settings and report files in a temporary folder,
// with the several-devices window shown, and simulated devices for its rows.
#include "app/station_settings.h"
#include "devsim_server.h"
#include "firmware_file.h"
#include "report/report_file.h"
#include "station/text_table.h"
#include "window/station_windows.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class FleetWindowTest : public ::testing::Test {
protected:
    StationWindows& open() {
        settings_ = std::make_unique<uprovia::StationSettings>(
            dir_.filePath(QStringLiteral("Uprovia.conf")));
        QString problem;
        // The report goes to reportTarget_ when a test set one before calling open(), otherwise to
        // reportPath(); a failed open is reported with its problem, but the windows still open on
        // report_.
        EXPECT_TRUE(report_.open(reportTarget_.isEmpty() ? reportPath() : reportTarget_, &problem))
            << problem.toStdString();
        windows_ = std::make_unique<StationWindows>(*settings_, TfrmModule::Options{}, &report_);
        // Only the frequency is kept; the length of tones_ is how waitForEnd tells that a run
        // ended.
        fleet().setToneHook([this](int hz, int) { tones_.push_back(hz); });
        // An empty list keeps the machine's real serial ports out of the port combo.
        fleet().setPortLister([] { return QStringList{}; });
        // Each folder asked for is recorded, and fileManagerThere_ decides what the hook answers.
        fleet().setFolderOpener([this](const QString& folder) {
            openedFolders_.push_back(folder);
            return fileManagerThere_;
        });
        windows_->showFleet();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&fleet()));
        return *windows_;
    }

    TfrmFleet& fleet() { return windows_->fleet(); }
    TfrmModule& main() { return windows_->main(); }
    QString reportPath() const { return dir_.filePath(QStringLiteral("report.jsonl")); }

    // A .QLB file of the header and a pattern image, chosen in the several-devices window.
    void selectFirmware(const char* header, int imageBytes) {
        image_ = uprovia::testing::PatternImage(imageBytes);
        const QString path = dir_.filePath(QStringLiteral("fw.QLB"));
        ASSERT_TRUE(uprovia::testing::WriteFirmwareFile(path, header, image_));
        // The chooser returns this path whatever it is asked, so the click selects the file with
        // no dialog.
        fleet().setFileChooser([path](const QString&) { return path; });
        child<QPushButton>("btnFleetSelect")->click();
    }

    // One simulated device (or bus) per call, on a pty paced at the line's real speed.
    uprovia::devsim::DevsimServer& startDevice(uprovia::devsim::DeviceOptions options,
                                               const QString& linkPath = {}) {
        // Each per-ID fault set gets the same pacing as the device's own, so every ID on a bus
        // runs at line speed.
        options.faults.wireRate = uprovia::devsim::WireRate::Line();
        for (auto& faults : options.faultsById) {
            faults.wireRate = options.faults.wireRate;
        }
        sims_.push_back(std::make_unique<uprovia::devsim::DevsimServer>(options));
        EXPECT_TRUE(sims_.back()->startPty(linkPath));
        // The unique_ptr keeps the server at one address while sims_ grows, so the reference stays
        // good until TearDown.
        return *sims_.back();
    }

    static uprovia::TargetRow portRow(const QString& port, const char* ids,
                                      const char* line = "19200,e,8,1") {
        return {.kind = uprovia::LinkKind::Serial,
                .link = port,
                .ids = QString::fromLatin1(ids),
                .line = QString::fromLatin1(line)};
    }

    // Clicks a button that starts a run and waits for the run's end (its one tone).
    bool runUntilEnd(const char* button) {
        // The count is taken before the click, so a tone from an earlier run is not taken for this
        // run's end.
        const std::size_t tones = tones_.size();
        child<QPushButton>(button)->click();
        // A click that started no run returns false at once instead of waiting out the timeout.
        if (!fleet().running()) {
            return false;
        }
        return waitForEnd(tones);
    }
    bool waitForEnd(std::size_t tonesBefore) {
        // Waits up to 90000 ms for both at once: the window no longer running and exactly one tone
        // more.
        return QTest::qWaitFor(
            [&] { return !fleet().running() && tones_.size() == tonesBefore + 1; }, 90000);
    }

    QTableWidget* devices() { return child<QTableWidget>("tblDevices"); }
    QString cell(int row, int column) {
        const QTableWidgetItem* item = devices()->item(row, column);
        // A cell never filled reads as empty text.
        return item == nullptr ? QString() : item->text();
    }
    // Uses the language index in fleet_language_, not whatever setLanguage last set on the window.
    QString text(int row) const { return uprovia::TextTable(row, fleet_language_); }

    // The report's records, one object a line.
    QList<QJsonObject> records() const {
        // Always reads reportPath(), even when reportTarget_ sent the report elsewhere.
        QFile file(reportPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QList<QJsonObject> lines;
        // Empty lines, such as the one after the last newline, are skipped.
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                lines.append(QJsonDocument::fromJson(line).object());
            }
        }
        return lines;
    }

    template <typename T> T* child(const char* name) {
        T* found = fleet().findChild<T*>(QString::fromLatin1(name));
        // A missing child fails the test but still returns null to the caller.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    void TearDown() override {
        // The windows are destroyed before the simulated devices whose ptys their rows name.
        windows_.reset();
        sims_.clear();
    }

    QTemporaryDir dir_;
    QString reportTarget_; // where report_ goes when not reportPath() (/dev/full)
    QByteArray image_;
    int fleet_language_ = 0;
    std::unique_ptr<uprovia::StationSettings> settings_;
    uprovia::ReportFile report_;
    std::vector<std::unique_ptr<uprovia::devsim::DevsimServer>> sims_;
    std::unique_ptr<StationWindows> windows_;
    std::vector<int> tones_;
    QStringList openedFolders_;
    // What the folder-opener hook answers; a test sets it false to act as if no file manager
    // started.
    bool fileManagerThere_ = true;
};
