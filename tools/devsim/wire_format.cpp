/*
 * Computes the check values and the upper-case hex text that the device's frames carry. Every
 * routine reads each char as an unsigned byte, so bytes above 0x7F count as 128 to 255.
 */
#include "wire_format.h"

namespace uprovia::devsim::wire {

std::uint8_t XorOf(QByteArrayView bytes) {
    unsigned value = 0;
    for (const char byte : bytes) {
        // For example, the bytes 0x01 and 0x03 give 0x02.
        value ^= static_cast<unsigned char>(byte);
    }
    return static_cast<std::uint8_t>(value);
}

std::uint8_t SumOf(QByteArrayView bytes) {
    unsigned value = 0;
    for (const char byte : bytes) {
        value += static_cast<unsigned char>(byte);
    }
    // The cast keeps the sum modulo 256: 0xFF plus 0x02 gives 0x101, which becomes 0x01.
    return static_cast<std::uint8_t>(value);
}

// Bit by bit, the way a device without room for tables computes it.
std::uint16_t Crc16Arc(QByteArrayView bytes) {
    unsigned crc = 0;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1U) ^ 0xA001U : crc >> 1U;
        }
    }
    return static_cast<std::uint16_t>(crc);
}

// The output is sized in advance at two characters per input byte, so each byte's two digits are
// written in place; 0x3A becomes "3A".
QByteArray UpperHex(QByteArrayView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QByteArray hex(2 * bytes.size(), Qt::Uninitialized);
    char* out = hex.data();
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        *out++ = kDigits[value >> 4U];
        *out++ = kDigits[value & 0x0FU];
    }
    return hex;
}

QByteArray HexByte(std::uint8_t value) {
    const char byte = static_cast<char>(value);
    return UpperHex(QByteArrayView(&byte, 1));
}

QByteArray HexWord(std::uint16_t value) {
    // The high byte goes first, so 0x1234 becomes "1234".
    const char bytes[2] = {static_cast<char>(value >> 8U), static_cast<char>(value & 0xFFU)};
    return UpperHex(QByteArrayView(bytes, 2));
}

} // namespace uprovia::devsim::wire
