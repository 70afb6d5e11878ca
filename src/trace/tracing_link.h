#pragma once

#include "link/link.h"
#include "station/step_trace.h"

#include <QByteArray>

#include <utility>

namespace uprovia {

class Clock;
class TraceFile;
class TraceLine;

// A Link that passes everything to another one and writes what passes to a trace: each open
// and close, each frame sent, and at each exchange's end the bytes that came back with how the
// exchange ended. The steps tell it where they stand (StepTrace), and every line carries that
// place, the link and its line settings, and the milliseconds since the step began.
class TracingLink final : public Link, public StepTrace {
public:
    TracingLink(Link& inner, Clock& clock, TraceFile& file)
        : inner_(inner), clock_(clock), file_(file) {}

    bool open(LinkKind kind, const LinkSettings& settings) override;
    QString openError() const override { return inner_.openError(); }
    void close() override;
    bool isOpen() const override { return inner_.isOpen(); }
    LinkKind kind() const override { return inner_.kind(); }
    std::size_t discardPending() override { return inner_.discardPending(); }
    bool write(const QByteArray& frame) override;
    std::optional<LineSettings> lineInForce() const override { return inner_.lineInForce(); }
    void watchStop(std::stop_token stop) override { inner_.watchStop(std::move(stop)); }
    QByteArray readUntil(std::int64_t deadlineMs) override;

    void stepBegan(const char* step, int deviceId, const QString& linkName) override;
    void standAt(const StepPlace& place) override { place_ = place; }
    void exchangeEnded(const FrameFormat& format, const ExchangeResult& result) override;
    void stepEnded(const char* outcome, const QString& detail) override;

private:
    // A line with the time, the event, the link and the place.
    TraceLine begin(const char* event) const;
    void addPlace(TraceLine& line) const;

    Link& inner_;
    Clock& clock_;
    TraceFile& file_;
    const char* step_ = "";
    std::int64_t stepStartMs_ = 0;
    LinkKind kind_ = LinkKind::Serial;
    LinkSettings settings_;
    bool opened_ = false; // an open has named the link
    StepPlace place_;
    QByteArray received_; // what came back since the last frame was sent
};

} // namespace uprovia
