#include "trace/trace_file.h"

#include "link/regular_file.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace uprovia {
namespace {

// A JSON value as compact text: QJsonDocument writes only arrays and objects, so the value is
// written as a one-element array and the brackets are cut off.
QByteArray JsonText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.sliced(1, array.size() - 2);
}

} // namespace

TraceLine& TraceLine::add(QLatin1StringView key, const QJsonValue& value) {
    if (!members_.isEmpty()) {
        members_ += ',';
    }
    members_ += JsonText(QString(key)) + ':' + JsonText(value);
    return *this;
}

bool TraceFile::open(const QString& path, const QString& program, const QString& version) {
    const std::lock_guard lock(mutex_);
    file_.setFileName(path);
    // A FIFO nobody reads would hold the open, a device would swallow the trace.
    if (WhyNotAFileToWrite(path)) {
        return false;
    }
    // Unbuffered: a line that fails leaves nothing behind to be written later, torn.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        return false;
    }
    const QByteArray first = TraceLine()
                                 .add(QLatin1StringView("event"), QStringLiteral("trace"))
                                 .add(QLatin1StringView("program"), program)
                                 .add(QLatin1StringView("version"), version)
                                 .add(QLatin1StringView("started"),
                                      QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                                 .text() +
                             '\n';
    if (file_.write(first) != first.size() || !file_.flush()) {
        file_.close();
        return false;
    }
    return true;
}

void TraceFile::setLossNotice(std::function<void(const QString& what)> notice) {
    const std::lock_guard lock(mutex_);
    lossNotice_ = std::move(notice);
}

void TraceFile::write(const TraceLine& line) {
    const std::lock_guard lock(mutex_);
    if (!file_.isOpen()) {
        return;
    }
    QByteArray text = line.text() + '\n';
    if (lost_ > 0) {
        text.insert(1, QByteArray("\"lost\":") + QByteArray::number(lost_) + ',');
    }
    // A trace that can no longer be written (disk full) must not stop the step: the device
    // matters more than the record of it. What went in of a line that failed is taken out.
    const qint64 before = file_.pos();
    if (file_.write(text) == text.size() && file_.flush()) {
        lost_ = 0;
        return;
    }
    const QString why = file_.errorString();
    file_.resize(before);
    file_.seek(before);
    ++lost_;
    if (!lossTold_) {
        lossTold_ = true;
        if (lossNotice_) {
            lossNotice_(QStringLiteral("cannot write a line to the trace file \"%1\": %2; the "
                                       "next line written says how many were lost")
                            .arg(file_.fileName(), why));
        }
    }
}

} // namespace uprovia
