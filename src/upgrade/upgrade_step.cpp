// Step 3: erase and program every block, read every block back, start the new firmware.
#include "upgrade/upgrade_step.h"

#include "commands/command_text.h"
#include "link/check_digits.h"
#include "link/clock.h"
#include "link/exchanger.h"
#include "link/link_text.h"
#include "station/step_trace.h"
#include "station/step_view.h"
#include "station/steps.h"
#include "station/stopping_clock.h"
#include "station/stopping_link.h"
#include "station/text_rows.h"
#include "upgrade/phase_tables.h"
#include "upgrade/read_back.h"
#include "upgrade/run_command.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

namespace uprovia {
namespace {

// The block's digits in a read reply: `length` bytes from the 1-based `at` on, fewer when the
// reply ends sooner; without a copy, as every block of every device is compared.
QByteArrayView ReadBackData(const QByteArray& reply, int at, qsizetype length) {
    const QByteArrayView rest =
        QByteArrayView(reply).sliced(std::clamp<qsizetype>(at - 1, 0, reply.size()));
    return rest.first(std::min(length, rest.size()));
}

constexpr int kBlockAttempts = 5;
constexpr int kFailedAttemptWaitMs = 50;

// The block to send next when the run has come to `block`: past the range when it starts there.
int PastSkipped(const BlockRange& skipped, int block) {
    return skipped.first <= skipped.last && block == skipped.first ? skipped.last + 1 : block;
}

class UpgradeRun {
public:
    // The run's counts go straight into `facts`, so a stop still leaves them there.
    UpgradeRun(const StepInputs& inputs, const FirmwareImage& image, const PhaseRow* row,
               StoppingLink& link, Exchanger& exchanger, StoppingClock& clock, StepView& view,
               StepTrace& trace, UpgradeResult& facts, const std::function<void()>& beforeErasing)
        : inputs_(inputs), image_(image), row_(row), link_(link), exchanger_(exchanger),
          view_(view), clock_(clock), trace_(trace), facts_(facts), beforeErasing_(beforeErasing) {}

    enum class ReadBack { Equal, Differs, Unanswered };

    bool programPhase();
    bool verifyPhase();
    // The verify phase's opening and reads, without its first wait: every block equal, the
    // first one that differs (differingBlock), or an opening or read that got no good answer.
    // `notReadBack` counts the blocks the kind leaves out.
    ReadBack readBack(int& notReadBack);
    void executePhase();

    // After a phase failed: where, and what its last exchange or comparison got.
    const QString& failure() const { return failure_; }
    // The block whose read-back differed last.
    std::optional<int> differingBlock() const { return differingBlock_; }

private:
    // Moves to a place (the block, when the stage has one) and tells the trace.
    void standAt(StepPlace::Stage stage, int block, int attempt);
    // One exchange at the place; a failure is kept for the detail.
    ExchangeResult exchangeHere(const QByteArray& text);
    bool noRow();

    // A phase sends the same few commands again and again: each pattern is expanded once. A
    // deque, so a text handed out stays where it is when the next pattern is added.
    const QByteArray& command(const char* pattern) {
        for (const auto& [known, text] : commands_) {
            if (known == pattern) {
                return text;
            }
        }
        return commands_.emplace_back(pattern, ExpandCommand(pattern, inputs_.deviceId)).second;
    }
    QByteArray addressText(int address) const {
        return NumberToHex(static_cast<std::uint32_t>(address), row_->addresses.digits);
    }
    QByteArray addressed(const char* pattern, int address) {
        return command(pattern) + addressText(address);
    }
    int address(int block) const { return row_->addresses.first + block * row_->addresses.step; }
    // How many of the blocks first..end-1 the program phase sent.
    int ProgrammedAmong(int first, int end) const {
        const BlockRange& skipped = row_->skip.program;
        int programmed = 0;
        for (int block = first; block < end; ++block) {
            programmed += block >= skipped.first && block <= skipped.last ? 0 : 1;
        }
        return programmed;
    }
    // Just before the first command that changes the flash goes out; once.
    void beginErasing() {
        if (facts_.erasingBegan) {
            return;
        }
        if (beforeErasing_) {
            beforeErasing_();
        }
        facts_.erasingBegan = true;
    }
    bool eraseBefore(int block) const;
    bool eraseWithRetry(int block, const QByteArray& text);
    bool sendWithRetries(StepPlace::Stage stage, int block, const QByteArray& text, int preWaitMs,
                         Counter counter, int& count);
    QByteArray blockHex(int block) const { return BytesToHex(image_.block(block)); }
    // Units of work behind the step past its point of no return: every block programmed, then
    // every block read back.
    void workDone(int done) {
        if (passage_) {
            passage_->advance(done, clock_.nowMs());
        }
    }

