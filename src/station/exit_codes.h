#pragma once

namespace uprovia {

// How a run of the station's steps ended, as the command line's exit code and the record of a
// run say it.
enum class ExitCode : int {
    Ok = 0,
    Usage = 2,
    FirmwareFile = 3, // unreadable, no catalogue row, no image bytes, "Load firmware file error!"
    ConnectError = 4, // "Connect device error!"
    TypeError = 5,    // "Firmware file type error!"
    OpenPort = 6,     // "Open communication port error!"
    Program = 7,      // "Program/Download error!"
    Verify = 8,       // "Verify error!"
    // Every step ended well, but a record of the run (--report, --failed-out) could not be
    // written; a device's own failure keeps its code.
    ReportFailed = 9,
    // SIGINT or SIGTERM stopped the step; the device stays in its loader.
    Interrupted = 130,
};

// The exit code of a run whose records were, or were not, all written: a run that would end
// with Ok ends with ReportFailed when a record was lost; any other code stays.
constexpr ExitCode ExitWithRecords(ExitCode exit, bool recordsKept) {
    return !recordsKept && exit == ExitCode::Ok ? ExitCode::ReportFailed : exit;
}

} // namespace uprovia
