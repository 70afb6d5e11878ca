// uprovia-cli upgrade FILE LINK [--id N] [--lang en|zh-CN|zh-TW] [--json] [--trace FILE]
#include "cli_step.h"

namespace uprovia::cli {
namespace {

ExitCode RunUpgrade(const QStringList& arguments);

const Subcommand kUpgrade{
    "upgrade", "Steps 2 and 3: connects, then programs, verifies and starts the firmware.",
    RunUpgrade};
const bool kRegistered = RegisterSubcommand(kUpgrade);

ExitCode RunUpgrade(const QStringList& arguments) {
    return RunStepSubcommand(kUpgrade, arguments, DeviceSteps::ConnectAndUpgrade);
}

} // namespace
} // namespace uprovia::cli
