#pragma once

#include "firmware/firmware_image.h"
#include "link/link.h"
#include "station/step_view.h"
#include "station/steps.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class CaptionPanel;
class CircleShape;
class DropDownComboBox;
class InputGate;
class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QTimer;
class QWidget;
class RememberingStore;
class StepRunner;
class TonePlayer;
class WindowStepView;

namespace uprovia {
class ReportFile;
class StationSettings;
class TraceFile;
} // namespace uprovia

// What the window is started with. (Outside the class so its member initialisers are known where
// the constructor's default argument needs them.)
struct TfrmModuleOptions {
    QString portName; // preselected in cmbPort, added when the system does not list it
    QString filePath; // where dlgLoad starts: a folder, or a file to preselect
    uprovia::TraceFile* trace = nullptr; // where the steps' wire trace goes; none: no trace
};

// The station's window: the three step buttons, the link pages, the status panel with its
// indicator, the progress bars and counters, and the menus. Control names are the widgets'
// object names. The window gathers a step's inputs from its controls, hands the step to the
// worker thread and paints what the step reports; the steps themselves live in the engine.
class TfrmModule final : public QMainWindow, private uprovia::StepView {
public:
    using Options = TfrmModuleOptions;

    explicit TfrmModule(uprovia::StationSettings& settings, Options options = {},
                        QWidget* parent = nullptr);
    ~TfrmModule() override;

    // Where step 1 gets its file: by default dlgLoad; an empty path means cancelled. Tests put
    // a path here to select files dlgLoad would not accept (one that cannot be read).
    using FileChooser = std::function<QString(const QString& startPath)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // Where each connect and upgrade is recorded (uprovia --report); nullptr: nowhere.
    void setReport(uprovia::ReportFile* report) { report_ = report; }

    // The port names cmbPort offers, asked again each time its list drops down: by default
    // what the system lists now (SystemPortChoices). Tests list ports of their own here.
    using PortLister = std::function<QStringList()>;
    void setPortLister(PortLister lister) { listPorts_ = std::move(lister); }

    // The item of the File menu that opens the several-devices window.
    void setSeveralDevicesHandler(std::function<void()> handler) {
        openSeveralDevices_ = std::move(handler);
    }
    // Called after the operator picked a language.
    void setLanguageChangedHook(std::function<void(int)> hook) {
        languageChanged_ = std::move(hook);
    }
    // While `why` (a text-table row) is set, the step buttons are refused and the status says
    // why: another window runs devices. -1 lifts the refusal.
    void setStepsRefused(int why);
    // Another window may have taken the connected device out of its loader: step 3 is refused
    // until a new connect, and the status asks for step 2 again.
    void forgetConnectedDevice();

    // Called after step 1 took a file.
    void setFileChosenHook(std::function<void()> hook) { fileChosen_ = std::move(hook); }
    // The file the several-devices window holds when it is not this one (empty: the same or
    // none): the file panel's tooltip says so.
    void setOtherWindowFile(const QString& path);

    QString filePath() const { return filePath_; }
    QByteArray headerText() const { return headerText_; }
    int languageIndex() const { return languageIndex_; }
    QString languageName() const { return languageName_; }
    QString deviceTypeCode() const { return deviceTypeCode_; }
    bool stepRunning() const { return stepRunning_; }
    // False while a step runs: the window then takes no mouse, keyboard or menu input.
    bool acceptsInput() const;

    // Runs on the step's worker thread at each report of a step; tests make it throw.
    void setStepThreadHook(std::function<void()> hook);

