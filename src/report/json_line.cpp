#include "report/json_line.h"

#include "report/standard_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

namespace uprovia {
namespace {

// QJsonDocument escapes the characters below U+0020 but writes DEL and U+0080..U+009F raw,
// and a terminal reading UTF-8 may take U+009B as the start of a control sequence. In UTF-8
// those are the byte 0x7F and 0xC2 followed by 0x80..0x9F; outside a string a JSON text holds
// neither, so the bytes are replaced wherever they are.
QByteArray EscapeRawControls(const QByteArray& json) {
    QByteArray escaped;
    escaped.reserve(json.size());
    for (qsizetype at = 0; at < json.size(); ++at) {
        const auto byte = static_cast<unsigned char>(json[at]);
        const auto next = at + 1 < json.size() ? static_cast<unsigned char>(json[at + 1]) : 0U;
        if (byte == 0x7F) {
            escaped += "\\u007f";
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escaped += "\\u00" + QByteArray::number(next, 16);
            ++at;
        } else {
            escaped += static_cast<char>(byte);
        }
    }
    return escaped;
}

// A JSON value as compact text. QJsonDocument writes only arrays and objects, so the value is
// written as a one-element array and the brackets are cut off.
QByteArray JsonText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return EscapeRawControls(array.sliced(1, array.size() - 2));
}

} // namespace

JsonLine& JsonLine::add(QLatin1StringView key, const QJsonValue& value) {
    if (!m_members.isEmpty()) {
        m_members += ',';
    }
    m_members += JsonText(QString(key)) + ':' + JsonText(value);
    return *this;
}

JsonLine& JsonLine::add(QLatin1StringView key, const JsonLine& object) {
    if (!m_members.isEmpty()) {
        m_members += ',';
    }
    m_members += JsonText(QString(key)) + ':' + object.text();
    return *this;
}

QByteArray JsonLine::text() const {
    return '{' + m_members + '}';
}

void JsonLine::print() const {
    WriteStandardOutput(text() + '\n');
}

} // namespace uprovia
