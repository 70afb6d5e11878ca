// The station and the simulator write the confirmation codes down each on their own, so a code
// that differs between the two ends the connect as it would at a real device.
#include "connect/connect_step.h"
#include "firmware_file.h"
#include "recording_view.h"
#include "simulated_bench.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

using testing::RecordingStore;
using testing::RecordingView;
using testing::SimulatedBench;

// One connect attempt: the device kind, the firmware header, the entry code the device demands
// (empty keeps its own), and the outcome the connect step must reach.
struct EntryCodeCase {
    const char* name;
    const char* kind;
    const char* header;
    QByteArray deviceWants; // empty: the device's own code
    ConnectOutcome outcome;
};

void PrintTo(const EntryCodeCase& c, std::ostream* out) {
    *out << c.name;
}

class EntryCodes : public ::testing::TestWithParam<EntryCodeCase> {
protected:
    // Holds the firmware file for the test's lifetime. view and store are handed to the connect
    // step.
    QTemporaryDir dir;
    RecordingView view;
    RecordingStore store;
};

// Writes a firmware file with the case's header and 512 bytes of 0x5A, then runs the connect step
// over the bench's link and clock. The device must end up in its loader only when the step reports
// Connected.
TEST_P(EntryCodes, OnlyTheCodeTheDeviceWantsReachesItsLoader) {
    const EntryCodeCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.kind);
    options.faults.entryCode = c.deviceWants;
    SimulatedBench bench(options);
    StepInputs inputs;
    inputs.deviceId = 1;
    inputs.filePath = dir.filePath(QStringLiteral("fw.QLB"));
    inputs.headerText = c.header;
    inputs.deviceTypeCode = QString::fromLatin1(c.kind);
    ASSERT_TRUE(testing::WriteFirmwareFile(inputs.filePath, c.header, QByteArray(512, '\x5A')));

    const ConnectResult result = RunConnectStep(inputs, bench.link, bench.clock, view, store);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(bench.device.inLoader(), c.outcome == ConnectOutcome::Connected);
}

// Each kind appears twice: with the device's own code it connects, and with any other code the
// connect ends in NoConnection.
INSTANTIATE_TEST_SUITE_P(
    BothSides, EntryCodes,
    ::testing::Values(
        EntryCodeCase{"kind10_same_code", "10", "QL310GA-G5 V1", {}, ConnectOutcome::Connected},
        EntryCodeCase{"kind10_other_code", "10", "QL310GA-G5 V1", "5A3D",
                      ConnectOutcome::NoConnection},
        EntryCodeCase{"kind13_same_code", "13", "QL300GA2   V1", {}, ConnectOutcome::Connected},
        EntryCodeCase{"kind13_other_code", "13", "QL300GA2   V1", "5A",
                      ConnectOutcome::NoConnection},
        EntryCodeCase{"kind90_same_code", "90", "PWGPRS-2   V1", {}, ConnectOutcome::Connected},
        EntryCodeCase{"kind90_other_code", "90", "PWGPRS-2   V1", "3C",
                      ConnectOutcome::NoConnection}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace uprovia
