#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct termios;

namespace uprovia::testing {

// The master side of a pseudo-terminal; the station opens the slave path as its serial port.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool valid() const { return master_ >= 0; }
    const QString& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // The line settings the slave side has now (the kernel shares them with the master).
    bool lineState(termios& out) const;
    int outputBaud() const;

    void write(const QByteArray& bytes) const;
    // Reads what arrives within timeoutMs.
    QByteArray read(int timeoutMs) const;

private:
    int master_ = -1;
    int keeper_ = -1; // a slave descriptor held open so the master never sees a hang-up
    QString slavePath_;
};

} // namespace uprovia::testing
