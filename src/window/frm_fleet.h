#pragma once

#include "fleet/device_progress.h"
#include "fleet/fleet_runner.h"
#include "fleet/line_check.h"
#include "fleet/run_plan.h"
#include "fleet/target_resolution.h"
#include "fleet/target_rows.h"
#include "fleet/tcp_target.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FleetRun;
class LineCheckRun;
class PathLabel;
class QCheckBox;
class QJsonObject;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class TonePlayer;

namespace uprovia {
class ReportFile;
class StationSettings;
class TraceFile;
struct PlanRequest;
struct RolloutFields;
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
    // Where the rollout fields are remembered from one run to the next; nullptr: nowhere.
    uprovia::StationSettings* settings = nullptr;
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
    // The main window's file when it is not this window's (empty: the same, or none): said
    // below this window's file.
    void setMainWindowFile(const QString& path);
    // Called after this window's file changed.
    void setFileChangedHook(std::function<void()> hook) { fileChanged_ = std::move(hook); }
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
    // Opens the report's folder (by default through the desktop); false: nothing opened it.
    void setFolderOpener(std::function<bool(const QString&)> opener) {
        openFolder_ = std::move(opener);
    }
    // Hears the tone at a run's end instead of the sound card (tests).
    void setToneHook(std::function<void(int hz, int ms)> hook) { toneHook_ = std::move(hook); }
    // A step of the main window is running: a run is refused meanwhile.
    void setMainStepRunning(std::function<bool()> running) {
        mainStepRunning_ = std::move(running);
    }

    // The soft limit on open files a run plans for (tests); none: the process's own, raised to
    // its hard limit first, as the command line does.
    void setOpenFileLimit(std::optional<std::uint64_t> limit) { openFileLimit_ = limit; }
    // How a row's HOST[:PORT] is looked up (by default FindTcpTarget: a host name resolved
    // within 3 s). Each text is looked up once while the window lives, with the wait cursor
    // while it is: the rows are checked at every edit, on this thread.
    void setHostLookUp(std::function<uprovia::TcpTarget(const QString&)> lookUp);

    // Called on the window's thread when a run starts and when it has ended.
    void setRunHooks(std::function<void()> started, std::function<void()> finished) {
        runStarted_ = std::move(started);
        runFinished_ = std::move(finished);
    }

    // The rollout fields as typed: failures allowed, canary devices, label.
    uprovia::RolloutFields rolloutFields() const;
    void setRolloutFields(const uprovia::RolloutFields& fields);

    std::vector<uprovia::TargetRow> targetRows() const;
    void setTargetRows(const std::vector<uprovia::TargetRow>& rows);
    // Reads a targets list into the rows: in place of the rows it had, or after them
    // (`append`); false with the reason shown.
    bool importTargets(const QString& path, bool append = false);
    bool exportTargets(const QString& path);

    // Writes the devices' rows to `path`: as CSV (.csv), JSON Lines (.jsonl), or else the
    // devices not upgraded as a targets list; false with the reason shown.
    bool exportResults(const QString& path);
    // Where the results go (by default a file dialog; empty: cancelled).
    using ResultsChooser = std::function<QString()>;
    void setResultsChooser(ResultsChooser chooser) { chooseResults_ = std::move(chooser); }

    bool running() const { return run_ != nullptr; }
    // A check of the lines (a run that sends nothing) is under way.
    bool checking() const { return check_ != nullptr; }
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
    void btnCheckClick();
    // Runs the list as "uprovia-cli verify" does: every device's flash read back and compared,
    // nothing written, each device started again.
    void btnVerifyClick();
    // Whether the list and the file can run now: no step in the main window, a file recognised,
    // rows, none refused. When not, the note says why.
    bool ListCanRun();
    void btnStopClick();
    // Stop asks first: a finishing stop (the default) or a stop now; once a finishing stop was
    // made, whether to stop now.
    void AskStop();
    void AskStopNow();
    void btnRunFailedClick();
    void btnOpenFolderClick();
    void btnExportResultsClick();

