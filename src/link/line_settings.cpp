/*
 * Turns the four-field line-settings text into a LineSettings and works out from it how long bytes
 * take on the wire. ParseLineSettings splits on commas and hands each trimmed field to its own
 * small parser. It then checks the ranges, so one bad field rejects the whole text. BitsPerByte
 * feeds WireTimeMs, which turns a byte count into whole milliseconds.
 */
#include "link/line_settings.h"

#include <QList>

namespace uprovia {
namespace {

std::optional<int> ParseDecimal(QByteArrayView field) {
    // At most nine digits keeps the value below 10^9, so it cannot overflow an int.
    if (field.isEmpty() || field.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<Parity> ParseParity(QByteArrayView field) {
    if (field.size() != 1) {
        return std::nullopt;
    }
    switch (field[0]) {
    case 'n':
    case 'N':
        return Parity::None;
    case 'e':
    case 'E':
        return Parity::Even;
    case 'o':
    case 'O':
        return Parity::Odd;
    case 'm':
    case 'M':
        return Parity::Mark;
    case 's':
    case 'S':
        return Parity::Space;
    default:
        return std::nullopt;
    }
}

std::optional<StopBits> ParseStopBits(QByteArrayView field) {
    if (field == "1") {
        return StopBits::One;
    }
    if (field == "1.5") {
        return StopBits::OneAndHalf;
    }
    if (field == "2") {
        return StopBits::Two;
    }
    return std::nullopt;
}

} // namespace

std::optional<LineSettings> ParseLineSettings(QByteArrayView text) {
    // There must be exactly four fields: a trailing comma, as in "19200,e,8,1,", makes five and
    // the text is rejected.
    const QList<QByteArray> fields = text.toByteArray().split(',');
    if (fields.size() != 4) {
        return std::nullopt;
    }
    const auto baud = ParseDecimal(fields[0].trimmed());
    const auto parity = ParseParity(fields[1].trimmed());
    const auto dataBits = ParseDecimal(fields[2].trimmed());
    const auto stopBits = ParseStopBits(fields[3].trimmed());
    if (!baud || *baud <= 0 || !parity || !dataBits || *dataBits < 5 || *dataBits > 8 ||
        !stopBits) {
        return std::nullopt;
    }
    return LineSettings{*baud, *parity, *dataBits, *stopBits};
}

int BitsPerByte(const LineSettings& line) {
    const int parityBits = line.parity == Parity::None ? 0 : 1;
    const int stopBits = line.stopBits == StopBits::One ? 1 : 2;
    return 1 + line.dataBits + parityBits + stopBits;
}

std::int64_t WireTimeMs(const LineSettings& line, qsizetype bytes) {
    if (line.baudRate <= 0 || bytes <= 0) {
        return 0;
    }
    // Worked: 8 bytes at 19200,e,8,1 take 8 × 11 × 1000 = 88000 bit-milliseconds; adding 19199
    // before dividing by 19200 gives 5 ms rather than the truncated 4.
    const std::int64_t bitMilliseconds = std::int64_t{bytes} * BitsPerByte(line) * 1000;
    return (bitMilliseconds + line.baudRate - 1) / line.baudRate;
}

} // namespace uprovia
