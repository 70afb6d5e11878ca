#include "devsim_server.h"

namespace uprovia::devsim {

DevsimServer::DevsimServer(DeviceOptions options)
    : device_(options), timing_(std::move(options.faults)) {}

DevsimServer::~DevsimServer() {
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
    device_.setRecordSink([this](const FrameRecord& record) {
        log_.write(ToJsonLine(record));
        log_.flush(); // a test reads the log while the device runs
    });
    return true;
}

bool DevsimServer::startPty(const QString& linkPath) {
    pty_ = std::make_unique<PtyTransport>(*this);
    pty_->setReopenHandler(ptyReopenHandler_);
    if (!pty_->start(linkPath)) {
        pty_.reset();
        return false;
    }
    return true;
}

bool DevsimServer::startTcp(std::uint16_t port) {
    tcp_ = std::make_unique<TcpTransport>(*this);
    if (!tcp_->start(port)) {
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
    return pty_ && pty_->waitForReopen(count, timeout);
}

QByteArray DevsimServer::flash() const {
    std::lock_guard lock(mutex_);
    return device_.flash().bytes();
}

std::uint32_t DevsimServer::flashBase() const {
    return device_.flash().base();
}

bool DevsimServer::started() const {
    std::lock_guard lock(mutex_);
    return device_.started();
}

int DevsimServer::runCount() const {
    std::lock_guard lock(mutex_);
    return device_.runCount();
}

bool DevsimServer::inLoader() const {
    std::lock_guard lock(mutex_);
    return device_.inLoader();
}

QList<FrameRecord> DevsimServer::frames() const {
    std::lock_guard lock(mutex_);
    return device_.frames();
}

int DevsimServer::runningBaud() const {
    return device_.runningBaud();
}
int DevsimServer::loaderBaud() const {
    return device_.loaderBaud();
}
QByteArray DevsimServer::modelField() const {
    return device_.modelField();
}

DeviceAnswer DevsimServer::handle(const Request& request, int lineBaud) {
    std::lock_guard lock(mutex_);
    DeviceAnswer answer = device_.receive(request, lineBaud);
    if (answer.started && !imageOut_.isEmpty()) {
        QFile image(imageOut_);
        if (image.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            image.write(device_.flash().bytes());
        }
    }
    return answer;
}

} // namespace uprovia::devsim
