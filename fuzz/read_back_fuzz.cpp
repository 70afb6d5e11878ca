// Feeds arbitrary device bytes as a block's read-back to the verify detail, and the trace's
// printable form: whatever came back, the texts a person reads hold printable ASCII only.
#include "link/link_text.h"
#include "upgrade/read_back.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void RequirePrintable(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    RequirePrintable(uprovia::PrintableBytes(bytes));
    // The first half is what was expected, the rest what came back.
    const QByteArrayView expected = bytes.first(bytes.size() / 2);
    const QByteArrayView got = bytes.sliced(bytes.size() / 2);
    RequirePrintable(uprovia::DescribeReadBack(expected, got, 0x1F800));
    return 0;
}
