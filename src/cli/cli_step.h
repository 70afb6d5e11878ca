#pragma once

// What "connect" and "upgrade" share: the link options, the checks made before the link is
// touched, and the view that prints the step's events.
#include "cli_common.h"
#include "device_run/device_run.h"
#include "fleet/fleet_target.h"
#include "fleet/run_plan.h"
#include "report/file_facts.h"
#include "report/report_file.h"
#include "report/run_record.h"
#include "station/steps.h"
#include "trace/trace_file.h"

#include <QCommandLineParser>

#include <memory>
#include <optional>
#include <vector>

namespace uprovia::cli {

// Adds FILE, --port, --line, --tcp, --id, --lang, --json and --report to a step's parser;
// for "upgrade" and "verify" (several devices) also --targets, --jobs, --stop-on-failure and
// --failed-out; for "upgrade" also --skip-upgraded and --skip-identical.
void AddStepOptions(QCommandLineParser& parser, DeviceSteps steps);

struct StepSetup {
    DeviceSteps steps = DeviceSteps::ConnectOnly; // what the subcommand and its options ask
    StepInputs inputs;          // the first target's: all a run for one device needs
    FirmwareImage checkedImage; // loaded once before the link is touched, to refuse bad files
    int languageIndex = 0;
    bool json = false;
    bool dryRun = false; // look at the lines, send nothing, write nothing
    // The checked run: every device in the order given, the lines, the outputs.
    std::optional<RunPlan> plan;
    const std::vector<FleetTarget>& targets() const { return plan->targets(); }
    QString failedOutPath;              // empty: no list of failed targets
    std::shared_ptr<ReportFile> report; // null: no report
    FileFacts file;                     // for the report's records
    // What every record of the run shares: the program, the run's ID and label.
    RecordSource recordSource() const;
};

// Reads the options, the targets and the firmware file, and opens the report. Returns the exit
// code when the step must not run.
std::optional<ExitCode> PrepareStep(const QCommandLineParser& parser, const Subcommand& subcommand,
                                    bool severalDevices, StepSetup& setup);

// Runs step 2 (and step 3 as `steps` says when the connect ended with the image loaded) for
// the one target, printing every view event, and tracing the wire to traceFile when given.
// Returns the exit code of the contract.
ExitCode RunSteps(const StepSetup& setup, DeviceSteps steps, TraceFile* traceFile = nullptr);

// A whole "connect", "upgrade" or "verify" run: its options, the checks, then the steps for one
// device, or the fleet run for several.
ExitCode RunStepSubcommand(const Subcommand& subcommand, const QStringList& arguments,
                           DeviceSteps steps);

} // namespace uprovia::cli
