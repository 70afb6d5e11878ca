#include "device_farm.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace uprovia::devsim {

using namespace std::chrono;

namespace {

// Written at once rather than on the event loop's next turn: the reply leaves now, and the
// socket needs no write notifier (which costs the loop a registration each time).
void Send(QTcpSocket& client, const QByteArray& bytes) {
    client.write(bytes);
    client.flush();
}

} // namespace

// One device with its listener and the connection it talks on now.
struct DeviceFarm::Farmed {
    explicit Farmed(const DeviceOptions& options, std::size_t k) : device(options), number(k) {}

    SimulatedDevice device;
    std::size_t number;
    QTcpServer server;
    QPointer<QTcpSocket> client;
    RequestSplitter splitter;
    bool hangUpPending = false;
    // Replies leave in order: a reply waits for the one before it to have left.
    steady_clock::time_point busyUntil{};
};

DeviceFarm::DeviceFarm(const std::vector<DeviceOptions>& devices) {
    devices_.reserve(devices.size());
    for (std::size_t k = 0; k < devices.size(); ++k) {
        devices_.push_back(std::make_unique<Farmed>(devices[k], k));
    }
}

DeviceFarm::~DeviceFarm() {
    stop();
}

const SimulatedDevice& DeviceFarm::device(std::size_t k) const {
    return devices_.at(k)->device;
}

QString DeviceFarm::imageOutFor(std::size_t device) const {
    QString path = imageOut_;
    return path.replace(QLatin1String(kNumberPlaceholder), QString::number(device));
}

bool DeviceFarm::start(std::uint16_t base, std::uint16_t* failedPort) {
    for (const auto& farmed : devices_) {
        const auto port = static_cast<std::uint16_t>(base + farmed->number);
        if (!farmed->server.listen(QHostAddress(QHostAddress::LocalHost), port)) {
            if (failedPort != nullptr) {
                *failedPort = port;
            }
            stop();
            return false;
        }
        Farmed* one = farmed.get();
        connect(&farmed->server, &QTcpServer::newConnection, this, [this, one] { accept(*one); });
    }
    return true;
}

void DeviceFarm::stop() {
    for (const auto& farmed : devices_) {
        farmed->server.close();
        if (farmed->client) {
            farmed->client->abort();
            delete farmed->client;
        }
    }
}

// A new connection replaces the old one; the device keeps its state, as the connect recipes
// close and reopen the link.
void DeviceFarm::accept(Farmed& farmed) {
    while (QTcpSocket* next = farmed.server.nextPendingConnection()) {
        if (farmed.client) {
            farmed.client->abort();
            farmed.client->deleteLater();
        }
        farmed.client = next;
        farmed.splitter.reset();
        farmed.hangUpPending = false;
        farmed.busyUntil = {};
        next->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(next, &QTcpSocket::readyRead, this, [this, &farmed, next] {
            if (farmed.client == next) {
                receive(farmed);
            }
        });
        connect(next, &QTcpSocket::disconnected, next, &QObject::deleteLater);
    }
}

void DeviceFarm::receive(Farmed& farmed) {
    const QByteArray bytes = farmed.client->readAll();
    if (farmed.hangUpPending) {
        // The station has taken the last reply and sends again: reset the connection.
        hangUp(farmed);
        return;
    }
    for (const Request& request : farmed.splitter.feed(bytes)) {
        const DeviceAnswer answer = farmed.device.receive(request, 0);
        if (answer.started && !imageOut_.isEmpty()) {
            QFile image(imageOutFor(farmed.number));
            if (image.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                image.write(farmed.device.flash().bytes());
            }
        }
        if (!answer.reply.isEmpty()) {
            send(farmed, answer.reply, request.wireBytes);
        }
        farmed.hangUpPending = farmed.hangUpPending || answer.hangUp;
    }
}

void DeviceFarm::send(Farmed& farmed, const QByteArray& reply, qsizetype requestBytes) {
    const Faults& faults = farmed.device.options().faults;
    // TCP has no line speed: a rate that follows the line does not pace here.
    const QList<ReplyPiece> pieces =
        ScheduleReply(reply, requestBytes, faults.wireRate.pacingBaud(0), faults);
    const auto now = steady_clock::now();
    const auto start = std::max(now, farmed.busyUntil);
    QTcpSocket* client = farmed.client;
    for (const ReplyPiece& piece : pieces) {
        const auto due = start + piece.due;
        farmed.busyUntil = due;
        if (due <= now) {
            Send(*client, piece.bytes);
            continue;
        }
        const auto wait = duration_cast<milliseconds>(ceil<milliseconds>(due - now));
        QTimer::singleShot(wait, Qt::PreciseTimer, client,
                           [client, bytes = piece.bytes] { Send(*client, bytes); });
    }
}

void DeviceFarm::hangUp(Farmed& farmed) {
    farmed.hangUpPending = false;
    farmed.splitter.reset();
    QTcpSocket* client = farmed.client;
    farmed.client = nullptr;
    // Linger 0: the close sends RST, as a device that loses power would.
    const linger abort{1, 0};
    ::setsockopt(static_cast<int>(client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abort,
                 sizeof abort);
    client->abort();
    client->deleteLater();
}

} // namespace uprovia::devsim
