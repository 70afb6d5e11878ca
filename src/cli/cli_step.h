#pragma once

// What "connect" and "upgrade" share: the link options, the checks made before the link is
// touched, and the view that prints the step's events.
#include "cli_common.h"
#include "station/steps.h"
#include "trace/trace_file.h"

#include <QCommandLineParser>

#include <optional>

namespace uprovia::cli {

// Adds FILE, --port, --line, --tcp, --id, --lang and --json to a step's parser.
void AddStepOptions(QCommandLineParser& parser);

struct StepSetup {
    StepInputs inputs;
    FirmwareImage checkedImage; // loaded once before the link is touched, to refuse bad files
    int languageIndex = 0;
    bool json = false;
};

// Reads the options and the firmware file. Returns the exit code when the step must not run.
std::optional<ExitCode> PrepareStep(const QCommandLineParser& parser, const Subcommand& subcommand,
                                    StepSetup& setup);

// Runs step 2 (and step 3 when `upgrade` is set and the connect ended with the image loaded),
// printing every view event, and tracing the wire to traceFile when given. Returns the exit
// code of the contract.
ExitCode RunSteps(const StepSetup& setup, bool upgrade, TraceFile* traceFile = nullptr);

// A whole "connect" or "upgrade" run: its options, the checks, then the steps.
ExitCode RunStepSubcommand(const Subcommand& subcommand, const QStringList& arguments,
                           bool upgrade);

} // namespace uprovia::cli
