/*
 * Turns a block whose read-back differs into a one-line detail, with both texts cut to eight
 * characters each side of the first difference.
 */
#include "upgrade/read_back.h"

#include "link/link_text.h"

#include <algorithm>

namespace uprovia {
namespace {

// Characters shown on each side of the first difference.
constexpr qsizetype kContext = 8;

// The text around `at`, with "..." where it is cut.
QString Around(QByteArrayView text, qsizetype at) {
    const qsizetype from = std::max<qsizetype>(at - kContext, 0);
    // With at 3 in a 40-character text, from is 0 and to is 12, so "..." is added only after.
    const qsizetype to = std::min(at + kContext + 1, text.size());
    QString shown = PrintableBytes(text.sliced(from, to - from));
    if (from > 0) {
        shown.prepend(QLatin1StringView("..."));
    }
    if (to < text.size()) {
        shown.append(QLatin1StringView("..."));
    }
    return shown;
}

} // namespace

QString DescribeReadBack(QByteArrayView expected, QByteArrayView got, int address) {
    const qsizetype common = std::min(expected.size(), got.size());
    const qsizetype at =
        std::mismatch(expected.begin(), expected.begin() + common, got.begin()).first -
        expected.begin();
    if (at == common && got.size() < expected.size()) {
        return QStringLiteral("reply too short: %1 of %2 characters of the block")
            .arg(got.size())
            .arg(expected.size());
    }
    // A longer reply whose start matches counts as equal, since only the block's own length is
    // compared.
    if (at == common) {
        return QStringLiteral("reads back equal"); // not a failure; callers do not ask
    }
    // Two hex digits make one byte: character index 5 at block 0x1100 names byte 0x1102, reported
    // as character 6.
    return QStringLiteral("reads back different at character %1 of %2 (the byte at 0x%3): "
                          "expected \"%4\", got \"%5\"")
        .arg(at + 1)
        .arg(expected.size())
        .arg(QString::number(address + static_cast<int>(at / 2), 16)
                 .toUpper()
                 .rightJustified(4, u'0'))
        .arg(Around(expected, at), Around(got, at));
}

} // namespace uprovia
