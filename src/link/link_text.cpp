/*
 * Builds the texts that name a link to a person and turns raw bytes or outside text into printable
 * text. LinkName, LineText and DescribeLink use the stored settings texts as they are, without
 * parsing them. DescribeOpenFailure adds the reason the link itself reports after a failed open.
 */
#include "link/link_text.h"

namespace uprovia {

QString LinkName(LinkKind kind, const LinkSettings& settings) {
    if (kind == LinkKind::Tcp) {
        return settings.NetIP + u':' + settings.NetPort;
    }
    return settings.ComPortName;
}

QString LineText(LinkKind kind, const LinkSettings& settings) {
    return kind == LinkKind::Serial ? settings.ComBaudRate : QString();
}

QString DescribeLink(LinkKind kind, const LinkSettings& settings) {
    if (kind == LinkKind::Tcp) {
        return QStringLiteral("TCP ") + LinkName(kind, settings);
    }
    // The serial description shows the line-settings text exactly as stored, so "19200,e,8,1"
    // stays in lower case.
    return QStringLiteral("%1 at %2").arg(settings.ComPortName, settings.ComBaudRate);
}

QString PrintableBytes(QByteArrayView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text;
    // This is a lower bound only: each escaped byte adds one to three more characters.
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\\':
            text += QLatin1StringView("\\\\");
            break;
        case '\r':
            text += QLatin1StringView("\\r");
            break;
        case '\n':
            text += QLatin1StringView("\\n");
            break;
        case '\t':
            text += QLatin1StringView("\\t");
            break;
        default:
            if (byte >= 0x20 && byte < 0x7F) {
                text += QLatin1Char(c);
            } else {
                text += QLatin1StringView("\\x");
                // The high nibble comes first, then the low one: ESC (0x1B) becomes \x1B.
                text += QLatin1Char(kDigits[byte >> 4]);
                text += QLatin1Char(kDigits[byte & 0x0F]);
            }
            break;
        }
    }
    return text;
}

QString DescribeOpenFailure(const Link& link, LinkKind kind, const LinkSettings& settings) {
    const QString reason = link.openError();
    return QStringLiteral("cannot open ") + DescribeLink(kind, settings) +
           (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

QString EscapeControls(const QString& outside) {
    const auto isControl = [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
    QString printable;
    printable.reserve(outside.size());
    for (const QChar c : outside) {
        if (isControl(c.unicode())) {
            printable += QStringLiteral("\\x") +
                         QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        } else {
            printable += c;
        }
    }
    return printable;
}

} // namespace uprovia
