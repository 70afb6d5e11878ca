#include "window/tone_player.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace {

// Extra time the sound system may take beyond the tone before we stop waiting for it.
constexpr int kDrainMarginMs = 1000;

QAudioFormat ToneFormat(const QAudioDevice& device) {
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return device.isFormatSupported(format) ? format : device.preferredFormat();
}

} // namespace

TonePlayer::TonePlayer(QObject* parent) : QObject(parent) {}

TonePlayer::~TonePlayer() {
    done_ = nullptr; // nobody waits for a tone once the window is gone
    finish();
}

QByteArray TonePlayer::GenerateTone(const QAudioFormat& format, int hz, int ms) {
    const int rate = format.sampleRate();
    const int channels = format.channelCount();
    const int bytes = format.bytesPerSample();
    if (rate <= 0 || channels <= 0 || bytes <= 0 || ms <= 0) {
        return {};
    }
    const qint64 frames = static_cast<qint64>(rate) * ms / 1000;
    const qint64 fade = std::min<qint64>(frames / 4, rate / 200); // 5 ms
    QByteArray data(static_cast<qsizetype>(frames * channels * bytes), '\0');
    char* out = data.data();
    for (qint64 i = 0; i < frames; ++i) {
        double amplitude = 0.5;
        if (fade > 0) {
            amplitude *=
                std::min({1.0, static_cast<double>(i) / static_cast<double>(fade),
                          static_cast<double>(frames - 1 - i) / static_cast<double>(fade)});
        }
        const double value =
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c) {
            switch (format.sampleFormat()) {
            case QAudioFormat::UInt8: {
                const auto sample = static_cast<std::uint8_t>(std::lround(128.0 + 127.0 * value));
                std::memcpy(out, &sample, sizeof sample);
                break;
            }
            case QAudioFormat::Int16: {
                const auto sample = static_cast<std::int16_t>(std::lround(32767.0 * value));
                std::memcpy(out, &sample, sizeof sample);
                break;
            }
            case QAudioFormat::Int32: {
                const auto sample = static_cast<std::int32_t>(std::lround(2147483647.0 * value));
                std::memcpy(out, &sample, sizeof sample);
                break;
            }
            case QAudioFormat::Float: {
                const auto sample = static_cast<float>(value);
                std::memcpy(out, &sample, sizeof sample);
                break;
            }
            default:
                return {};
            }
            out += bytes;
        }
    }
    return data;
}

void TonePlayer::play(int hz, int ms, std::function<void()> done) {
    finish();
    done_ = std::move(done);
    const int generation = ++generation_;

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    const QAudioFormat format = device.isNull() ? QAudioFormat() : ToneFormat(device);
    const QByteArray pcm = device.isNull() ? QByteArray() : GenerateTone(format, hz, ms);
    if (pcm.isEmpty()) {
        // No sound: the step still waits as long as the tone would have lasted.
        QTimer::singleShot(ms, this, [this, generation] {
            if (generation == generation_) {
                finish();
            }
        });
        return;
    }

    buffer_ = new QBuffer(this);
    buffer_->setData(pcm);
    buffer_->open(QIODevice::ReadOnly);
    sink_ = new QAudioSink(device, format, this);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    connect(sink_, &QAudioSink::stateChanged, this, [this, generation, ms, started](auto state) {
        if (generation != generation_) {
            return;
        }
        if (state == QAudio::IdleState) {
            finish(); // all samples played
        } else if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
            // The output failed: wait out the rest of the tone's time in silence.
            const int left = std::max<int>(0, ms - static_cast<int>(started->elapsed()));
            QTimer::singleShot(left, this, [this, generation] {
                if (generation == generation_) {
                    finish();
                }
            });
        }
    });
    // A sound system that never reports the end must not hold the step forever.
    QTimer::singleShot(ms + kDrainMarginMs, this, [this, generation] {
        if (generation == generation_) {
            finish();
        }
    });
    sink_->start(buffer_);
}

void TonePlayer::finish() {
    ++generation_;
    if (sink_ != nullptr) {
        sink_->disconnect(this);
        sink_->stop();
        sink_->deleteLater();
        sink_ = nullptr;
    }
    if (buffer_ != nullptr) {
        buffer_->deleteLater();
        buffer_ = nullptr;
    }
    if (done_) {
        std::function<void()> done = std::move(done_);
        done_ = nullptr;
        done();
    }
}
