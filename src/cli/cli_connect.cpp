// uprovia-cli connect FILE LINK [--id N] [--lang en|zh-CN|zh-TW] [--json] [--trace FILE]
#include "cli_step.h"

namespace uprovia::cli {
namespace {

ExitCode RunConnect(const QStringList& arguments);

const Subcommand kConnect{
    "connect", "Step 2: brings the device into its loader and checks its model.", RunConnect};
const bool kRegistered = RegisterSubcommand(kConnect);

ExitCode RunConnect(const QStringList& arguments) {
    return RunStepSubcommand(kConnect, arguments, DeviceSteps::ConnectOnly);
}

} // namespace
} // namespace uprovia::cli