    const StepInputs& inputs_;
    const FirmwareImage& image_;
    const PhaseRow* row_;
    StoppingLink& link_;
    Exchanger& exchanger_;
    StepView& view_;
    StoppingClock& clock_;
    StepTrace& trace_;
    StepPlace place_;
    QString failure_;
    std::optional<int> differingBlock_;
    UpgradeResult& facts_;
    const std::function<void()>& beforeErasing_;
    std::deque<std::pair<const char*, QByteArray>> commands_;
    // Held from the first program command until the run command goes out: a finishing stop
    // lets the device finish meanwhile, and counts it.
    std::optional<StepStop::Passage> passage_;
};

bool UpgradeRun::eraseBefore(int block) const {
    switch (row_->program.erase.when) {
    case EraseRule::Never:
        return false;
    case EraseRule::EveryEighth:
        return block % 8 == 0;
    case EraseRule::EveryEven:
        return block % 2 == 0;
    case EraseRule::FirstOrSector:
        return block == 0 || address(block) % 0x200 == 0;
    case EraseRule::EverySixteenth:
        return block % 16 == 0;
    }
    return false;
}

void UpgradeRun::standAt(StepPlace::Stage stage, int block, int attempt) {
    place_.stage = stage;
    place_.block = block;
    place_.address = block < 0 ? QByteArray() : addressText(address(block));
    place_.attempt = attempt;
    trace_.standAt(place_);
}

ExchangeResult UpgradeRun::exchangeHere(const QByteArray& text) {
    const ExchangeResult result = exchanger_.exchange(*row_->exchange, text);
    if (!result.accepted()) {
        failure_ = DescribeFailedExchange(place_, result);
    }
    return result;
}

bool UpgradeRun::noRow() {
    failure_ = QStringLiteral("no upgrade row for device kind \"%1\"").arg(inputs_.deviceTypeCode);
    return false;
}

bool UpgradeRun::eraseWithRetry(int block, const QByteArray& text) {
    clock_.sleepMs(20);
    standAt(StepPlace::Stage::Erase, block, 1);
    bool ok = exchangeHere(text).accepted();
    if (!ok) {
        view_.setCounter(Counter::Erase, ++facts_.eraseRetries);
        clock_.sleepMs(kFailedAttemptWaitMs);
        standAt(StepPlace::Stage::Erase, block, 2);
        ok = exchangeHere(text).accepted();
        if (!ok) {
            view_.setCounter(Counter::Erase, ++facts_.eraseRetries);
            return false;
        }
    }
    if (row_->program.erase.thenWaitMs > 0) {
        clock_.sleepMs(row_->program.erase.thenWaitMs);
    }
    return true;
}

bool UpgradeRun::sendWithRetries(StepPlace::Stage stage, int block, const QByteArray& text,
                                 int preWaitMs, Counter counter, int& count) {
    clock_.sleepMs(preWaitMs);
    for (int attempt = 0; attempt < kBlockAttempts; ++attempt) {
        standAt(stage, block, attempt + 1);
        if (exchangeHere(text).accepted()) {
            return true;
        }
        clock_.sleepMs(kFailedAttemptWaitMs);
        view_.setCounter(counter, ++count);
    }
    return false;
}

bool UpgradeRun::programPhase() {
    if (row_ == nullptr) {
        return noRow();
    }
    standAt(StepPlace::Stage::ProgramOpening, -1, 1);
    // The point of no return: a finishing stop that came first ends the step here, with the
    // firmware the device had still whole; from here only a stop now ends it. The opening ("B",
    // "{SA}zb", ...) only opens the phase: the flash is whole until the first command that
    // changes it goes out, which is where erasing begins.
    passage_ = clock_.passPointOfNoReturn(2 * image_.BlockCount);
    link_.reachOnly(StopReach::NowOnly);
    if (!exchangeHere(command(row_->program.opening)).accepted()) {
        return false;
    }
    if (row_->program.openingAgain != nullptr) {
        clock_.sleepMs(50);
        beginErasing(); // a second opening is the erase of the whole flash ("E")
        if (!exchangeHere(command(row_->program.openingAgain)).accepted()) {
            return false;
        }
    }
    clock_.sleepMs(200);
    view_.setProgressMaximum(ProgressBar::Program, image_.BlockCount);
    for (int block = 0; block < image_.BlockCount; ++block) {
        block = PastSkipped(row_->skip.program, block);
        if (block >= image_.BlockCount) {
            break;
        }
        if (eraseBefore(block)) {
            beginErasing();
            if (!eraseWithRetry(block, addressed(row_->program.erase.command, address(block)))) {
                return false;
            }
        }
        const QByteArray frame = addressed(row_->program.write, address(block)) + blockHex(block);
        beginErasing(); // a kind with no erase command writes over the flash as it goes
        if (!sendWithRetries(StepPlace::Stage::Program, block, frame, 10, Counter::Program,
                             facts_.programRetries)) {
            return false;
        }
        ++facts_.blocksSent;
        workDone(block + 1);
        view_.setProgress(ProgressBar::Program, block);
    }
    view_.setProgress(ProgressBar::Program, image_.BlockCount);
    return true;
}

bool UpgradeRun::verifyPhase() {
    clock_.sleepMs(100);
    int notReadBack = 0;
    const bool equal = readBack(notReadBack) == ReadBack::Equal;
    facts_.blocksNotReadBack += notReadBack;
    return equal;
}

UpgradeRun::ReadBack UpgradeRun::readBack(int& notReadBack) {
    if (row_ == nullptr) {
        noRow();
        return ReadBack::Unanswered;
    }
    standAt(StepPlace::Stage::VerifyOpening, -1, 1);
    if (!exchangeHere(command(row_->verify.opening)).accepted()) {
        return ReadBack::Unanswered;
    }
    clock_.sleepMs(50);
    view_.setProgressMaximum(ProgressBar::Verify, image_.BlockCount);
    for (int block = 0; block < image_.BlockCount; ++block) {
        const int next = PastSkipped(row_->skip.verify, block);
        notReadBack += ProgrammedAmong(block, std::min(next, image_.BlockCount));
        block = next;
        if (block >= image_.BlockCount) {
            break;
        }
        const QByteArray read = addressed(row_->verify.read, address(block));
        if (!sendWithRetries(StepPlace::Stage::Verify, block, read, 2, Counter::Verify,
                             facts_.verifyRetries)) {
            return ReadBack::Unanswered;
        }
        const QByteArray expected = blockHex(block);
        const QByteArray& reply = exchanger_.reply().ReplyText;
        if (ReadBackData(reply, row_->verify.dataAt, expected.size()) != expected) {
            const qsizetype bodyEnd = ReplyBodyEnd(*row_->exchange, exchanger_.reply());
            const QByteArrayView body = QByteArrayView(reply).first(bodyEnd).sliced(
                std::min<qsizetype>(row_->verify.dataAt - 1, bodyEnd));
            failure_ = QStringLiteral("block %1 at 0x%2: %3")
                           .arg(block)
                           .arg(QString::fromLatin1(place_.address),
                                DescribeReadBack(expected, body, address(block)));
            differingBlock_ = block;
            return ReadBack::Differs;
        }
        workDone(image_.BlockCount + block + 1);
        view_.setProgress(ProgressBar::Verify, block);
    }
    view_.setProgress(ProgressBar::Verify, image_.BlockCount);
    return ReadBack::Equal;
}

// Once the first run command is out the device is starting the new firmware: a stop after it
// skips the repeat and the wait for the start, and the step still ends Upgraded. The link no
// longer hears a stop from there, so the first run command completes its exchange.
void UpgradeRun::executePhase() {
    facts_.runAnswered = SendRunCommandTwice(
        exchanger_, *row_, command(row_->run.command), link_, clock_, [this](int attempt) {
            if (passage_) {
                passage_->leave(); // the device is starting its new firmware
            }
            standAt(StepPlace::Stage::Run, -1, attempt);
        });
}

// An image taken for another file or another kind of device is never sent.
bool ImageFits(const StepInputs& inputs, const FirmwareImage* image) {
    return image != nullptr && image->FilePath == inputs.filePath &&
           image->DeviceTypeCode == inputs.deviceTypeCode && !inputs.deviceTypeCode.isEmpty();
}

UpgradeOutcome EndProgramFailed(Link& link, StepView& view) {
    link.close();
    view.showStatus(TextRow::ProgramError);
    view.setBusy(false);
    view.setIndicator(Indicator::Red);
    view.playTone(kToneFailHz, kToneMs);
    return UpgradeOutcome::ProgramFailed;
}

// Interrupted: no end status and no tone; the operator asked for the stop.
UpgradeOutcome EndInterrupted(Link& link, StepView& view) {
    link.close();
    view.setBusy(false);
    return UpgradeOutcome::Interrupted;
}

// The detail of a refused image: which file and kind it was loaded for, if any.
QString RefusalDetail(const StepInputs& inputs, const FirmwareImage* image) {
    if (image == nullptr) {
        return QStringLiteral("no image is loaded: connect the device first");
    }
    return QStringLiteral("the image was loaded from \"%1\" for device kind \"%2\", not from "
                          "\"%3\" for \"%4\": connect the device again")
        .arg(image->FilePath, image->DeviceTypeCode, inputs.filePath, inputs.deviceTypeCode);
}

// Writes how long its scope took on the step's clock into `ms`, also when a stop ends it.
class PhaseTime {
public:
    PhaseTime(const Clock& clock, std::int64_t& ms)
        : clock_(clock), ms_(ms), startMs_(clock.nowMs()) {}
    ~PhaseTime() { ms_ = clock_.nowMs() - startMs_; }
    PhaseTime(const PhaseTime&) = delete;
    PhaseTime& operator=(const PhaseTime&) = delete;

private:
    const Clock& clock_;
    std::int64_t& ms_;
    std::int64_t startMs_;
};

// The comparison before anything is written. A device that holds the image is sent its run
// command as the execute phase sends it and ends Identical. One that does not ends VerifyFailed
// when only the comparison was asked for, sent back to its firmware all the same, since nothing
// was erased; otherwise nullopt: the write goes on on the same link, the reads already made
// being all it cost.
std::optional<UpgradeOutcome> CompareFirst(UpgradeRun& run, Link& link, StoppingClock& clock,
                                           StepView& view, UpgradeResult& facts) {
    int notReadBack = 0;
    UpgradeRun::ReadBack found = UpgradeRun::ReadBack::Unanswered;
    {
        const PhaseTime time(clock, facts.verifyMs);
        found = run.readBack(notReadBack);
    }
    if (found == UpgradeRun::ReadBack::Equal) {
        facts.heldImage = true;
        facts.readBackComplete = true;
        facts.blocksNotReadBack = notReadBack;
        view.showStatus(TextRow::VerifyOk);
        {
            const PhaseTime time(clock, facts.executeMs);
            run.executePhase();
        }
        view.setIndicator(Indicator::Yellow);
        view.setBusy(false);
        view.playTone(kToneOkHz, kToneMs);
        link.close();
        return UpgradeOutcome::Identical;
    }
    if (found == UpgradeRun::ReadBack::Differs) {
        facts.firstDifferingBlock = run.differingBlock();
    }
    if (facts.mode == UpgradeMode::WriteUnlessSame) {
        return std::nullopt;
    }
    facts.detail = run.failure() +
                   (found == UpgradeRun::ReadBack::Differs
                        ? QStringLiteral("; the comparison stops at the first block that differs; "
                                         "nothing was written")
                        : QStringLiteral("; nothing was written"));
    {
        const PhaseTime time(clock, facts.executeMs);
        run.executePhase();
    }
    view.showStatus(TextRow::VerifyError);
    view.setIndicator(Indicator::Red);
    view.setBusy(false);
    view.playTone(kToneFailHz, kToneMs);
    link.close();
    return UpgradeOutcome::VerifyFailed;
}

UpgradeOutcome Upgrade(const StepInputs& inputs, const FirmwareImage* image, StoppingLink& link,
                       StoppingClock& clock, StepView& view, StepTrace& trace, UpgradeResult& facts,
                       const std::function<void()>& beforeErasing) {
    clock.throwIfStopped();
    // A comparison alone shows the verify phase's counter and bar only: nothing is programmed.
    if (facts.mode != UpgradeMode::CompareOnly) {
        view.setCounter(Counter::Erase, 0);
        view.setCounter(Counter::Program, 0);
    }
    view.setCounter(Counter::Verify, 0);
    if (facts.mode != UpgradeMode::CompareOnly) {
        view.setProgress(ProgressBar::Program, 0);
    }
    view.setProgress(ProgressBar::Verify, 0);
    if (!ImageFits(inputs, image)) {
        view.setIndicator(Indicator::Red);
        view.showStatus(TextRow::LoadFirmwareFileError);
        view.playTone(kToneFailHz, kToneMs);
        facts.detail = RefusalDetail(inputs, image);
        return UpgradeOutcome::Refused;
    }

    LinkSettings settings = inputs.settings;
    if (const QString forced = ForcedUpgradeLine(inputs.deviceTypeCode); !forced.isEmpty()) {
        settings.ComBaudRate = forced;
    }
    if (inputs.kind == LinkKind::Serial) {
        facts.line = settings.ComBaudRate;
    }
    if (!link.open(inputs.kind, settings)) {
        view.setIndicator(Indicator::Red);
        view.showStatus(TextRow::OpenPortError);
        view.playTone(kToneFailHz, kToneMs);
        facts.detail = DescribeOpenFailure(link, inputs.kind, settings);
        return UpgradeOutcome::OpenFailed;
    }

    Exchanger exchanger(link, clock, &trace);
    UpgradeRun run(inputs, *image, FindPhaseRow(inputs.deviceTypeCode), link, exchanger, clock,
                   view, trace, facts, beforeErasing);
    if (facts.mode == UpgradeMode::Write) {
        view.showStatus(TextRow::Programming);
        view.setBusy(true);
        clock.sleepMs(100);
    } else {
        view.showStatus(TextRow::Verifying);
        view.setBusy(true);
        clock.sleepMs(100);
        if (const auto compared = CompareFirst(run, link, clock, view, facts)) {
            return *compared;
        }
        // The loader has just answered a read: a pause, as between the phases, before the
        // program phase's own opening.
        clock.sleepMs(50);
        view.showStatus(TextRow::Programming);
    }
    bool programmed = false;
    {
        const PhaseTime time(clock, facts.programMs);
        programmed = run.programPhase();
    }
    if (!programmed) {
        facts.detail = run.failure();
        return EndProgramFailed(link, view);
    }
    view.showStatus(TextRow::ProgramOk);
    view.setBusy(false);
    view.setIndicator(Indicator::Yellow);
    view.playTone(kToneOkHz, kToneStepMs);
    view.showStatus(TextRow::Verifying);

    bool verified = false;
    {
        const PhaseTime time(clock, facts.verifyMs);
        verified = run.verifyPhase();
    }
    if (!verified) {
        facts.detail = run.failure();
        view.showStatus(TextRow::VerifyError);
        view.setIndicator(Indicator::Red);
        view.setBusy(false);
        view.playTone(kToneFailHz, kToneMs);
        link.close();
        return UpgradeOutcome::VerifyFailed;
    }
    facts.readBackComplete = true;
    view.showStatus(TextRow::VerifyOk);
    clock.sleepMs(50);
    view.showStatus(TextRow::Upgrading);

    {
        const PhaseTime time(clock, facts.executeMs);
        run.executePhase();
    }
    view.showStatus(TextRow::UpgradeOk);
    view.setIndicator(Indicator::Yellow);
    view.setBusy(false);
    view.playTone(kToneOkHz, kToneMs);
    link.close();
    return UpgradeOutcome::Upgraded;
}

const char* OutcomeName(UpgradeOutcome outcome) {
    switch (outcome) {
    case UpgradeOutcome::Refused:
        return "Refused";
    case UpgradeOutcome::OpenFailed:
        return "OpenFailed";
    case UpgradeOutcome::ProgramFailed:
        return "ProgramFailed";
    case UpgradeOutcome::VerifyFailed:
        return "VerifyFailed";
    case UpgradeOutcome::Upgraded:
        return "Upgraded";
    case UpgradeOutcome::Interrupted:
        return "Interrupted";
    case UpgradeOutcome::Identical:
        return "Identical";
    }
    return "?";
}

} // namespace

UpgradeResult RunUpgradeStep(const StepInputs& inputs, const FirmwareImage* image, Link& link,
                             Clock& clock, StepView& view, const StepStop* stop, StepTrace* trace,
                             UpgradeMode mode, const std::function<void()>& beforeErasing) {
    StepTrace silent;
    StepTrace& told = trace != nullptr ? *trace : silent;
    told.stepBegan(mode == UpgradeMode::CompareOnly ? "verify" : "upgrade", inputs.deviceId,
                   LinkName(inputs.kind, inputs.settings));
    StoppingClock stoppingClock(clock, stop);
    StoppingLink stoppingLink(link, stop);
    UpgradeResult result;
    result.mode = mode;
    result.times.startedUtc = QDateTime::currentDateTimeUtc();
    try {
        result.outcome =
            Upgrade(inputs, image, stoppingLink, stoppingClock, view, told, result, beforeErasing);
    } catch (const StepInterrupted&) {
        result.outcome = EndInterrupted(stoppingLink, view);
        result.detail.clear();
    }
    result.times.endedUtc = QDateTime::currentDateTimeUtc();
    told.stepEnded(OutcomeName(result.outcome), result.detail);
    return result;
}

} // namespace uprovia
