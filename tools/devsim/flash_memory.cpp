/*
 * Models flash as a byte array from base to end that starts out all 0xFF. Every operation first
 * checks its range with contains(), and outside that range it returns false or empty and changes
 * nothing.
 */
#include "flash_memory.h"

#include <algorithm>

namespace uprovia::devsim {

FlashMemory::FlashMemory(std::uint32_t base, std::uint32_t end, std::uint32_t sectorSize)
    : base_(base), sectorSize_(sectorSize),
      bytes_(static_cast<qsizetype>(end - base), static_cast<char>(0xFF)) {}

bool FlashMemory::contains(std::uint32_t address, qsizetype length) const {
    // The subtraction runs only once address >= base_ holds, so it cannot wrap: with base 0x1000
    // and 0x100 bytes, (0x10F0, 0x10) fits but (0x10F1, 0x10) does not.
    return address >= base_ && length >= 0 &&
           static_cast<qsizetype>(address - base_) + length <= bytes_.size();
}

bool FlashMemory::eraseSector(std::uint32_t address) {
    if (!contains(address, 1)) {
        return false;
    }
    // Sector bounds are multiples of sectorSize counted from address 0, not from base: with base
    // 0x100, sector 0x400 and address 0x150, the sector 0x000..0x400 is clipped to start at 0x100.
    const std::uint32_t first = std::max(address - address % sectorSize_, base_);
    const std::uint32_t last = std::min(address - address % sectorSize_ + sectorSize_, end());
    std::fill(bytes_.begin() + (first - base_), bytes_.begin() + (last - base_),
              static_cast<char>(0xFF));
    return true;
}

void FlashMemory::eraseAll() {
    bytes_.fill(static_cast<char>(0xFF));
}

bool FlashMemory::program(std::uint32_t address, QByteArrayView data, bool overwrite) {
    if (!contains(address, data.size())) {
        return false;
    }
    char* cell = bytes_.data() + (address - base_);
    for (const char byte : data) {
        *cell = overwrite ? byte : static_cast<char>(*cell & byte);
        ++cell;
    }
    return true;
}

QByteArray FlashMemory::read(std::uint32_t address, qsizetype length) const {
    if (!contains(address, length)) {
        return {};
    }
    return bytes_.mid(address - base_, length);
}

void FlashMemory::damage(std::uint32_t address) {
    if (contains(address, 1)) {
        // XOR with 0x5A flips four bits, so damaging the same address twice restores the byte.
        bytes_[address - base_] = static_cast<char>(bytes_[address - base_] ^ 0x5A);
    }
}

} // namespace uprovia::devsim
