#pragma once

#include "link/exchange_result.h"

namespace uprovia {

struct FrameFormat;

// Told of every exchange's end, right after the exchange has decided it (a trace listens here).
class ExchangeObserver {
public:
    virtual ~ExchangeObserver() = default;
    virtual void exchangeEnded(const FrameFormat& format, const ExchangeResult& result) = 0;
};

} // namespace uprovia