    // Called after a connect or upgrade step has ended and the window accepts input again.
    void setStepFinishedHook(std::function<void()> hook) { stepFinished_ = std::move(hook); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void FormCreate(const Options& options);
    void FormShow();
    void FillPortList(const QString& selected);
    void cmbPortDropDown();

    void btnSelectClick();
    void btnConnectClick();
    void btnAutoClick();
    void tmrBusyTimer();
    void tmrNoteTimer();
    void sbIDChange(int position);
    void mnuExitClick();
    void mnuAboutClick();
    // True (and the status says why) while the steps are refused.
    bool StepsRefused();
    void SelectLanguage(int languageIndex);

    void SetBusy(bool on);
    void StartStep();
    void EndStep();
    void StepThrew(const QString& message);
    void EnterPressed();
    void LockMenuBarHeight();
    void HideCompletionPopups();
    uprovia::StepInputs GatherInputs() const;
    // Appends the record of a step that came back to the report, if there is one.
    // A record that cannot be written is said to the operator and on stderr.
    void RecordStep(const uprovia::StepInputs& inputs, const uprovia::ConnectResult* connect,
                    const uprovia::UpgradeResult* upgrade, const uprovia::FirmwareImage* image);
    void SayRecordLost(const QString& problem);
    QString Text(int row) const;
    QString DefaultChooseFile(const QString& startPath);
    void ShowMessage(const QString& objectName, int textRow, int captionRow);

    // StepView, on the window's thread.
    void showStatus(int row, const QString& suffix) override;
    void setBusy(bool on) override { SetBusy(on); }
    void setIndicator(uprovia::Indicator colour) override;
    void setProgressMaximum(uprovia::ProgressBar bar, int maximum) override;
    void setProgress(uprovia::ProgressBar bar, int position) override;
    void setCounter(uprovia::Counter counter, int value) override;
    void showDevice(const QByteArray& text) override;
    void playTone(int hz, int ms) override; // only through WindowStepView, which waits
    void setUpgradeEnabled(bool enabled) override;

    // Controls, named as their object names.
    CaptionPanel* pnMsg = nullptr;
    QLabel* lblBusyNote = nullptr; // in pnMsg: why the window does not close during a step
    CircleShape* shComm = nullptr;
    CaptionPanel* pnFile = nullptr;
    CaptionPanel* pnFileVer = nullptr;
    QPushButton* btnSelect = nullptr;
    QTabWidget* pcPort = nullptr;
    QWidget* tsCom = nullptr;
    QLabel* lblPort = nullptr;
    DropDownComboBox* cmbPort = nullptr;
    QWidget* pnSpeed = nullptr;
    QLabel* lblSpeed = nullptr;
    QComboBox* cmbBaudrate = nullptr;
    QWidget* tsNet = nullptr;
    QLabel* lblIP = nullptr;
    QLineEdit* edIP = nullptr;
    QLabel* lblNetPort = nullptr;
    QLineEdit* edPort = nullptr;
    QWidget* pnID = nullptr;
    QLabel* lblSetID = nullptr;
    CaptionPanel* pnSetID = nullptr;
    QScrollBar* sbID = nullptr;
    QPushButton* btnConnect = nullptr;
    QLabel* lblDevice = nullptr;
    CaptionPanel* pnDevice = nullptr;
    CaptionPanel* Panel1 = nullptr;
    QProgressBar* pbProgram = nullptr;
    CaptionPanel* pnEErr = nullptr;
    CaptionPanel* pnPErr = nullptr;
    CaptionPanel* Panel2 = nullptr;
    QProgressBar* pbVerify = nullptr;
    CaptionPanel* pnVErr = nullptr;
    QPushButton* btnAuto = nullptr;
    QTimer* tmrBusy = nullptr;
    QTimer* tmrNote = nullptr;
    QFileDialog* dlgLoad = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuExit = nullptr;
    QAction* mnuSeveral = nullptr;
    QMenu* mnuLanguage = nullptr;
    QAction* mnuEnglish = nullptr;
    QAction* mnuSimplified = nullptr;
    QAction* mnuTraditional = nullptr;
    QAction* mnuAbout = nullptr;

    // State the handlers share.
    uprovia::StationSettings& settings_;
    uprovia::LinkSettings link_; // the stored values, updated after each store
    int languageIndex_ = 0;
    QString languageName_;
    int busyTag_ = 0;         // tmrBusy's blink phase
    QString filePath_;        // the file accepted in step 1
    QString otherWindowFile_; // the several-devices window's, when it is another
    std::function<void()> fileChosen_;
    QByteArray headerText_;  // its header text
    QString deviceTypeCode_; // from the catalogue; kept when a header matches no row
    std::shared_ptr<const uprovia::FirmwareImage> image_; // loaded by the last connect
    // The read of the file image_ was cut from, for the records of step 3; and the device's
    // text that connect showed.
    std::shared_ptr<const uprovia::FirmwareSnapshot> firmware_;
    QByteArray connectedDeviceText_;
    // The link that connect reached the device on; step 3 goes there, whatever the link
    // controls say now. Meaningful while image_ is set.
    struct ConnectedLink {
        uprovia::LinkKind kind = uprovia::LinkKind::Serial;
        uprovia::LinkSettings settings;
    };
    ConnectedLink connectedLink_;
    bool stepRunning_ = false;
    bool shown_ = false;
    QString fileStart_;
    FileChooser chooseFile_;
    PortLister listPorts_;
    QString commandLinePort_; // --port: offered whether the system lists it or not
    std::function<void()> stepFinished_;
    uprovia::ReportFile* report_ = nullptr;
    std::function<void()> openSeveralDevices_;
    std::function<void(int)> languageChanged_;
    int stepsRefusedWhy_ = -1;
    QString statusBeforeRefusal_;

    TonePlayer* tones_ = nullptr;
    InputGate* inputGate_ = nullptr;
    std::unique_ptr<RememberingStore> store_;
    std::unique_ptr<WindowStepView> view_;
    std::unique_ptr<StepRunner> runner_; // declared last: its thread stops before the rest goes
};
