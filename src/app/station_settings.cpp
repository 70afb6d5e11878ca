/*
 * Reads and writes the station's remembered values through a QSettings that open() makes anew for
 * each call: on the INI file when a path was given, otherwise in the platform's own place. Loading
 * starts from the defaults and takes keys in a fixed order; ReadInteger and ReadString decide
 * whether a value has the right type, and LoadSettings stops at the first that has not. Each save
 * checks that the store can be written, sets its keys, syncs, and reports the status after the
 * sync.
 */
#include "app/station_settings.h"

#include "station/text_table.h"

#include <QMetaType>
#include <QSettings>
#include <QVariant>

#include <iterator>
#include <optional>
#include <utility>

namespace uprovia {

namespace {

// The key names as stored; renaming one leaves values already stored under the old name unread.
const QString kType = QStringLiteral("TYPE");
const QString kComBaudRate = QStringLiteral("ComBaudRate");
const QString kComPortName = QStringLiteral("ComPortName");
const QString kNetIP = QStringLiteral("NetIP");
const QString kNetPort = QStringLiteral("NetPort");
const QString kLanguageFlag = QStringLiteral("LanguageFlag");
const QString kFleetMaxFailed = QStringLiteral("FleetMaxFailed");
const QString kFleetCanary = QStringLiteral("FleetCanary");
const QString kFleetLabel = QStringLiteral("FleetLabel");

// Whether the backend keeps value types (the Windows registry) or text only (INI).
bool KeepsTypes(const QSettings& settings) {
#ifdef Q_OS_WIN
    // Only the registry keeps types; an INI file on Windows is opened as IniFormat and so holds
    // text.
    return settings.format() == QSettings::NativeFormat;
#else
    Q_UNUSED(settings);
    return false;
#endif
}

// Empty when the value is not an integer in the backend's sense.
std::optional<int> ReadInteger(const QSettings& settings, const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // A registry DWORD holds 32 bits; keep them as the signed value the station used.
        return static_cast<int>(value.toLongLong());
    case QMetaType::QString: {
        // In the registry, a string is the wrong type for an integer, even one that reads as a
        // number.
        if (KeepsTypes(settings)) {
            return std::nullopt;
        }
        bool ok = false;
        // Blanks around the number are trimmed and only base 10 is read: " 7 " gives 7, while
        // "1.5" and "0x1" fail.
        const int number = value.toString().trimmed().toInt(&ok, 10);
        if (!ok) {
            return std::nullopt;
        }
        return number;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> ReadString(const QVariant& value) {
    // A list, a byte array or a number is a different type and reads as wrong.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

StationSettings::StationSettings() = default;

StationSettings::StationSettings(QString iniPath) : iniPath_(std::move(iniPath)) {}

StationSettings::~StationSettings() = default;

std::unique_ptr<QSettings> StationSettings::open() const {
    // A given path wins on every platform.
    if (!iniPath_.isEmpty()) {
        return std::make_unique<QSettings>(iniPath_, QSettings::IniFormat);
    }
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(
        QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\KELMO\\Uprovia"), QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("KELMO"), QStringLiteral("Uprovia"));
#endif
}

StoredSettings StationSettings::LoadSettings() const {
    StoredSettings stored; // the defaults
    const std::unique_ptr<QSettings> settings = open();
    // A store that cannot be read gives all the defaults.
    if (settings->status() != QSettings::NoError) {
        return stored;
    }

    if (settings->contains(kType)) {
        const std::optional<int> type = ReadInteger(*settings, settings->value(kType));
        // A TYPE of the wrong type ends the reading before any link field, so all of them keep
        // their defaults.
        if (!type) {
            return stored;
        }
        stored.type = *type;
    }

    // fields and names pair by index; their order is the order in which the values are read.
    QString* const fields[] = {&stored.link.ComBaudRate, &stored.link.ComPortName,
                               &stored.link.NetIP, &stored.link.NetPort};
    const QString* const names[] = {&kComBaudRate, &kComPortName, &kNetIP, &kNetPort};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (!settings->contains(*names[i])) {
            continue; // the default stays
        }
        const std::optional<QString> text = ReadString(settings->value(*names[i]));
        if (!text) {
            // Fields read before this one keep their stored values; this one and the later ones
            // keep their defaults.
            return stored;
        }
        *fields[i] = *text;
    }

    if (settings->contains(kLanguageFlag)) {
        const std::optional<QString> name = ReadString(settings->value(kLanguageFlag));
        if (!name) {
            return stored;
        }
        stored.languageName = *name;
        stored.languageIndex = LanguageIndexFromName(*name);
    }
    return stored;
}

bool StationSettings::SaveSettings(LinkKind kind, const LinkSettings& link) {
    const std::unique_ptr<QSettings> settings = open();
    // Nothing is written to a store that cannot be opened or written.
    if (settings->status() != QSettings::NoError || !settings->isWritable()) {
        return false;
    }
    // Stored as 1 or 0; StoredSettings takes any non-zero value as TCP.
    settings->setValue(kType, kind == LinkKind::Tcp ? 1 : 0);
    settings->setValue(kNetPort, link.NetPort);
    settings->setValue(kNetIP, link.NetIP);
    settings->setValue(kComBaudRate, link.ComBaudRate);
    settings->setValue(kComPortName, link.ComPortName);
    // Writes are flushed here; a failed write shows in the status read next.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool StationSettings::SaveLanguage(const QString& languageName) {
    const std::unique_ptr<QSettings> settings = open();
    if (settings->status() != QSettings::NoError || !settings->isWritable()) {
        return false;
    }
    settings->setValue(kLanguageFlag, languageName);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

RolloutFields StationSettings::LoadRollout() const {
    RolloutFields fields;
    const std::unique_ptr<QSettings> settings = open();
    if (settings->status() != QSettings::NoError) {
        return fields;
    }
    // Unlike LoadSettings, a value of the wrong type becomes an empty field, and reading goes on.
    for (const auto& [name, field] :
         {std::pair{&kFleetMaxFailed, &fields.maxFailed}, std::pair{&kFleetCanary, &fields.canary},
          std::pair{&kFleetLabel, &fields.label}}) {
        if (settings->contains(*name)) {
            *field = ReadString(settings->value(*name)).value_or(QString());
        }
    }
    return fields;
}

bool StationSettings::SaveRollout(const RolloutFields& fields) {
    const std::unique_ptr<QSettings> settings = open();
    if (settings->status() != QSettings::NoError || !settings->isWritable()) {
        return false;
    }
    // The three strings are stored as typed, without checks.
    settings->setValue(kFleetMaxFailed, fields.maxFailed);
    settings->setValue(kFleetCanary, fields.canary);
    settings->setValue(kFleetLabel, fields.label);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

} // namespace uprovia
