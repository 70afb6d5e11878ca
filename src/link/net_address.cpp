/*
 * Parses the TCP port and dotted address texts the way the C library's atoi and inet_addr read
 * them. ParseInetAddr reads up to four parts with ReadPart, each in its own base. It checks that
 * only blanks follow, then packs the parts according to how many there were. ParseNetPort never
 * fails: a stray character just ends the digits.
 */
#include "link/net_address.h"

#include <array>
#include <optional>

namespace uprovia {
namespace {

bool IsBlank(char c) {
    // Space, tab, LF, VT, FF and CR.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// One part of a dotted address: returns the value and how many characters it used.
struct Part {
    std::uint64_t value;
    qsizetype length;
};

std::optional<Part> ReadPart(QByteArrayView text, qsizetype start) {
    qsizetype at = start;
    unsigned base = 10;
    // A leading 0 switches to octal and 0x to hex; the 0 counts as used text but not as a digit,
    // so a lone "0" reads as zero.
    if (at < text.size() && text[at] == '0') {
        base = 8;
        ++at;
        if (at < text.size() && (text[at] == 'x' || text[at] == 'X')) {
            base = 16;
            ++at;
        }
    }
    std::uint64_t value = 0;
    qsizetype digits = 0;
    for (; at < text.size(); ++at, ++digits) {
        const char c = text[at];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        // A digit the base cannot hold, such as the 8 in "08", rejects the part rather than ending
        // it.
        if (digit >= base) {
            return std::nullopt;
        }
        value = value * base + digit;
        // The check runs after each digit, so the value stays within 32 bits before the next
        // multiply and the 64-bit sum cannot wrap.
        if (value > 0xFFFFFFFFULL) {
            return std::nullopt;
        }
    }
    // "0x" with nothing after it is no number; a lone "0" is.
    if (base == 16 && digits == 0) {
        return std::nullopt;
    }
    if (base == 10 && digits == 0) {
        return std::nullopt;
    }
    return Part{value, at - start};
}

} // namespace

std::uint16_t ParseNetPort(QByteArrayView text) {
    qsizetype at = 0;
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Only the value modulo 65536 matters, so the digits are accumulated modulo 65536.
    std::uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // "70000" gives 4464 and, with the negation below, "-1" gives 65535.
        value = (value * 10U + static_cast<std::uint32_t>(text[at] - '0')) & 0xFFFFU;
    }
    if (negative) {
        value = (0x10000U - value) & 0xFFFFU;
    }
    return static_cast<std::uint16_t>(value);
}

std::uint32_t ParseInetAddr(QByteArrayView text) {
    std::array<std::uint64_t, 4> parts{};
    int count = 0;
    qsizetype at = 0;
    for (;;) {
        // A fifth part, as in "1.2.3.4.5", is rejected here after the fourth dot.
        if (count == 4) {
            return kInetNone;
        }
        const auto part = ReadPart(text, at);
        if (!part) {
            return kInetNone;
        }
        parts[static_cast<std::size_t>(count++)] = part->value;
        at += part->length;
        if (at < text.size() && text[at] == '.') {
            ++at;
            continue;
        }
        break;
    }
    // Trailing blanks end the address; any other character rejects it.
    if (at < text.size() && !IsBlank(text[at])) {
        return kInetNone;
    }
    std::uint64_t address = 0;
    switch (count) {
    case 1:
        address = parts[0];
        break;
    case 2:
        if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) {
            return kInetNone;
        }
        // With two parts, "10.1" packs to 0x0A000001: the second part fills the low three bytes.
        address = (parts[0] << 24U) | parts[1];
        break;
    case 3:
        if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) {
            return kInetNone;
        }
        address = (parts[0] << 24U) | (parts[1] << 16U) | parts[2];
        break;
    default:
        if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFF || parts[3] > 0xFF) {
            return kInetNone;
        }
        address = (parts[0] << 24U) | (parts[1] << 16U) | (parts[2] << 8U) | parts[3];
        break;
    }
    return static_cast<std::uint32_t>(address);
}

} // namespace uprovia
