#pragma once

#include <QString>

#include <cstdint>

namespace uprovia {

// How one exchange ended. Steps decide on retries from it, the trace records it and a failing
// step's detail tells it: all three read this one value.
enum class ExchangeEnd {
    Accepted,   // a complete reply with good check digits arrived in time
    TimedOut,   // no complete reply within the link's allowance
    BadCheck,   // a complete reply whose check digits are wrong
    TooShort,   // a complete reply too short to carry its check digits
    LinkFailed, // the request could not be sent, or the link dropped while waiting
};

struct ExchangeResult {
    ExchangeEnd end = ExchangeEnd::TimedOut;
    std::int64_t waitedMs = 0; // from handing the request to the link to the end
    // Every byte the link gave while the exchange waited, whatever it was (noise, a reply with
    // wrong digits, bytes after the reply's end): proof that something on the line answered.
    qsizetype bytesRead = 0;

    bool accepted() const { return end == ExchangeEnd::Accepted; }
    // So that "if (exchanger.exchange(...))" still reads as "if the reply was accepted".
    explicit operator bool() const { return accepted(); }
};

// The short key a trace line carries ("accepted", "time-out", "bad-check", "too-short",
// "link-failed").
const char* ExchangeEndKey(ExchangeEnd end);

// What the end means to a reader: "reply accepted", "time-out after 301 ms", "bad check
// digits", "reply too short", "link failed".
QString DescribeExchangeEnd(const ExchangeResult& result);

} // namespace uprovia