    enum class ResultsFormat { Csv, JsonLines, FailedTargets };
    QByteArray ResultsText(ResultsFormat format) const;
    // A device's row as exported: its number, the table's cells, the facts of its run, each
    // a number where it is one (null: not known, an empty CSV field).
    QJsonObject DeviceFields(std::size_t index) const;
    // What else the station knows of a device's end: the step's detail, why its line stopped.
    QString DeviceDetail(std::size_t index) const;
    QString ResultText(const uprovia::DeviceRun& run) const;

    void AddTargetRow(const uprovia::TargetRow& row);
    // Resolves the rows and shows each row's refusal beside it; the targets when none is.
    std::optional<std::vector<uprovia::FleetTarget>> CheckRows();
    // Shows each row's refusal beside it, and gives the rows as the list resolves now.
    uprovia::ResolvedRows ShowRowChecks();
    // Plans the run of `targets` with the file as it is now and starts it; a plan refused says
    // why in the note and starts nothing. `rows` gives each target's row among the devices
    // shown (empty: the targets are a new run, shown afresh).
    // `steps`: what is done with each device; none: an upgrade, as the rollout fields say.
    void StartRun(std::vector<uprovia::GivenTarget> targets, std::vector<std::size_t> rows = {},
                  std::optional<uprovia::DeviceSteps> steps = std::nullopt);
    // The run's plan with the file and the fields as they are now; nullopt when it is refused,
    // said in the note.
    std::optional<uprovia::RunPlan> PlanRun(const std::vector<uprovia::GivenTarget>& targets,
                                            std::optional<uprovia::DeviceSteps> steps = {});
    // Each row of the list says what the check found on its line; `rowOf` gives each target's
    // row.
    void CheckEnded(const std::vector<uprovia::LineCheck>& checks,
                    const std::vector<std::size_t>& rowOf);
    void ShowNewRun(const std::vector<uprovia::FleetTarget>& targets);
    // Hides the devices the filters leave out (failed only, in their loader only).
    void FilterDevices();
    // Sorts the devices by a column, the other way round at a second click.
    void SortDevices(int column);
    // The row a device is shown in: rows move when the operator sorts them.
    int RowOf(std::size_t index) const;
    void ShowDevice(std::size_t index);
    void ShowSummary();
    void ShowTitle();
    void RunEnded(const std::vector<uprovia::DeviceRun>& runs, const uprovia::RunEnd& end);
    // Shows a note below the devices; `stillHolds` (when given) is asked whenever the list or
    // the file changes, and the note goes once what it says no longer holds. A note says what
    // is wrong (red) unless it says all went well.
    enum class NoteTone { Bad, Good };
    void Note(const QString& text, std::function<bool()> stillHolds = {},
              NoteTone tone = NoteTone::Bad);
    // Says beside the file when the main window holds another one.
    void ShowOtherFile();
    // Why the file chosen cannot run, in the window's language; empty when it can.
    QString WhyFileCannotRun() const;
    // Asks whether to stop the run and close once it has ended.
    void AskStopAndClose();
    void SayRecordLost(const QString& problem);
    // Puts the rollout fields into the plan's request as --max-failed, --canary and --label
    // do; what a field will not take, in the window's language, when one is wrong.
    QString ReadRollout(uprovia::PlanRequest& request) const;

    Options options_;
    int languageIndex_ = 0;
    FleetFile file_;
    FileChooser chooseFile_;
    ListChooser chooseList_;
    ResultsChooser chooseResults_;
    PortLister listPorts_;
    std::function<bool(const QString&)> openFolder_;
    std::function<void(int, int)> toneHook_;
    std::function<bool()> mainStepRunning_;
    std::function<void()> fileChanged_;
    std::function<void()> runStarted_;
    std::function<void()> runFinished_;
    std::optional<std::uint64_t> openFileLimit_;
    std::function<uprovia::TcpTarget(const QString&)> hostLookUp_; // remembers what it found
    QStringList listLinesAfter_; // the comment lines after the last target of the file imported

