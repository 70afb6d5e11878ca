#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace uprovia {

// Two upper-case hexadecimal digits, high nibble first.
QByteArray ByteToHex(std::uint8_t value);

// Two upper-case hexadecimal digits per byte, in order: a block as a program frame carries it.
QByteArray BytesToHex(QByteArrayView bytes);

// The number in upper-case hexadecimal, zeros in front up to `digits` (never cut shorter).
QByteArray NumberToHex(std::uint32_t value, int digits);

// Exclusive-or of the bytes, starting from 0.
std::uint8_t XorChecksum(QByteArrayView bytes);

// Sum of the bytes modulo 256.
std::uint8_t SumChecksum(QByteArrayView bytes);

// CRC-16/ARC (reflected 0x8005, initial 0, no final xor), computed a byte at a time with
// the high-order and low-order tables of the Modbus RTU routine, both halves starting at 0.
std::uint16_t ComputeCrc16(QByteArrayView bytes);

// The four hex digits of a CRC as they go on the wire: high byte first.
QByteArray Crc16ToHex(std::uint16_t crc);

} // namespace uprovia
