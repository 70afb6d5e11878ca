// Arbitrary line-settings texts: parsing never crashes, and what it accepts is in range.
#include "link/line_settings.h"
#include "link/net_address.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace uprovia;
    const QByteArrayView text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto line = ParseLineSettings(text)) {
        if (line->baudRate <= 0 || line->dataBits < 5 || line->dataBits > 8) {
            std::abort();
        }
    }
    (void)ParseNetPort(text);
    (void)ParseInetAddr(text);
    return 0;
}
