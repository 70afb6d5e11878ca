#pragma once

#include "fleet/device_progress.h"
#include "fleet/fleet_runner.h"
#include "fleet/target_resolution.h"
#include "fleet/target_rows.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class FleetRun;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class TonePlayer;

namespace uprovia {
class ReportFile;
class TraceFile;
} // namespace uprovia

// The firmware file a run of several devices sends, as step 1 accepted it.
struct FleetFile {
    QString path;
    QByteArray headerText;
    QString deviceTypeCode; // empty: the header names no kind of the catalogue
};

// What the several-devices window is given by the program that shows it.
struct TfrmFleetOptions {
    uprovia::ReportFile* report = nullptr; // every device's record; nullptr: none
    uprovia::TraceFile* trace = nullptr;   // every line's wire; nullptr: none
};

// The several-devices window: the firmware file, a list of targets (serial ports or TCP
// addresses, each with its device IDs and line settings), and a run of them all with a row per
// device. The run goes through the same RunFleet as uprovia-cli upgrade with several targets,
// on a worker thread; the window refuses a list the command line would refuse, with the reason
// beside each refused row.
class TfrmFleet final : public QMainWindow {
public:
    using Options = TfrmFleetOptions;
    explicit TfrmFleet(Options options = {}, QWidget* parent = nullptr);
    ~TfrmFleet() override;

    // The texts of a language of the text table.
    void setLanguage(int languageIndex);
    int languageIndex() const { return languageIndex_; }

    // The file to send: the main window's, or one chosen here.
    void setFile(const FleetFile& file);
    const FleetFile& file() const { return file_; }
    // Takes the file at `path` as step 1 does: its header and the kind the catalogue gives it.
    void selectFile(const QString& path);

    // Where step 1 of this window gets a file (by default a file dialog; empty: cancelled).
    using FileChooser = std::function<QString(const QString& startPath)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // Where import and export get their file (by default a file dialog; empty: cancelled).
    using ListChooser = std::function<QString(bool forSaving)>;
    void setListChooser(ListChooser chooser) { chooseList_ = std::move(chooser); }
    // The port names offered (by default what the system lists now).
    using PortLister = std::function<QStringList()>;
    void setPortLister(PortLister lister);
    // Opens the report's folder (by default through the desktop).
    void setFolderOpener(std::function<void(const QString&)> opener) {
        openFolder_ = std::move(opener);
    }
    // Hears the tone at a run's end instead of the sound card (tests).
    void setToneHook(std::function<void(int hz, int ms)> hook) { toneHook_ = std::move(hook); }
    // A step of the main window is running: a run is refused meanwhile.
    void setMainStepRunning(std::function<bool()> running) {
        mainStepRunning_ = std::move(running);
    }

    // Called on the window's thread when a run starts and when it has ended.
    void setRunHooks(std::function<void()> started, std::function<void()> finished) {
        runStarted_ = std::move(started);
        runFinished_ = std::move(finished);
    }

    std::vector<uprovia::TargetRow> targetRows() const;
    void setTargetRows(const std::vector<uprovia::TargetRow>& rows);
    // Reads a targets list into the rows (the rows it had go); false with the reason shown.
    bool importTargets(const QString& path);
    bool exportTargets(const QString& path);

    bool running() const { return run_ != nullptr; }
    // The devices of the last run (or the one going on), their progress and their ends.
    const std::vector<uprovia::FleetTarget>& devices() const { return devices_; }
    const std::vector<uprovia::DeviceProgress>& progress() const { return progress_; }
    const std::vector<uprovia::DeviceRun>& lastRuns() const { return runs_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void ApplyTexts();
    void FitColumns();
    QString Text(int row) const;
    QString Caption(int row) const;

    void btnFleetSelectClick();
    void btnAddPortClick();
    void btnAddAddressClick();
    void btnRemoveTargetClick();
    void btnImportClick();
    void btnExportClick();
    void btnStartClick();
    void btnStopClick();
    void btnRunFailedClick();
    void btnOpenFolderClick();

    void AddTargetRow(const uprovia::TargetRow& row);
    // Resolves the rows and shows each row's refusal beside it; the targets when none is.
    std::optional<std::vector<uprovia::FleetTarget>> CheckRows();
    // Plans the run of `targets` with the file as it is now and starts it; a plan refused says
    // why in the note and starts nothing.
    void StartRun(std::vector<uprovia::GivenTarget> targets);
    void ShowDevice(std::size_t index);
    void ShowSummary();
    void ShowTitle();
    void RunEnded(const std::vector<uprovia::DeviceRun>& runs);
    void Note(const QString& text);
    void SayRecordLost(const QString& problem);

    Options options_;
    int languageIndex_ = 0;
    FleetFile file_;
    FileChooser chooseFile_;
    ListChooser chooseList_;
    PortLister listPorts_;
    std::function<void(const QString&)> openFolder_;
    std::function<void(int, int)> toneHook_;
    std::function<bool()> mainStepRunning_;
    std::function<void()> runStarted_;
    std::function<void()> runFinished_;

    // The run.
    std::unique_ptr<FleetRun> run_;
    std::vector<uprovia::FleetTarget> devices_;
    std::vector<uprovia::DeviceProgress> progress_;
    std::vector<uprovia::DeviceRun> runs_; // by device; set as each ends
    std::vector<bool> ended_;              // by device
    std::vector<QString> lineStopped_;     // by device: why its line stopped before it
    std::vector<QByteArray> models_;       // by device
    QElapsedTimer elapsed_;
    qint64 elapsedMs_ = 0;
    bool recordLostSaid_ = false; // this run's first lost record was said

    // Controls, named as their object names.
    QLabel* pnFleetFile = nullptr;
    QLabel* pnFleetHeader = nullptr;
    QPushButton* btnFleetSelect = nullptr;
    QTableWidget* tblTargets = nullptr;
    QComboBox* cmbFleetPort = nullptr;
    QComboBox* cmbFleetLine = nullptr;
    QLineEdit* edFleetAddress = nullptr;
    QLineEdit* edFleetIds = nullptr;
    QLabel* lblFleetIds = nullptr;
    QLabel* lblFleetLine = nullptr;
    QPushButton* btnAddPort = nullptr;
    QPushButton* btnAddAddress = nullptr;
    QPushButton* btnRemoveTarget = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnExport = nullptr;
    QTableWidget* tblDevices = nullptr;
    QLabel* lblSummary = nullptr;
    QLabel* lblFleetNote = nullptr;
    QLabel* lblReport = nullptr;
    QPushButton* btnOpenFolder = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnRunFailed = nullptr;
    TonePlayer* tones_ = nullptr;
};
