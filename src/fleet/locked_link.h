#pragma once

// A link that is this station's alone while it is open: open() takes the line's lock first and
// fails, naming the station that holds the line, when another has it; close() lets it go. For
// steps that open a link of their own one step at a time (the main window's); a run of several
// devices locks each line once for all its devices instead.
#include "fleet/fleet_target.h"
#include "fleet/line_lock.h"
#include "link/link.h"

#include <optional>
#include <utility>
#include <variant>

namespace uprovia {

class LockedLink final : public Link {
public:
    LockedLink(Link& inner, QString lockFolder)
        : inner_(inner), lockFolder_(std::move(lockFolder)) {}
    LockedLink(const LockedLink&) = delete;
    LockedLink& operator=(const LockedLink&) = delete;

    bool open(LinkKind kind, const LinkSettings& settings) override {
        refused_.clear();
        FleetTarget line;
        line.kind = kind;
        line.settings = settings;
        const QString key = BusKey(line);
        // Opened again on the same line (at other line settings, say): the lock stays.
        if (!lock_ || key != lockedKey_) {
            lock_.reset();
            auto taken = LineLock::take(lockFolder_, key);
            if (auto* why = std::get_if<QString>(&taken)) {
                refused_ = *why;
                return false;
            }
            lock_.emplace(std::move(std::get<LineLock>(taken)));
            lockedKey_ = key;
        }
        if (!inner_.open(kind, settings)) {
            lock_.reset();
            return false;
        }
        return true;
    }
    QString openError() const override {
        return refused_.isEmpty() ? inner_.openError() : refused_;
    }
    void close() override {
        inner_.close();
        lock_.reset();
    }
    bool isOpen() const override { return inner_.isOpen(); }
    LinkKind kind() const override { return inner_.kind(); }
    std::size_t discardPending() override { return inner_.discardPending(); }
    bool write(const QByteArray& frame) override { return inner_.write(frame); }
    std::optional<LineSettings> lineInForce() const override { return inner_.lineInForce(); }
    void watchStop(std::stop_token stop) override { inner_.watchStop(std::move(stop)); }
    QByteArray readUntil(std::int64_t deadlineMs) override { return inner_.readUntil(deadlineMs); }

private:
    Link& inner_;
    QString lockFolder_;
    std::optional<LineLock> lock_;
    QString lockedKey_;
    QString refused_; // why the last open was refused before the line was touched
};

} // namespace uprovia
