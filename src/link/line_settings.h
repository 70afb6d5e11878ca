#pragma once

#include <QByteArrayView>

#include <cstdint>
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

// Bit times one byte takes on the wire: a start bit, the data bits, the parity bit if any and
// the stop bits (one and a half counted as two: the line is never faster than this says).
int BitsPerByte(const LineSettings& line);

// Milliseconds, rounded up, that `bytes` take to leave at this line's speed: an exchange's reply
// allowance starts only once the last of them has gone.
std::int64_t WireTimeMs(const LineSettings& line, qsizetype bytes);

} // namespace uprovia
