#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QLatin1StringView>

namespace uprovia {

// One JSON object on one line, its keys in the order they were added (QJsonObject would sort
// them). Values are whatever QJsonValue holds: texts, numbers, booleans, arrays, objects.
// No control character reaches the line raw, so a line printed on a terminal cannot steer it.
class JsonLine {
public:
    JsonLine& add(QLatin1StringView key, const QJsonValue& value);
    // Adds another line's members as an object value, keeping their order.
    JsonLine& add(QLatin1StringView key, const JsonLine& object);
    QByteArray text() const;
    // Writes the object and a newline to stdout and flushes it (WriteStandardOutput).
    void print() const;

private:
    QByteArray m_members;
};

} // namespace uprovia
