#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace uprovia::devsim {

// The frames a device answers in. The start byte tells the station's collector where a
// reply begins: STX, LF or ETX for the XOR replies, ETX ... EOT for CRC replies; sum
// replies end at LF and carry no check.
enum class ReplyFrame { StxXor, LfXor, EtxXor, EtxCrc, Sum };

const char* ReplyFrameName(ReplyFrame frame);

// Bytes the frame adds around its body.
int ReplyOverhead(ReplyFrame frame);

// A whole reply frame. With badCheck the check digits are wrong but well formed.
QByteArray BuildReply(ReplyFrame frame, QByteArrayView body, bool badCheck = false);

} // namespace uprovia::devsim
