#pragma once

#include "firmware/firmware_image.h"
#include "firmware/firmware_snapshot.h"
#include "link/exchange_result.h"
#include "link/link.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace uprovia {

// What a step takes from the controls when it starts.
struct StepInputs {
    LinkKind kind = LinkKind::Serial;
    LinkSettings settings;  // from cmbPort, cmbBaudrate, edIP, edPort
    int deviceId = 1;       // sbID's position, 0 to 9999
    QString filePath;       // the selected firmware file
    QByteArray headerText;  // pnFileVer: the header text read at selection
    QString deviceTypeCode; // from the catalogue row of that header; may be empty
    // The file as read once for the whole run: the connect sends its image and reads nothing.
    // Null: the connect reads the file as it is at its end (the window's rule) and refuses it
    // when its header is no longer headerText.
    std::shared_ptr<const FirmwareSnapshot> firmware;
};

// Where the link settings are stored after a device answered its handshake. The window
// stores them; the command line stores nothing.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // Returns false when the store could not be opened (then nothing was written).
    virtual bool SaveSettings(LinkKind kind, const LinkSettings& settings) = 0;
};

// When a step ran, on the wall clock (UTC), for the record of the run.
struct StepTimes {
    QDateTime startedUtc;
    QDateTime endedUtc;
};

// Interrupted: a stop was requested (StepStop); the step ended at its next pause, closed the
// link and showed nothing but the end of busy.
enum class ConnectOutcome { Connected, TypeMismatch, NotIdentified, NoConnection, Interrupted };

struct ConnectResult {
    ConnectOutcome outcome = ConnectOutcome::NoConnection;
    // Loaded on Connected; empty when loading failed (the view then shows the load error and
    // step 3 must stay refused).
    std::optional<FirmwareImage> image;
    // The read of the file the image was cut from: its header and hash belong to those bytes.
    // Set whenever the connect got as far as loading the image.
    std::shared_ptr<const FirmwareSnapshot> firmware;
    QByteArray deviceText;
    // For a failing end: what failed and where (which request got no answer, at which line
    // settings), or why a connected device gets no image. Empty on Connected with the image
    // loaded, and on Interrupted.
    QString detail;

    // For the record of the run.
    StepTimes times;
    std::int64_t durationMs = 0; // the whole step on the step's clock
    // The line settings the loader was reached at (or last tried): the recipe's last Line step,
    // else the given settings. Serial only; empty over TCP.
    QString loaderLine;
    // Whether the device's model was compared with the file's (some kinds pass unchecked);
    // false when the device never identified itself.
    bool modelCompared = false;

    // What came back, for deciding whether a loader may have been left listening: whether the
    // line gave any byte from the step's first request to its end, whatever it was, read by an
    // exchange or dropped as stale before a later request; and how the last exchange ended (none
    // when the step made no exchange).
    bool anyByteArrived = false;
    std::optional<ExchangeEnd> lastExchangeEnd;
    // Whether the loader answered its entry: from then on the device is in its loader, also
    // when identification fails or a stop ends the step.
    bool loaderAnswered = false;
};

// Identical: the device's flash already held the image, nothing was erased or written, and the
// run command sent it back to that firmware.
enum class UpgradeOutcome {
    Refused,
    OpenFailed,
    ProgramFailed,
    VerifyFailed,
    Upgraded,
    Interrupted,
    Identical
};

// What step 3 does with a device in its loader. The comparison is the verify phase's opening
// and reads, stopping at the first block that differs.
enum class UpgradeMode {
    Write,           // program, verify, execute
    WriteUnlessSame, // compare first: a device that holds the image is only started again
    CompareOnly,     // compare, write nothing, then send the run command whatever was found
};

struct UpgradeResult {
    UpgradeOutcome outcome = UpgradeOutcome::Refused;
    // For a failing end: the block and address, and what the last attempt got. Empty on
    // Upgraded and Interrupted.
    QString detail;

    // For the record of the run.
    StepTimes times;
    QString line;              // the line settings the serial link was opened with; empty over TCP
    int blocksSent = 0;        // block frames the device acknowledged
    int blocksNotReadBack = 0; // programmed blocks the kind's verify leaves out ("80", "81")
    int eraseRetries = 0;      // pnEErr, pnPErr and pnVErr at the end
    int programRetries = 0;
    int verifyRetries = 0;
    // How long each phase took on the step's clock; -1 for a phase that did not start.
    std::int64_t programMs = -1;
    std::int64_t verifyMs = -1;
    std::int64_t executeMs = -1;
    // Whether the device answered either run command; nullopt when none was sent.
    std::optional<bool> runAnswered;
    // Whether the first program command went out: from there on the loader may be clearing
    // flash, and the firmware the device had can no longer be trusted to be whole.
    bool erasingBegan = false;
    // Whether every block the kind reads back compared equal.
    bool readBackComplete = false;
    // What the step was asked to do; CompareOnly records as a "verify" step.
    UpgradeMode mode = UpgradeMode::Write;
    // The first block whose read-back differed from the image before anything was written (the
    // comparison of WriteUnlessSame and CompareOnly); nullopt: none differed, or none was read.
    std::optional<int> firstDifferingBlock;
    // The comparison before writing read every block equal: the device held the image.
    bool heldImage = false;
};

// A device whose loader answered but that was given nothing to write, sent back to the
// firmware it had with the run command.
struct ReleaseResult {
    bool sent = false;            // the first run command went out
    std::optional<bool> answered; // whether either run command was answered; nullopt: none sent
    QString detail;               // why nothing was sent (a stop, the link would not open)
};

} // namespace uprovia
