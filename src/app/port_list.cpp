/*
 * Builds the lists the port and line-settings boxes offer: the line-settings texts from nine
 * rates, each with parity n then e, the port names taken from what the system lists, and the index
 * to select for a stored port name.
 */
#include "app/port_list.h"

#include <QSerialPortInfo>

namespace uprovia {

namespace {

// Blanks and control characters: everything up to and including the space.
QString TrimControls(const QString& name) {
    // Any code unit up to 0x20 is cut from both ends while inner ones stay: "\tCOM3 \r" gives
    // "COM3", and a name of blanks only gives an empty string.
    qsizetype first = 0;
    qsizetype last = name.size();
    while (first < last && name.at(first).unicode() <= 0x20) {
        ++first;
    }
    while (last > first && name.at(last - 1).unicode() <= 0x20) {
        --last;
    }
    return name.mid(first, last - first);
}

} // namespace

QStringList LineSettingsChoices() {
    QStringList choices;
    for (const char* rate :
         {"4800", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"}) {
        // Rates outer, parity inner: index 5 is 19200,e,8,1 (4800 n and e, 9600 n and e, 19200 n,
        // then e), the place kDefaultLineChoice names.
        for (const char* parity : {"n", "e"}) {
            choices.append(
                QStringLiteral("%1,%2,8,1").arg(QLatin1String(rate), QLatin1String(parity)));
        }
    }
    return choices;
}

QStringList PortChoices(const QStringList& listedNames) {
    QStringList choices;
    for (const QString& listed : listedNames) {
        const QString name = TrimControls(listed);
        if (!name.isEmpty()) {
            choices.append(name);
        }
    }
    // The COM1 to COM16 fallback is used only when not one listed name survived trimming.
    if (choices.isEmpty()) {
        for (int number = 1; number <= 16; ++number) {
            choices.append(QStringLiteral("COM%1").arg(number));
        }
    }
    return choices;
}

QStringList SystemPortChoices() {
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports) {
        names.append(port.portName());
    }
    return PortChoices(names);
}

int PortChoiceIndex(const QStringList& choices, const QString& storedName) {
    // An exact, case-sensitive match; a name not in the list selects item 0.
    const qsizetype index = choices.indexOf(storedName);
    return index < 0 ? 0 : static_cast<int>(index);
}

} // namespace uprovia
