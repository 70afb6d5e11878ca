#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

// The bytes and check digits of the loader's frames as the device computes them. The device
// keeps its own copy on purpose: were it to borrow the station's, a wrong check in the station
// would pass against the simulator and fail against every real device.
namespace uprovia::devsim::wire {

inline constexpr char kSoh = 0x01;
inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEot = 0x04;
inline constexpr char kHt = 0x09;
inline constexpr char kLf = 0x0A;
inline constexpr char kCr = 0x0D;

// Exclusive-or of the bytes.
std::uint8_t XorOf(QByteArrayView bytes);

// Sum of the bytes, modulo 256.
std::uint8_t SumOf(QByteArrayView bytes);

// CRC-16/ARC: reflected polynomial 0x8005 (0xA001 shifted right), initial 0, no final xor.
std::uint16_t Crc16Arc(QByteArrayView bytes);

// Two upper-case hex digits a byte, high nibble first.
QByteArray UpperHex(QByteArrayView bytes);

// A check byte, or a CRC high byte first, as the frames carry them.
QByteArray HexByte(std::uint8_t value);
QByteArray HexWord(std::uint16_t value);

} // namespace uprovia::devsim::wire
