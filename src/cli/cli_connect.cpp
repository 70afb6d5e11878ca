// uprovia-cli connect FILE LINK [--id N] [--lang en|zh-CN|zh-TW] [--json]
#include "cli_step.h"

namespace uprovia::cli {
namespace {

ExitCode RunConnect(const QStringList& arguments);

const Subcommand kConnect{
    "connect", "Step 2: brings the device into its loader and checks its model.", RunConnect};
const bool kRegistered = RegisterSubcommand(kConnect);

ExitCode RunConnect(const QStringList& arguments) {
    QCommandLineParser parser;
    BeginParser(parser, kConnect);
    AddStepOptions(parser);
    if (const auto exit = ParseCommandLine(parser, kConnect, arguments, 2, 2)) {
        return *exit;
    }
    StepSetup setup;
    if (const auto exit = PrepareStep(parser, kConnect, setup)) {
        return *exit;
    }
    return RunSteps(setup, false);
}

} // namespace
} // namespace uprovia::cli
