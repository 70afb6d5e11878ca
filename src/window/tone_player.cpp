#include "window/tone_player.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numbers>
#include <thread>

#if defined(UPROVIA_HAVE_ALSA)
#include <alsa/asoundlib.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {

constexpr int kSampleRate = 44100;

#if defined(UPROVIA_HAVE_ALSA)
// ALSA tells its troubles on stderr by default: a station without a sound card would print
// several lines at every tone. A tone that cannot be played is already told by its result.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&IgnoreAlsaError); });
}
#endif
// Extra time the sound system may take beyond the tone before we stop waiting for it.
constexpr int kDrainMarginMs = 1000;

} // namespace

// One tone on a thread of its own. Cancelling ends it within one write of 20 ms (or the wait for
// the last samples), so the window that cuts a tone short never waits long.
class TonePlayer::Sounding {
public:
    // `ended(played)` runs on the thread once the tone is over; played is false when there was
    // no sound output to play it on.
    Sounding(int hz, int ms, std::function<void(bool played)> ended)
        : thread_([this, hz, ms, ended = std::move(ended)] { ended(play(hz, ms)); }) {}
    ~Sounding() {
        {
            const std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Sounding(const Sounding&) = delete;
    Sounding& operator=(const Sounding&) = delete;

private:
    bool cancelled() {
        const std::lock_guard lock(mutex_);
        return cancelled_;
    }
    // Waits `ms` or until cancelled.
    void pause(std::int64_t ms) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancelled_; });
    }

    bool play(int hz, int ms) {
#if defined(UPROVIA_HAVE_ALSA)
        QuietAlsa();
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
            return false;
        }
        // 100 ms of buffer: a write never blocks longer than that.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               kSampleRate, 1, 100000) < 0) {
            snd_pcm_close(pcm);
            return false;
        }
        const QByteArray tone = GenerateTone(kSampleRate, hz, ms);
        const auto* samples = reinterpret_cast<const std::int16_t*>(tone.constData());
        const snd_pcm_uframes_t frames = static_cast<snd_pcm_uframes_t>(tone.size()) / 2;
        const snd_pcm_uframes_t chunk = kSampleRate / 50;
        bool ok = true;
        for (snd_pcm_uframes_t done = 0; ok && done < frames && !cancelled();) {
            snd_pcm_sframes_t written =
                snd_pcm_writei(pcm, samples + done, std::min(chunk, frames - done));
            if (written < 0) {
                written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
            }
            ok = written >= 0;
            done += ok ? static_cast<snd_pcm_uframes_t>(written) : 0;
        }
        // What is still in the buffer plays out while we wait for it (or for a cancel).
        snd_pcm_sframes_t left = 0;
        if (ok && snd_pcm_delay(pcm, &left) == 0 && left > 0) {
            pause(left * 1000 / kSampleRate + 1);
        }
        snd_pcm_drop(pcm);
        snd_pcm_close(pcm);
        return ok;
#elif defined(Q_OS_WIN)
        // Beep blocks for the tone's length and cannot be cut short; it is short.
        return Beep(static_cast<DWORD>(hz), static_cast<DWORD>(ms)) != 0;
#else
        static_cast<void>(hz);
        static_cast<void>(ms);
        return false;
#endif
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::thread thread_; // last: starts once the rest is made
};

TonePlayer::TonePlayer(QObject* parent) : QObject(parent) {}

TonePlayer::~TonePlayer() {
    done_ = nullptr; // nobody waits for a tone once the window is gone
    finish();
}

QByteArray TonePlayer::GenerateTone(int rate, int hz, int ms) {
    if (rate <= 0 || ms <= 0) {
        return {};
    }
    const qint64 frames = static_cast<qint64>(rate) * ms / 1000;
    const qint64 fade = std::min<qint64>(frames / 4, rate / 200); // 5 ms
    QByteArray data(static_cast<qsizetype>(frames * 2), '\0');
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
        const auto sample = static_cast<std::int16_t>(std::lround(32767.0 * value));
        std::memcpy(out, &sample, sizeof sample);
        out += sizeof sample;
    }
    return data;
}

void TonePlayer::play(int hz, int ms, std::function<void()> done) {
    finish();
    done_ = std::move(done);
    const int generation = ++generation_;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    // The thread's end comes back to this thread as a queued call, dropped if the player is
    // gone by then (the player joins the thread before it goes).
    sounding_ = std::make_unique<Sounding>(hz, ms, [this, generation, ms, started](bool played) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, ms, started, played] {
                if (generation != generation_) {
                    return;
                }
                // No sound: the step still waits as long as the tone would have lasted.
                const int left =
                    played ? 0 : std::max<int>(0, ms - static_cast<int>(started->elapsed()));
                QTimer::singleShot(left, this, [this, generation] {
                    if (generation == generation_) {
                        finish();
                    }
                });
            },
            Qt::QueuedConnection);
    });
    // A sound system that never lets the tone end must not hold the step forever.
    QTimer::singleShot(ms + kDrainMarginMs, this, [this, generation] {
        if (generation == generation_) {
            finish();
        }
    });
}

void TonePlayer::finish() {
    ++generation_;
    sounding_.reset(); // cuts a tone still sounding short and waits for its thread
    if (done_) {
        std::function<void()> done = std::move(done_);
        done_ = nullptr;
        done();
    }
}
