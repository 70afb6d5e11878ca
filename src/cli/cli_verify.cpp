// uprovia-cli verify FILE LINK|--targets ... : reads each device's flash back and compares it
// with the file's image, writing nothing, then starts the device's firmware again.
#include "cli_step.h"

namespace uprovia::cli {
namespace {

ExitCode RunVerify(const QStringList& arguments);

const Subcommand kVerify{
    "verify",
    "Step 2, then reads the flash back and compares it with the file: writes nothing, starts "
    "the firmware again.",
    RunVerify};
const bool kRegistered = RegisterSubcommand(kVerify);

ExitCode RunVerify(const QStringList& arguments) {
    return RunStepSubcommand(kVerify, arguments, DeviceSteps::ConnectAndVerify);
}

} // namespace
} // namespace uprovia::cli
