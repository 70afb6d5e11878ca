#pragma once

#include <QByteArray>

#include <cstdint>

namespace uprovia::devsim {

// NOR flash: erased bytes read 0xFF and programming can only clear bits, so data written
// over unerased bytes comes out as the AND of old and new. Kinds that write over without
// erasing replace the bytes instead.
class FlashMemory {
public:
    FlashMemory(std::uint32_t base, std::uint32_t end, std::uint32_t sectorSize);

    std::uint32_t base() const { return base_; }
    std::uint32_t end() const { return base_ + static_cast<std::uint32_t>(bytes_.size()); }
    const QByteArray& bytes() const { return bytes_; }

    bool contains(std::uint32_t address, qsizetype length) const;
    // Erases the sector that holds the address, clipped to the flash.
    bool eraseSector(std::uint32_t address);
    void eraseAll();
    // AND-programs (or, with overwrite, replaces) the data at the address.
    bool program(std::uint32_t address, QByteArrayView data, bool overwrite);
    QByteArray read(std::uint32_t address, qsizetype length) const;
    // Flips bits of one byte, as a worn cell would.
    void damage(std::uint32_t address);

private:
    std::uint32_t base_;
    std::uint32_t sectorSize_;
    QByteArray bytes_;
};

} // namespace uprovia::devsim
