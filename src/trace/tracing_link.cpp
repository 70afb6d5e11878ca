/*
 * Each Link call is passed to the inner link first, then a TraceLine saying what happened is built
 * and written to the trace file. begin() stamps every line with the milliseconds since stepBegan,
 * the event and the step name, and, once open has run in this step, the link's name and line
 * settings. addPlace() appends the place last set by standAt. Bytes from readUntil collect in
 * received_ until exchangeEnded writes them as one "exchange" line and clears them.
 */
#include "trace/tracing_link.h"

#include "link/clock.h"
#include "link/frames.h"
#include "link/link_text.h"
#include "trace/trace_file.h"

namespace uprovia {
namespace {

// With hex the text is the bytes' hex digits; without, PrintableBytes' readable form, so send and
// exchange lines carry both.
QJsonValue Bytes(const QByteArray& bytes, bool hex) {
    return hex ? QString::fromLatin1(bytes.toHex()) : PrintableBytes(bytes);
}

} // namespace

TraceLine TracingLink::begin(const char* event) const {
    TraceLine line;
    line.add(QLatin1StringView("ms"), static_cast<qint64>(clock_.nowMs() - stepStartMs_))
        .add(QLatin1StringView("event"), QLatin1StringView(event))
        .add(QLatin1StringView("step"), QLatin1StringView(step_));
    // stepBegan resets opened_, so lines before this step's open leave the link out; an empty line
    // text is written as JSON null.
    if (opened_) {
        const QString lineText = LineText(kind_, settings_);
        line.add(QLatin1StringView("link"), LinkName(kind_, settings_))
            .add(QLatin1StringView("line"), lineText.isEmpty() ? QJsonValue() : lineText);
    }
    return line;
}

void TracingLink::addPlace(TraceLine& line) const {
    line.add(QLatin1StringView("stage"), QLatin1StringView(StageKey(place_.stage)));
    // Only recipe and block stages add keys beyond the stage itself.
    switch (place_.stage) {
    case StepPlace::Stage::Recipe:
        line.add(QLatin1StringView("recipe"), QLatin1StringView(place_.recipe))
            .add(QLatin1StringView("recipe_step"), place_.recipeStep)
            .add(QLatin1StringView("op"), QLatin1StringView(place_.op));
        break;
    case StepPlace::Stage::Erase:
    case StepPlace::Stage::Program:
    case StepPlace::Stage::Verify:
        line.add(QLatin1StringView("block"), place_.block)
            .add(QLatin1StringView("address"), QString::fromLatin1(place_.address));
        break;
    default:
        break;
    }
}

// Kind and settings are kept even when the open fails, so that line and the ones after it name the
// link that was tried.
bool TracingLink::open(LinkKind kind, const LinkSettings& settings) {
    const bool ok = inner_.open(kind, settings);
    kind_ = kind;
    settings_ = settings;
    opened_ = true;
    TraceLine line = begin("open");
    line.add(QLatin1StringView("ok"), ok);
    if (!ok && !inner_.openError().isEmpty()) {
        line.add(QLatin1StringView("error"), inner_.openError());
    }
    addPlace(line);
    file_.write(line);
    return ok;
}

void TracingLink::close() {
    // Closing a link that was not open writes no line.
    const bool wasOpen = inner_.isOpen();
    inner_.close();
    if (wasOpen) {
        TraceLine line = begin("close");
        addPlace(line);
        file_.write(line);
    }
}

bool TracingLink::write(const QByteArray& frame) {
    // Clearing here means an exchange line holds only bytes read after this frame went out.
    received_.clear();
    const bool ok = inner_.write(frame);
    TraceLine line = begin("send");
    line.add(QLatin1StringView("dir"), QStringLiteral("out"))
        .add(QLatin1StringView("text"), Bytes(frame, false))
        .add(QLatin1StringView("hex"), Bytes(frame, true));
    if (!ok) {
        line.add(QLatin1StringView("written"), false);
    }
    addPlace(line);
    line.add(QLatin1StringView("attempt"), place_.attempt);
    file_.write(line);
    return ok;
}

QByteArray TracingLink::readUntil(std::int64_t deadlineMs) {
    QByteArray bytes = inner_.readUntil(deadlineMs);
    received_ += bytes;
    return bytes;
}

void TracingLink::exchangeEnded(const FrameFormat& format, const ExchangeResult& result) {
    TraceLine line = begin("exchange");
    line.add(QLatin1StringView("dir"), QStringLiteral("in"))
        .add(QLatin1StringView("text"), Bytes(received_, false))
        .add(QLatin1StringView("hex"), Bytes(received_, true))
        .add(QLatin1StringView("frame"), QLatin1StringView(format.name))
        .add(QLatin1StringView("outcome"), QLatin1StringView(ExchangeEndKey(result.end)))
        .add(QLatin1StringView("waited_ms"), static_cast<qint64>(result.waitedMs));
    addPlace(line);
    line.add(QLatin1StringView("attempt"), place_.attempt);
    file_.write(line);
    received_.clear();
}

void TracingLink::stepBegan(const char* step, int deviceId, const QString& linkName) {
    step_ = step;
    stepStartMs_ = clock_.nowMs();
    // Resetting the place keeps the previous step's stage out of this step's lines until standAt
    // is called.
    place_ = {};
    opened_ = false; // each step opens the link itself
    // Names the device and its link, so a trace of several lines at once can be taken apart.
    TraceLine line = begin("begin");
    line.add(QLatin1StringView("link"), linkName).add(QLatin1StringView("id"), deviceId);
    file_.write(line);
}

void TracingLink::stepEnded(const char* outcome, const QString& detail) {
    TraceLine line = begin("end");
    line.add(QLatin1StringView("outcome"), QLatin1StringView(outcome));
    if (!detail.isEmpty()) {
        line.add(QLatin1StringView("detail"), detail);
    }
    file_.write(line);
}

} // namespace uprovia
