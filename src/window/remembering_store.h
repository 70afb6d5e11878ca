#pragma once

#include "station/steps.h"

#include <QMutex>

#include <optional>
#include <utility>

// Stores the link settings for a connect step (on its worker thread) and remembers what was
// stored, so the window keeps the values of the page that was not used for the next connect.
// Nothing is remembered when storing failed: the window then keeps its earlier values.
class RememberingStore final : public uprovia::SettingsStore {
public:
    explicit RememberingStore(uprovia::SettingsStore& store) : store_(store) {}

    bool SaveSettings(uprovia::LinkKind kind, const uprovia::LinkSettings& settings) override {
        const bool saved = store_.SaveSettings(kind, settings);
        if (saved) {
            const QMutexLocker lock(&mutex_);
            saved_ = settings;
        }
        return saved;
    }

    // What the last successful store wrote, once; empty when nothing was stored since.
    std::optional<uprovia::LinkSettings> takeSaved() {
        const QMutexLocker lock(&mutex_);
        return std::exchange(saved_, std::nullopt);
    }

private:
    uprovia::SettingsStore& store_;
    QMutex mutex_;
    std::optional<uprovia::LinkSettings> saved_;
};
