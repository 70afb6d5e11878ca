// Step 2: bring the device into its loader, let it identify itself and check its model
// against the firmware file.
#include "connect/connect_step.h"

#include "connect/heard_link.h"

#include "connect/enter_loader.h"
#include "connect/identify_device.h"
#include "firmware/firmware_image.h"
#include "firmware/firmware_snapshot.h"
#include "link/clock.h"
#include "link/exchanger.h"
#include "link/link_text.h"
#include "station/step_trace.h"
#include "station/step_view.h"
#include "station/steps.h"
#include "station/stopping_clock.h"
#include "station/stopping_link.h"
#include "station/text_rows.h"

namespace uprovia {
namespace {

// Why the firmware file gives no image to send, for the detail beside "Load firmware file
// error!".
QString LoadFailure(const StepInputs& inputs, const FirmwareSnapshot& firmware) {
    if (firmware.size >= 0 && firmware.header != inputs.headerText) {
        return QStringLiteral("the firmware file's header is now \"%1\", not the \"%2\" read when "
                              "the file was selected: its image is not sent")
            .arg(PrintableBytes(firmware.header), PrintableBytes(inputs.headerText));
    }
    switch (firmware.error) {
    case ImageLoadError::None:
        break;
    case ImageLoadError::CannotOpen:
    case ImageLoadError::ReadError:
        return QStringLiteral("the firmware file cannot be opened or read");
    case ImageLoadError::NoImageBytes:
        return QStringLiteral("the firmware file has no image bytes to send");
    case ImageLoadError::UnknownKind:
        return QStringLiteral("no block layout for kind \"%1\"").arg(inputs.deviceTypeCode);
    }
    return {};
}

// Connected: step 3 enabled, yellow, image loaded, the success tone, the link closed. The image
// is the run's own read of the file when there is one, else the file as it is now, sent only
// under the header the operator saw.
void EndConnected(const StepInputs& inputs, Link& link, StepView& view, ConnectResult& result) {
    view.setUpgradeEnabled(true);
    view.showStatus(TextRow::ConnectDeviceOk);
    view.setBusy(false);
    view.setIndicator(Indicator::Yellow);
    std::shared_ptr<const FirmwareSnapshot> firmware =
        inputs.firmware ? inputs.firmware
                        : ReadFirmwareSnapshot(inputs.filePath, inputs.deviceTypeCode);
    result.firmware = firmware;
    result.detail = LoadFailure(inputs, *firmware);
    if (result.detail.isEmpty() && firmware->image) {
        result.image = firmware->image;
        view.playTone(kToneOkHz, kToneMs);
    } else {
        // A device in its loader with no image to send: step 3 stays refused and the
        // operator hears a failure, not the success tone.
        view.showStatus(TextRow::LoadFirmwareFileError);
        view.setUpgradeEnabled(false);
        view.setIndicator(Indicator::Red);
        view.playTone(kToneFailHz, kToneMs);
    }
    link.close();
}

void EndAnswered(int row, Link& link, StepView& view) {
    view.setUpgradeEnabled(false);
    view.showStatus(row);
    view.setBusy(false);
    view.setIndicator(Indicator::Red);
    view.playTone(kToneFailHz, kToneMs);
    link.close();
}

void EndNoConnection(StepView& view) {
    view.setUpgradeEnabled(false);
    view.setBusy(false);
    view.setIndicator(Indicator::Red);
    view.showStatus(TextRow::ConnectDeviceError);
    view.playTone(kToneFailHz, kToneMs);
}

// Interrupted: no end status and no tone; the operator asked for the stop.
ConnectResult EndInterrupted(Link& link, StepView& view) {
    link.close();
    view.setBusy(false);
    ConnectResult result;
    result.outcome = ConnectOutcome::Interrupted;
    return result;
}

// The two sides of a model check that failed, as the detail shows them.
QString ModelDifference(const Identification& identification) {
    QString detail =
        QStringLiteral("the device reports the model \"%1\" where the file's header has \"%2\"")
            .arg(PrintableBytes(identification.deviceText),
                 PrintableBytes(identification.fileText));
    if (const QString how = HowModelsDiffer(identification); !how.isEmpty()) {
        detail += QStringLiteral(": ") + how;
    }
    return detail;
}

// Hears every exchange of the step on its way to the trace, and keeps what came back.
class ConnectEvidence final : public ExchangeObserver {
public:
    explicit ConnectEvidence(ExchangeObserver& next) : next_(next) {}

