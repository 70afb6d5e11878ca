#pragma once

// Simulated devices on pseudo-terminals or loopback TCP for runs of uprovia-cli with several
// targets, with the firmware file, the text files and the summary a test reads.
#include "cli_run.h"
#include "devsim_server.h"
#include "firmware_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace uprovia {

struct CliFleet : ::testing::Test {
    QTemporaryDir dir;
    QByteArray image;
    std::vector<std::unique_ptr<devsim::DevsimServer>> sims;

    QString Firmware(const char* header, int imageBytes) {
        image = testing::PatternImage(imageBytes);
        const QString path = dir.filePath(QStringLiteral("fw.QLB"));
        EXPECT_TRUE(testing::WriteFirmwareFile(path, header, image));
        return path;
    }

    // One simulated device per pty (or TCP address); `shape` may give one of them a fault.
    void StartDevices(const char* code, int count, bool overTcp,
                      const std::function<void(int, devsim::DeviceOptions&)>& shape = {}) {
        for (int index = 0; index < count; ++index) {
            devsim::DeviceOptions options;
            options.kind = QString::fromLatin1(code);
            options.faults.wireRate = devsim::WireRate::Line(); // pty: the line's real pace
            if (shape) {
                shape(index, options);
            }
            sims.push_back(std::make_unique<devsim::DevsimServer>(options));
            ASSERT_TRUE(overTcp ? sims.back()->startTcp(0) : sims.back()->startPty());
        }
    }

    QStringList Ports() const {
        QStringList arguments;
        for (const auto& sim : sims) {
            arguments << QStringLiteral("--port") << sim->slavePath();
        }
        return arguments;
    }

    QString WriteText(const char* name, const QString& text) const {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0);
        return path;
    }

    QByteArray FileSha256() const {
        QFile file(dir.filePath(QStringLiteral("fw.QLB")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    }

    static QJsonObject Summary(const testing::CliRun& run) {
        const QList<QJsonObject> events = testing::JsonEvents(run.out);
        return events.isEmpty() ? QJsonObject() : events.last();
    }

    bool NothingHeard() const {
        for (const auto& sim : sims) {
            if (!sim->frames().isEmpty()) {
                return false;
            }
        }
        return true;
    }
};

} // namespace uprovia
