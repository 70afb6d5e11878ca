#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

#include <functional>

class QAudioSink;
class QBuffer;

// The step tones, generated as PCM and played on the default audio output. Without an audio
// output (or when it fails) the same time passes in silence, so a step always waits as long.
class TonePlayer final : public QObject {
public:
    explicit TonePlayer(QObject* parent = nullptr);
    ~TonePlayer() override;

    // Starts a tone of hz for ms; done runs once on this thread when it has ended. A tone still
    // sounding is cut short first (its done runs then).
    void play(int hz, int ms, std::function<void()> done);

    // ms of a sine at hz in the given format (mono or more channels, 8/16/32-bit or float),
    // with a short fade at both ends so the tone does not click.
    static QByteArray GenerateTone(const QAudioFormat& format, int hz, int ms);

private:
    void finish();

    QAudioSink* sink_ = nullptr;
    QBuffer* buffer_ = nullptr;
    std::function<void()> done_;
    int generation_ = 0; // tells a finished tone's timers from the current tone's
};
