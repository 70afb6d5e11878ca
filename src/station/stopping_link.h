#pragma once

// The link the steps run on. A stop requested while the link itself waits (a TCP connect, a
// long frame leaving a slow line, a reply) ends that wait at once, and the call throws
// StepInterrupted as a pause would: the step closes the link and ends Interrupted. So a stop
// takes effect within a second wherever the step stands, not only between exchanges.
#include "link/link.h"
#include "station/step_stop.h"
#include "station/stopping_clock.h"

#include <utility>

namespace uprovia {

class StoppingLink final : public Link {
public:
    // stop may be null: then the link's waits run to their end.
    StoppingLink(Link& inner, const StepStop* stop, StopReach reach = StopReach::Any)
        : inner_(inner), stop_(stop) {
        reachOnly(reach);
    }
    ~StoppingLink() override { inner_.watchStop({}); }
    StoppingLink(const StoppingLink&) = delete;
    StoppingLink& operator=(const StoppingLink&) = delete;

    // The point of no return: from here on a stop no longer reaches the link, so a command
    // already on its way completes its exchange.
    void letFinish() {
        stop_ = nullptr;
        inner_.watchStop({});
    }

    // Which stops reach the link's waits from now on (past the step's point of no return: a
    // stop now only).
    void reachOnly(StopReach reach) {
        reach_ = reach;
        if (stop_ != nullptr) {
            inner_.watchStop(reach == StopReach::Any ? stop_->token() : stop_->nowToken());
        }
    }

    bool open(LinkKind kind, const LinkSettings& settings) override {
        const bool opened = inner_.open(kind, settings);
        throwIfStopped();
        return opened;
    }
    QString openError() const override { return inner_.openError(); }
    void close() override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    LinkKind kind() const override { return inner_.kind(); }
    std::size_t discardPending() override { return inner_.discardPending(); }
    bool write(const QByteArray& frame) override {
        const bool written = inner_.write(frame);
        throwIfStopped();
        return written;
    }
    std::optional<LineSettings> lineInForce() const override { return inner_.lineInForce(); }
    void watchStop(std::stop_token stop) override { inner_.watchStop(std::move(stop)); }
    QByteArray readUntil(std::int64_t deadlineMs) override {
        QByteArray bytes = inner_.readUntil(deadlineMs);
        if (bytes.isEmpty()) {
            throwIfStopped();
        }
        return bytes;
    }

private:
    void throwIfStopped() const {
        if (stop_ != nullptr &&
            (reach_ == StopReach::Any ? stop_->requested() : stop_->nowRequested())) {
            throw StepInterrupted{};
        }
    }

    Link& inner_;
    const StepStop* stop_;
    StopReach reach_ = StopReach::Any;
};

} // namespace uprovia