    // The run.
    std::unique_ptr<FleetRun> run_;
    std::unique_ptr<LineCheckRun> check_; // a check of the lines under way
    std::vector<uprovia::FleetTarget> devices_;
    std::vector<uprovia::GivenTarget> given_; // by device: as its row gave it
    std::vector<uprovia::DeviceProgress> progress_;
    std::vector<uprovia::DeviceRun> runs_; // by device; set as each ends
    std::vector<bool> ended_;              // by device
    // Where a device's shared line stopped before it: after which ID, and whether at the run's
    // first failure (no failures allowed) or because that device may still be in its loader.
    struct LineStop {
        int afterId = 0;
        bool firstFailure = false;
    };
    std::vector<std::optional<LineStop>> lineStops_; // by device
    QHash<QString, LineStop> stoppedLines_;          // this run's, by the runner's reason
    std::vector<QByteArray> models_;                 // by device
    // What the exports say of the run a device was last in: its ID and label, and the file.
    struct RunFacts {
        QString runId;
        QString label;
        QString file;
        QString sha256;
    };
    std::vector<RunFacts> runFacts_;   // by device
    std::vector<std::size_t> runRows_; // by device of the run going on: its index among devices_
    // What the last run (or the one going on) did with each device: a rerun of the failed does
    // the same, so a verify's rerun writes nothing either.
    uprovia::DeviceSteps runSteps_ = uprovia::DeviceSteps::ConnectAndUpgrade;
    std::vector<QTableWidgetItem*> deviceCells_; // by device: its row's first cell, as sorted
    bool rowsFiltered_ = false;                  // some rows may be hidden by a filter
    int sortColumn_ = -1;                        // -1: the devices in the list's order
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QElapsedTimer elapsed_;
    qint64 elapsedMs_ = 0;
    QTimer* summaryTicker_ = nullptr; // the summary's time and counts move on during a run
    bool recordLostSaid_ = false;     // this run's first lost record was said
    bool closeAfterRun_ = false;      // the operator chose to stop and close
    bool rowsRefused_ = false;        // at the last check of the rows
    bool targetsShowCheck_ = false;   // the targets' last column shows a check of the lines
    QString otherFile_;               // the main window's file; empty: the same or none
    std::function<bool()> noteHolds_;

    // Controls, named as their object names.
    QLabel* pnFleetFile = nullptr;
    QLabel* pnFleetHeader = nullptr;
    QLabel* lblFleetOtherFile = nullptr;
    QPushButton* btnFleetSelect = nullptr;
    QTableWidget* tblTargets = nullptr;
    QComboBox* cmbFleetPort = nullptr;
    QComboBox* cmbFleetLine = nullptr;
    QLineEdit* edFleetAddress = nullptr;
    QLineEdit* edFleetIds = nullptr;
    QLabel* lblFleetIds = nullptr;
    QLabel* lblFleetLine = nullptr;
    QLabel* lblFleetName = nullptr;
    QLineEdit* edFleetName = nullptr;
    QPushButton* btnAddPort = nullptr;
    QPushButton* btnAddAddress = nullptr;
    QPushButton* btnRemoveTarget = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnExportResults = nullptr;
    QTableWidget* tblDevices = nullptr;
    QLabel* lblSummary = nullptr;
    QCheckBox* chkFailedOnly = nullptr;
    QCheckBox* chkInLoader = nullptr;
    QCheckBox* chkSkipIdentical = nullptr;
    QLabel* lblFleetNote = nullptr;
    PathLabel* lblReport = nullptr;
    QPushButton* btnOpenFolder = nullptr;
    QLabel* lblFleetMaxFailed = nullptr;
    QLineEdit* edFleetMaxFailed = nullptr;
    QLabel* lblFleetCanary = nullptr;
    QLineEdit* edFleetCanary = nullptr;
    QLabel* lblFleetLinesAtOnce = nullptr;
    QLineEdit* edFleetLinesAtOnce = nullptr;
    QLabel* lblFleetLabel = nullptr;
    QLineEdit* edFleetLabel = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnCheck = nullptr;
    QPushButton* btnVerify = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnRunFailed = nullptr;
    TonePlayer* tones_ = nullptr;
};
