#pragma once

#include "window/frm_fleet.h"
#include "window/frm_module.h"

#include <memory>

namespace uprovia {
class ReportFile;
class StationSettings;
class TraceFile;
} // namespace uprovia

// The station's two windows and what ties them: the main window's File menu opens the
// several-devices window with the main window's file and language, and while that window runs
// devices the main window's steps are refused (and a run waits for a main-window step).
class StationWindows {
public:
    StationWindows(uprovia::StationSettings& settings, TfrmModule::Options options,
                   uprovia::ReportFile* report);
    ~StationWindows();

    TfrmModule& main() { return *main_; }
    TfrmFleet& fleet() { return *fleet_; }

    // Shows the several-devices window with the main window's file and language.
    void showFleet();

private:
    std::unique_ptr<TfrmModule> main_;
    std::unique_ptr<TfrmFleet> fleet_;
};
