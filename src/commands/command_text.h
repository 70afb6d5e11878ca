#pragma once

#include <QByteArray>

namespace uprovia {

// The two device-ID forms in front of commands: "%04d" of the ID, and "A" with its last two
// digits.
QByteArray DeviceIdText(int deviceId);
QByteArray ShortAddress(int deviceId);

// Builds a command text from a pattern. Placeholders: {ID} the four-digit ID, {ID3} its last
// three digits, {ID2} its last two, {SA} the short address, {L} the group's letter, {E10},
// {E11}, {E90} the entry codes, {R10} the run code of kind "10". Everything else is literal.
QByteArray ExpandCommand(const char* pattern, int deviceId, char letter = 0);

// True when the space-separated list of device kinds holds the code exactly.
bool KindIn(const char* kinds, const QString& code);

} // namespace uprovia
