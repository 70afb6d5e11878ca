#pragma once

// What a shared line (several devices of one kind on one serial port or TCP address) allows,
// read from the kind's loader-entry recipe, identification row and phase row: which requests
// name the device they are meant for.
#include <QString>

#include <vector>

namespace uprovia {

struct BusSharing {
    // How many trailing digits of the device ID every entry request carries (0: at least one
    // request names no device, e.g. a bare "Zx", and switches every device of the kind on the
    // line into its loader). Devices whose IDs agree in these digits all hear the same request.
    int entryIdDigits = 0;
    // The same for every command a loader answers: the poll, the identify request and the
    // program, verify and run commands. With 0, a device left in its loader answers the next
    // device's commands as well.
    int loaderIdDigits = 0;

    // Several devices of the kind may share a line: entering one loader leaves the others be.
    bool entryNamesDevice() const { return entryIdDigits > 0; }
    // A device left in its loader (a failed or mismatched run) stays out of the next device's run.
    bool loaderNamesDevice() const { return loaderIdDigits > 0; }
};

// The facts for a device kind; all zero for a kind outside the tables.
BusSharing FindBusSharing(const QString& deviceTypeCode);

// Whether two device IDs are told apart by requests that carry their last `digits` digits.
bool IdsTellApart(int first, int second, int digits);

// Why the devices `ids` of the kind cannot share one line; empty when they can. One device can
// always have a line to itself.
QString WhyNotOneLine(const QString& deviceTypeCode, const std::vector<int>& ids);

} // namespace uprovia