    void exchangeEnded(const FrameFormat& format, const ExchangeResult& result) override {
        lastEnd_ = result.end;
        next_.exchangeEnded(format, result);
    }

    void fill(ConnectResult& result) const { result.lastExchangeEnd = lastEnd_; }

private:
    ExchangeObserver& next_;
    std::optional<ExchangeEnd> lastEnd_;
};

ConnectResult Connect(const StepInputs& inputs, Link& link, StoppingClock& clock, StepView& view,
                      SettingsStore& store, StepTrace& trace, ExchangeObserver& exchanges,
                      bool& loaderAnswered) {
    clock.throwIfStopped();
    view.setProgress(ProgressBar::Program, 0);
    view.setProgress(ProgressBar::Verify, 0);
    view.setBusy(true);
    view.showStatus(TextRow::ConnectingDevice);

    Exchanger exchanger(link, clock, &exchanges);
    LoaderSession session{
        exchanger, view, inputs.kind, inputs.settings, inputs.deviceId, inputs.deviceTypeCode,
        &trace};
    ConnectResult result;
    const bool entered = EnterLoader(session);
    loaderAnswered = entered;
    if (inputs.kind == LinkKind::Serial) {
        result.loaderLine = session.settings.ComBaudRate;
    }
    if (!entered) {
        result.outcome = ConnectOutcome::NoConnection;
        result.detail = session.failure;
        EndNoConnection(view);
        return result;
    }

    store.SaveSettings(inputs.kind, inputs.settings);
    clock.sleepMs(100);

    StepPlace identifying;
    identifying.stage = StepPlace::Stage::Identify;
    trace.standAt(identifying);
    const auto identification = IdentifyDevice(exchanger, inputs.deviceTypeCode, inputs.deviceId,
                                               inputs.headerText, &result.detail);
    if (!identification) {
        result.outcome = ConnectOutcome::NotIdentified;
        result.detail +=
            QStringLiteral(" (on %1)").arg(DescribeLink(inputs.kind, session.settings));
        EndAnswered(TextRow::ConnectDeviceError, link, view);
        return result;
    }
    result.deviceText = identification->deviceCaption;
    result.modelCompared = identification->compare;
    view.showDevice(identification->deviceCaption);
    if (!ModelsMatch(*identification)) {
        result.outcome = ConnectOutcome::TypeMismatch;
        result.detail = ModelDifference(*identification);
        EndAnswered(TextRow::FirmwareFileTypeError, link, view);
        return result;
    }
    result.outcome = ConnectOutcome::Connected;
    EndConnected(inputs, link, view, result);
    return result;
}

const char* OutcomeName(ConnectOutcome outcome) {
    switch (outcome) {
    case ConnectOutcome::Connected:
        return "Connected";
    case ConnectOutcome::TypeMismatch:
        return "TypeMismatch";
    case ConnectOutcome::NotIdentified:
        return "NotIdentified";
    case ConnectOutcome::NoConnection:
        return "NoConnection";
    case ConnectOutcome::Interrupted:
        return "Interrupted";
    }
    return "?";
}

} // namespace

ConnectResult RunConnectStep(const StepInputs& inputs, Link& link, Clock& clock, StepView& view,
                             SettingsStore& store, const StepStop* stop, StepTrace* trace) {
    const QDateTime startedUtc = QDateTime::currentDateTimeUtc();
    const std::int64_t startedMs = clock.nowMs();
    StepTrace silent;
    StepTrace& told = trace != nullptr ? *trace : silent;
    told.stepBegan("connect", inputs.deviceId, LinkName(inputs.kind, inputs.settings));
    StoppingClock stoppingClock(clock, stop);
    ConnectEvidence evidence(told);
    StoppingLink stoppingLink(link, stop);
    HeardLink heard(stoppingLink);
    ConnectResult result;
    bool loaderAnswered = false; // kept apart, so a stop after the entry still knows it
    try {
        result = Connect(inputs, heard, stoppingClock, view, store, told, evidence, loaderAnswered);
    } catch (const StepInterrupted&) {
        result = EndInterrupted(heard, view);
    }
    result.loaderAnswered = loaderAnswered;
    if (result.outcome == ConnectOutcome::NoConnection) {
        heard.hearTheRest(); // an answer that came after the last exchange gave up
    }
    evidence.fill(result);
    result.anyByteArrived = heard.bytesHeard() > 0;
    result.times = {startedUtc, QDateTime::currentDateTimeUtc()};
    result.durationMs = clock.nowMs() - startedMs;
    told.stepEnded(OutcomeName(result.outcome), result.detail);
    return result;
}

} // namespace uprovia
