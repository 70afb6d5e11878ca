#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

// The step tones: a sine of 16-bit samples played on the default sound output (ALSA's
// "default" device on Linux, the system's Beep on Windows) from a thread of its own, so the
// window never waits on the sound system. Without a sound output (or when it fails) the same
// time passes in silence, so a step always waits as long.
class TonePlayer final : public QObject {
public:
    explicit TonePlayer(QObject* parent = nullptr);
    ~TonePlayer() override;

    // Starts a tone of hz for ms; done runs once on this thread when it has ended. A tone still
    // sounding is cut short first (its done runs then).
    void play(int hz, int ms, std::function<void()> done);

    // ms of a sine at hz as mono signed 16-bit samples (native byte order) at `rate` samples a
    // second, with a short fade at both ends so the tone does not click.
    static QByteArray GenerateTone(int rate, int hz, int ms);

private:
    void finish();

    class Sounding; // the thread that plays the current tone
    std::unique_ptr<Sounding> sounding_;
    std::function<void()> done_;
    int generation_ = 0; // tells a finished tone's calls from the current tone's
};
