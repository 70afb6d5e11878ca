#pragma once

#include "link/link.h"

#include <QByteArrayView>
#include <QString>

namespace uprovia {

// The link as a person names it: the port name, or "address:port" for TCP.
QString LinkName(LinkKind kind, const LinkSettings& settings);

// The line settings text a serial open uses; empty for TCP, which has no line.
QString LineText(LinkKind kind, const LinkSettings& settings);

// "/dev/ttyUSB0 at 115200,E,8,1", or "TCP 127.0.0.1:5003".
QString DescribeLink(LinkKind kind, const LinkSettings& settings);

// "cannot open /dev/ttyUSB0 at 115200,E,8,1: Permission denied": a failed open of `link`
// with the reason the link gave, if any.
QString DescribeOpenFailure(const Link& link, LinkKind kind, const LinkSettings& settings);

// Bytes from or for the wire as printable text: printable ASCII as it is, a backslash doubled,
// CR, LF and HT as \r, \n and \t, every other byte as \x and two upper-case hex digits.
QString PrintableBytes(QByteArrayView bytes);

// Text that came from a device or a file, made safe for the operator's terminal: every control
// character (C0, DEL and the C1 range a Latin-1 byte can carry) is written as a backslash, x and
// two hex digits (ESC as \x1B). The text mode prints outside text only through this; JSON
// lines escape the same characters as \u001b.
QString EscapeControls(const QString& outside);

} // namespace uprovia
