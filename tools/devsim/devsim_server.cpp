/*
 * Wraps a SimulatedBus behind one mutex so the transport threads and the test accessors see a
 * consistent state. A transport hands each request to handle(), which asks the bus for an answer
 * and, when an image-out path is set, writes out the flash of each device that request started.
 * The line's timing faults are moved into timing_ once, at construction, and faults() reads them
 * without the lock. Accessors without an ID go to the bus's first device. setLogFile and
 * setPtyReopenHandler must come before the transports start, because they set what the transport
 * threads use.
 */
#include "devsim_server.h"

namespace uprovia::devsim {

// Members are built in declaration order, bus_ before timing_, so the bus still sees the shared
// faults before they are moved out of the options.
DevsimServer::DevsimServer(DeviceOptions options)
    : bus_(options), timing_(std::move(options.faults)) {}

DevsimServer::~DevsimServer() {
    // Stops both transports before the bus and the log they call into are destroyed.
    stop();
}

bool DevsimServer::KnownKind(const QString& code) {
    return FindDeviceKind(code.toLatin1()) != nullptr;
}

bool DevsimServer::setLogFile(const QString& path) {
    log_.setFileName(path);
    if (!log_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // Every frame the bus records goes to the file as one compact JSON line. The open above
    // truncated the file, so each run starts an empty log.
    bus_.setRecordSink([this](const FrameRecord& record) {
        log_.write(ToJsonLine(record));
        log_.flush(); // a test reads the log while the device runs
    });
    return true;
}

bool DevsimServer::startPty(const QString& linkPath) {
    // The reopen handler is copied into the transport here, so a handler set later does not reach
    // this pty.
    pty_ = std::make_unique<PtyTransport>(*this);
    pty_->setReopenHandler(ptyReopenHandler_);
    if (!pty_->start(linkPath)) {
        // Dropping the failed transport makes slavePath() return empty and lets stop() skip it.
        pty_.reset();
        return false;
    }
    return true;
}

bool DevsimServer::startTcp(std::uint16_t port) {
    tcp_ = std::make_unique<TcpTransport>(*this);
    if (!tcp_->start(port)) {
        // Dropping the failed transport makes port() return 0.
        tcp_.reset();
        return false;
    }
    return true;
}

void DevsimServer::stop() {
    if (pty_) {
        pty_->stop();
    }
    if (tcp_) {
        tcp_->stop();
    }
}

QString DevsimServer::slavePath() const {
    return pty_ ? pty_->slavePath() : QString();
}
std::uint16_t DevsimServer::port() const {
    return tcp_ ? tcp_->port() : 0;
}

int DevsimServer::ptyReopenCount() const {
    return pty_ ? pty_->reopenCount() : 0;
}

bool DevsimServer::waitForPtyReopen(int count, std::chrono::milliseconds timeout) const {
    // Without a pty this returns false at once, without waiting.
    return pty_ && pty_->waitForReopen(count, timeout);
}

QList<int> DevsimServer::deviceIds() const {
    return bus_.ids();
}

QByteArray DevsimServer::flash() const {
    std::lock_guard lock(mutex_);
    // Taken under the lock, because a transport thread may be programming this flash at the same
    // moment.
    return bus_.first().flash().bytes();
}

QByteArray DevsimServer::flash(int id) const {
    std::lock_guard lock(mutex_);
    const SimulatedDevice* device = bus_.device(id);
    // An ID that is not on the line gives an empty array.
    return device != nullptr ? device->flash().bytes() : QByteArray();
}

std::uint32_t DevsimServer::flashBase() const {
    return bus_.first().flash().base();
}

bool DevsimServer::started() const {
    std::lock_guard lock(mutex_);
    return bus_.first().started();
}

bool DevsimServer::started(int id) const {
    std::lock_guard lock(mutex_);
    const SimulatedDevice* device = bus_.device(id);
    return device != nullptr && device->started();
}

int DevsimServer::runCount() const {
    std::lock_guard lock(mutex_);
    return bus_.first().runCount();
}

int DevsimServer::runCount(int id) const {
    std::lock_guard lock(mutex_);
    const SimulatedDevice* device = bus_.device(id);
    return device != nullptr ? device->runCount() : 0;
}

bool DevsimServer::inLoader() const {
    std::lock_guard lock(mutex_);
    return bus_.first().inLoader();
}

bool DevsimServer::inLoader(int id) const {
    std::lock_guard lock(mutex_);
    const SimulatedDevice* device = bus_.device(id);
    return device != nullptr && device->inLoader();
}

QList<FrameRecord> DevsimServer::frames() const {
    std::lock_guard lock(mutex_);
    return bus_.frames();
}

int DevsimServer::runningBaud() const {
    return bus_.first().runningBaud();
}
int DevsimServer::loaderBaud() const {
    return bus_.first().loaderBaud();
}
QByteArray DevsimServer::modelField() const {
    return bus_.first().modelField();
}

QString DevsimServer::imageOutFor(int id) const {
    // The placeholder is replaced in a copy, and every occurrence is replaced: "out/%ID%.bin" with
    // ID 7 gives "out/0007.bin". An ID above 9999 keeps all its digits.
    QString path = imageOut_;
    return path.replace(QLatin1String(kIdPlaceholder),
                        QString::number(id).rightJustified(4, QLatin1Char('0')));
}

DeviceAnswer DevsimServer::handle(const Request& request, int lineBaud) {
    // The lock is held for the whole exchange, image writes included, so an accessor never sees a
    // request half applied.
    std::lock_guard lock(mutex_);
    DeviceAnswer answer = bus_.receive(request, lineBaud);
    if (imageOut_.isEmpty()) {
        return answer;
    }
    // Only the devices the bus reports as started by this request are written, each file truncated
    // and rewritten whole. A file that cannot be opened is passed over, and the answer still goes
    // back.
    for (const int id : bus_.lastStarted()) {
        QFile image(imageOutFor(id));
        if (image.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            image.write(bus_.device(id)->flash().bytes());
        }
    }
    return answer;
}

} // namespace uprovia::devsim
