#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace uprovia::devsim {

// How a request reached the device: lead byte and check digits.
enum class RequestFrame { SohXor, HtXor, SohCrc, Sum };

// The exchange's name, as the frame log shows it.
const char* RequestFrameName(RequestFrame frame);

// The command dialect of a kind's loader: frame, address prefix and command names.
enum class LoaderDialect {
    Plain, // SOH requests, STX replies, "A" "B" "E" "P" "R" "X"
    IdEtx, // SOH requests, ETX replies, device ID text in front of "A" "B" "E" "P" "R" "X"
    Short, // HT requests, LF replies, short address in front of "za" "zb" "ze" "zp" "zr" "zx"
    Crc,   // CRC frames, device ID text in front of "Zx" "Zp" "Zv" "Zr"
};

enum class EraseRule { All, Sector, None };

// One request that makes the running program switch to its loader. The text may hold
// {ID4}, {ID3}, {ID2} and {SHORT}, filled from the device ID, and {CODE}, the confirmation code.
struct EntryRequest {
    RequestFrame frame = RequestFrame::SohXor;
    const char* text = nullptr;
    const char* code = nullptr; // {CODE}
};

// What a device of one kind knows about itself.
struct DeviceKind {
    const char* code;
    const char* model;           // catalogue model name
    QList<EntryRequest> entries; // requests the running program accepts
    int runningBaud;             // speed the running program usually listens at
    int loaderBaud;              // speed of the loader; 0: the running program's speed
    LoaderDialect dialect;
    EraseRule erase;
    std::uint32_t sectorSize;
    std::uint32_t flashBase; // first address of the flash
    std::uint32_t flashEnd;  // one past the last address
    int blockSize;           // bytes per program command
    int addressDigits;       // hex digits of an address in a command
    int pollReplyLength;     // bytes of the poll reply, start byte through CR
    int identReplyLength;    // bytes of the identification reply
    int modelAt;             // character of the reply where the model starts (1 = start byte)
    int modelWidth;          // characters the model field takes
};

const QList<DeviceKind>& DeviceKinds();
const DeviceKind* FindDeviceKind(QByteArrayView code);

} // namespace uprovia::devsim
