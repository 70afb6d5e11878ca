#pragma once

#include <QByteArrayView>

#include <cstdint>

namespace uprovia {

// The TCP port text read as the C library's atoi reads it (leading blanks, an optional sign,
// digits up to the first other character, 0 without digits), taken modulo 65536.
std::uint16_t ParseNetPort(QByteArrayView text);

// The dotted address text parsed as inet_addr parses it: one to four parts, each decimal,
// octal (leading 0) or hexadecimal (leading 0x); the last part fills the remaining bytes.
// A rejected text yields kInetNone (255.255.255.255). The result is in host byte order.
inline constexpr std::uint32_t kInetNone = 0xFFFFFFFFU;
std::uint32_t ParseInetAddr(QByteArrayView text);

} // namespace uprovia
