#pragma once

#include <QString>
#include <QStringList>

namespace uprovia {

// The 18 line-settings texts cmbBaudrate offers, in order.
QStringList LineSettingsChoices();
// The choice selected when nothing else is: "19200,e,8,1".
inline constexpr int kDefaultLineChoice = 5;

// The names for cmbPort from what the system lists: each name trimmed of blanks and control
// characters, empty ones dropped, order kept. When nothing is left, COM1 to COM16.
QStringList PortChoices(const QStringList& listedNames);

// The serial ports the system lists (QSerialPortInfo), as PortChoices makes them.
QStringList SystemPortChoices();

// The item to select: the stored port name where the list holds it, otherwise the first.
int PortChoiceIndex(const QStringList& choices, const QString& storedName);

} // namespace uprovia
