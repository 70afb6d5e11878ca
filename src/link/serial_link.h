#pragma once

#include "link/line_settings.h"
#include "link/link.h"
#include "link/stop_wake.h"

#include <QSerialPort>

#include <utility>

namespace uprovia {

class Clock;

// A serial port through QSerialPort, used with its blocking calls from the step's thread.
class SerialLink final : public Link {
public:
    explicit SerialLink(Clock& clock);
    ~SerialLink() override;

    bool open(LinkKind kind, const LinkSettings& settings) override;
    QString openError() const override { return openError_; }
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }
    LinkKind kind() const override { return LinkKind::Serial; }
    std::size_t discardPending() override;
    bool write(const QByteArray& frame) override;
    std::optional<LineSettings> lineInForce() const override;
    void watchStop(std::stop_token stop) override { wake_.watch(std::move(stop)); }
    QByteArray readUntil(std::int64_t deadlineMs) override;

private:
    void applyLine(const LineSettings& line);
    // Blocks until every byte written has left the port, where the driver can tell. False when
    // a stop ended the wait; what had not left is then dropped.
    bool drainOutput();
    // Until the deadline or a stop, whichever comes first.
    void waitOut(std::int64_t deadlineMs);

    Clock& clock_;
    QSerialPort port_;
    QString openError_; // why the last open failed
    StopWake wake_;
};

} // namespace uprovia
