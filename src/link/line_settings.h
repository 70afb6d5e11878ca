#pragma once

#include <QByteArrayView>

#include <optional>

namespace uprovia {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

// The serial line as the four-field settings text describes it ("19200,e,8,1").
// Flow control is always off.
struct LineSettings {
    int baudRate = 19200;
    Parity parity = Parity::Even;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Parses "baud,parity,data,stop": baud rate in decimal, parity n/e/o/m/s in either case,
// data bits 5 to 8, stop bits 1, 1.5 or 2. Blanks around a field are allowed; anything else
// rejects the whole text, and the caller keeps the port's earlier settings.
std::optional<LineSettings> ParseLineSettings(QByteArrayView text);

} // namespace uprovia
