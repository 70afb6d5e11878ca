#pragma once

#include "device_kinds.h"

#include <QByteArray>
#include <QList>

namespace uprovia::devsim {

// One request as the device received it: its frame, the command text inside and whether
// its check digits were right.
struct Request {
    RequestFrame frame = RequestFrame::Sum;
    QByteArray text;
    bool checkOk = false;
    qsizetype wireBytes = 0; // bytes the frame took on the line
    QByteArray wire = {};    // those bytes, lead through terminator
};

// Cuts the received byte stream into request frames. SOH or HT starts a framed request,
// which ends at CR; bytes outside a framed request up to CR LF form a sum-frame request.
class RequestSplitter {
public:
    QList<Request> feed(QByteArrayView bytes);
    void reset() { pending_.clear(); }

private:
    // One byte as it comes: a request that it completes goes to `requests`.
    void take(char byte, QList<Request>& requests);

    QByteArray pending_;
};

// Decodes one complete frame (lead byte through its terminator).
Request DecodeRequest(QByteArrayView frame);

} // namespace uprovia::devsim
