#include "link/check_digits.h"

#include <algorithm>
#include <array>

namespace uprovia {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The Modbus routine's two tables, generated at compile time from the reflected polynomial
// instead of being typed out: the high-order table holds the low byte of the table CRC and
// the low-order table its high byte, exactly as the published tables split it.
struct CrcTables {
    std::array<std::uint8_t, 256> high{};
    std::array<std::uint8_t, 256> low{};
};

constexpr CrcTables MakeCrcTables() {
    CrcTables tables;
    for (unsigned index = 0; index < 256; ++index) {
        unsigned crc = index;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1U) ^ 0xA001U : crc >> 1U;
        }
        tables.high[index] = static_cast<std::uint8_t>(crc & 0xFFU);
        tables.low[index] = static_cast<std::uint8_t>(crc >> 8U);
    }
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

} // namespace

QByteArray ByteToHex(std::uint8_t value) {
    QByteArray digits(2, '0');
    digits[0] = kHexDigits[value >> 4U];
    digits[1] = kHexDigits[value & 0x0FU];
    return digits;
}

QByteArray BytesToHex(QByteArrayView bytes) {
    QByteArray hex(2 * bytes.size(), Qt::Uninitialized);
    char* out = hex.data();
    for (const char byte : bytes) {
        const auto value = static_cast<std::uint8_t>(byte);
        *out++ = kHexDigits[value >> 4U];
        *out++ = kHexDigits[value & 0x0FU];
    }
    return hex;
}

QByteArray NumberToHex(std::uint32_t value, int digits) {
    int needed = 1;
    for (std::uint32_t rest = value >> 4U; rest != 0; rest >>= 4U) {
        ++needed;
    }
    QByteArray hex(std::max(needed, digits), '0');
    char* out = hex.data() + hex.size();
    for (int at = 0; at < needed; ++at, value >>= 4U) {
        *--out = kHexDigits[value & 0x0FU];
    }
    return hex;
}

std::uint8_t XorChecksum(QByteArrayView bytes) {
    std::uint8_t result = 0;
    for (const char byte : bytes) {
        result ^= static_cast<std::uint8_t>(byte);
    }
    return result;
}

std::uint8_t SumChecksum(QByteArrayView bytes) {
    unsigned sum = 0;
    for (const char byte : bytes) {
        sum += static_cast<std::uint8_t>(byte);
    }
    return static_cast<std::uint8_t>(sum & 0xFFU);
}

std::uint16_t ComputeCrc16(QByteArrayView bytes) {
    std::uint8_t crcHigh = 0;
    std::uint8_t crcLow = 0;
    for (const char byte : bytes) {
        const std::uint8_t index = crcHigh ^ static_cast<std::uint8_t>(byte);
        crcHigh = crcLow ^ kCrcTables.high[index];
        crcLow = kCrcTables.low[index];
    }
    // The Modbus routine returns (high << 8 | low) with the bytes in wire order, which for
    // this table layout is the byte-swapped CRC: swap back to the CRC-16/ARC value.
    return static_cast<std::uint16_t>((crcLow << 8U) | crcHigh);
}

QByteArray Crc16ToHex(std::uint16_t crc) {
    return ByteToHex(static_cast<std::uint8_t>(crc >> 8U)) +
           ByteToHex(static_cast<std::uint8_t>(crc & 0xFFU));
}

} // namespace uprovia
