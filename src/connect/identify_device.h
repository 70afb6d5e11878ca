#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace uprovia {

class Exchanger;

struct Identification {
    QByteArray deviceCaption; // what pnDevice shows
    bool compare = false;     // whether the kind's model is checked against the file
    QByteArray deviceText;    // the device's side of the check
    QByteArray fileText;      // the file header's side of the check
};

// Asks the loader who it is (kind "10" already told in its entry reply) and reads the model
// where the kind puts it. Empty when the reply is not accepted; then *why, when given, says
// what the request got.
std::optional<Identification> IdentifyDevice(Exchanger& exchanger, const QString& deviceTypeCode,
                                             int deviceId, const QByteArray& headerText,
                                             QString* why = nullptr);

// The model check: both texts trimmed of spaces and control characters, then compared
// exactly, letter case included.
bool ModelsMatch(const Identification& identification);

// For models that do not match yet look alike, where they differ, as a reader comparing them by
// eye would miss it: one the other with characters more, or the two apart in spaces only.
// Empty when they differ otherwise.
QString HowModelsDiffer(const Identification& identification);

} // namespace uprovia
