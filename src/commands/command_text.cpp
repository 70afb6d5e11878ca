/*
 * Formats a device ID the way commands carry it and expands command patterns from it; KindIn tests
 * a device kind code against a space-separated list of kinds.
 */
#include "commands/command_text.h"

#include "commands/entry_codes.h"

#include <QList>
#include <QString>

#include <cstring>

namespace uprovia {

// rightJustified pads with leading zeros up to four characters and never truncates, so 7 gives
// "0007" and 42 gives "0042".
QByteArray DeviceIdText(int deviceId) {
    return QByteArray::number(deviceId).rightJustified(4, '0');
}

// Takes the third and fourth characters of the padded ID, so 42 gives "0042", then "A42".
QByteArray ShortAddress(int deviceId) {
    return 'A' + DeviceIdText(deviceId).mid(2, 2);
}

QByteArray ExpandCommand(const char* pattern, int deviceId, char letter) {
    struct Placeholder {
        const char* name;
        QByteArray value;
    };
    const QByteArray id = DeviceIdText(deviceId);
    // Each placeholder name ends in '}', so none is a prefix of another and their order does not
    // matter. For example, the pattern "X{ID2}{L}" with ID 42 and letter 'B' gives "X42B".
    const Placeholder placeholders[] = {{"{ID}", id},
                                        {"{ID3}", id.mid(1, 3)},
                                        {"{ID2}", id.mid(2, 2)},
                                        {"{SA}", ShortAddress(deviceId)},
                                        {"{L}", QByteArray(1, letter)},
                                        {"{E10}", EntryCode10},
                                        {"{E11}", EntryCode11},
                                        {"{E90}", EntryCode90},
                                        {"{R10}", RunCode10}};

    QByteArray text;
    for (const char* at = pattern; *at != '\0';) {
        bool replaced = false;
        // A '{' that starts no known placeholder is copied as a single literal character, and
        // scanning resumes at the next character.
        if (*at == '{') {
            for (const auto& placeholder : placeholders) {
                const std::size_t length = std::strlen(placeholder.name);
                if (std::strncmp(at, placeholder.name, length) == 0) {
                    text += placeholder.value;
                    at += length;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            text += *at++;
        }
    }
    return text;
}

bool KindIn(const char* kinds, const QString& code) {
    // An empty code never matches, even where the list holds empty entries from doubled spaces.
    if (code.isEmpty()) {
        return false;
    }
    const QByteArray wanted = code.toLatin1();
    // The comparison is exact, so "1" does not match the list "11 12".
    for (const QByteArray& kind : QByteArray(kinds).split(' ')) {
        if (kind == wanted) {
            return true;
        }
    }
    return false;
}

} // namespace uprovia
