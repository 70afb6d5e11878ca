#include "window/station_windows.h"

#include "station/text_table.h"

StationWindows::StationWindows(uprovia::StationSettings& settings, TfrmModule::Options options,
                               uprovia::ReportFile* report) {
    main_ = std::make_unique<TfrmModule>(settings, options);
    main_->setReport(report);
    fleet_ = std::make_unique<TfrmFleet>(TfrmFleet::Options{report, options.trace, &settings});
    fleet_->setLanguage(main_->languageIndex());

    main_->setSeveralDevicesHandler([this] { showFleet(); });
    main_->setLanguageChangedHook([this](int language) { fleet_->setLanguage(language); });
    fleet_->setMainStepRunning([this] { return main_->stepRunning(); });
    // A run of several devices may reach the device the main window connected, and leave it
    // in another state: step 3 would offer a loader that is no longer there.
    fleet_->setRunHooks(
        [this] {
            main_->forgetConnectedDevice();
            main_->setStepsRefused(uprovia::kRowFleetRunBlocksSteps);
        },
        [this] { main_->setStepsRefused(-1); });
    // Each window says when the other holds another firmware file.
    const auto compareFiles = [this] {
        const QString mine = main_->filePath();
        const QString theirs = fleet_->file().path;
        const bool differ = !mine.isEmpty() && !theirs.isEmpty() && mine != theirs;
        fleet_->setMainWindowFile(differ ? mine : QString());
        main_->setOtherWindowFile(differ ? theirs : QString());
    };
    main_->setFileChosenHook(compareFiles);
    fleet_->setFileChangedHook(compareFiles);
}

StationWindows::~StationWindows() {
    fleet_.reset(); // a run stops before the main window goes
}

void StationWindows::showFleet() {
    // A run keeps its file; otherwise the main window's step 1 choice is taken.
    if (!fleet_->running() && !main_->filePath().isEmpty()) {
        fleet_->setFile({main_->filePath(), main_->headerText(), main_->deviceTypeCode()});
    }
    fleet_->setLanguage(main_->languageIndex());
    fleet_->show();
    fleet_->raise();
    fleet_->activateWindow();
}
