#pragma once

#include "link/exchange_observer.h"
#include "station/step_place.h"

#include <QString>

namespace uprovia {

// What the connect and upgrade steps tell whoever records them: that a step began, where it
// stands before each exchange, how each exchange ended (through the exchanger) and how the
// step ended. Every call does nothing here, so a step without a trace speaks to this class
// itself.
class StepTrace : public ExchangeObserver {
public:
    // step: "connect" or "upgrade"; the device it is for: its ID and the link it is reached by.
    virtual void stepBegan(const char* /*step*/, int /*deviceId*/, const QString& /*linkName*/) {}
    virtual void standAt(const StepPlace& /*place*/) {}
    void exchangeEnded(const FrameFormat& /*format*/, const ExchangeResult& /*result*/) override {}
    // outcome: the step's outcome in words ("Connected", "ProgramFailed", ...); detail: what
    // failed, empty when nothing did.
    virtual void stepEnded(const char* /*outcome*/, const QString& /*detail*/) {}
};

} // namespace uprovia
