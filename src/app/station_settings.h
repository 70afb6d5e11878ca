#pragma once

#include "link/link.h"
#include "station/steps.h"

#include <QString>

#include <memory>

class QSettings;

namespace uprovia {

// What the station remembers between runs.
struct StoredSettings {
    int type = 0; // TYPE as stored: 0 serial, any other value TCP
    LinkSettings link;
    QString languageName = QStringLiteral("English"); // LanguageFlag, kept even when unknown
    int languageIndex = 0;                            // 0, 1 or 2 from languageName

    LinkKind linkKind() const { return type == 0 ? LinkKind::Serial : LinkKind::Tcp; }
};

// The several-devices window's rollout fields, as the operator typed them (checked when a run
// starts, not here): the failures allowed ("3", "10%"), the canary's size and the run's label.
struct RolloutFields {
    QString maxFailed = {};
    QString canary = {};
    QString label = {};
    QString linesAtOnce = {}; // the command line's --jobs; empty: every line at once
    // Read each device's flash first and leave one that already holds the file unwritten.
    bool skipIdentical = false;
    bool operator==(const RolloutFields&) const = default;
};

// The six stored values: TYPE (integer), ComBaudRate, ComPortName, NetIP, NetPort and
// LanguageFlag (strings). On Windows they live in the registry key
// HKEY_LOCAL_MACHINE\Software\KELMO\Uprovia; elsewhere in the user's configuration folder
// (KELMO/Uprovia.conf, an INI file). Every failure is silent: the station always starts.
//
// Value types. The registry keeps a type per value, an INI file keeps text only. The rule:
// - TYPE must be an integer: a registry DWORD/QWORD, or in an INI file a text that is a whole
//   decimal number ("1", "-3"). "abc" or "1.5" is the wrong type.
// - The string values must read back as one string. A registry number, or an INI entry that
//   QSettings reads as a list (an unquoted text with commas such as 19200,e,8,1) or as a
//   typed @Variant/@ByteArray value, is the wrong type.
// A value of the wrong type ends the reading there: what was read before it stays, the rest
// keeps its default.
class StationSettings final : public SettingsStore {
public:
    // The station's own place (registry key or configuration folder).
    StationSettings();
    // An INI file at iniPath: tests and tools.
    explicit StationSettings(QString iniPath);
    ~StationSettings() override;

    // Defaults, then the stored values in the order TYPE, ComBaudRate, ComPortName, NetIP,
    // NetPort, LanguageFlag. Never creates the store.
    StoredSettings LoadSettings() const;

    // TYPE (0 or 1 from kind), then NetPort, NetIP, ComBaudRate, ComPortName. Creates the store
    // if missing. False when it could not be opened or a write failed.
    bool SaveSettings(LinkKind kind, const LinkSettings& settings) override;

    // LanguageFlag. False when it could not be stored.
    bool SaveLanguage(const QString& languageName);

    // FleetMaxFailed, FleetCanary and FleetLabel (strings; a value of another type reads as
    // empty) and FleetSkipIdentical ("true" or "false"; anything else reads as false). Empty
    // and false when never stored.
    RolloutFields LoadRollout() const;
    bool SaveRollout(const RolloutFields& fields);

private:
    std::unique_ptr<QSettings> open() const;

    QString iniPath_; // empty: the station's own place
};

} // namespace uprovia
