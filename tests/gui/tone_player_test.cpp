// The step tones: samples of the right length and loudness that fade in and out, and a tone
// that always ends through its done, once, whether a sound output plays it or not, and at once
// when the next tone cuts it short.
#include "window/tone_player.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

std::vector<std::int16_t> Samples(const QByteArray& pcm) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(pcm.size()) / 2);
    std::memcpy(samples.data(), pcm.constData(), samples.size() * 2);
    return samples;
}

TEST(TonePlayer, GeneratesHalfScaleSineThatFadesInAndOut) {
    const std::vector<std::int16_t> samples = Samples(TonePlayer::GenerateTone(44100, 1000, 300));
    ASSERT_EQ(samples.size(), 13230U); // 300 ms at 44100 a second
    int peak = 0;
    for (const std::int16_t sample : samples) {
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    EXPECT_NEAR(peak, 16384, 2);
    EXPECT_EQ(samples.front(), 0);
    EXPECT_LT(std::abs(static_cast<int>(samples.back())), 200) << "it fades out";
    // 1000 Hz: a full period every 44.1 samples, so it crosses zero upwards 300 times.
    int upwards = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        upwards += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
    }
    EXPECT_NEAR(upwards, 300, 1);
    EXPECT_TRUE(TonePlayer::GenerateTone(44100, 1000, 0).isEmpty());
}

TEST(TonePlayer, EndsThroughDoneOnceAndTheNextToneCutsItShort) {
    TonePlayer player;
    int firstDone = 0;
    int secondDone = 0;
    player.play(1000, 5000, [&] { ++firstDone; });
    EXPECT_EQ(firstDone, 0);
    player.play(300, 30, [&] { ++secondDone; });
    EXPECT_EQ(firstDone, 1) << "cut short by the next tone";
    QTRY_COMPARE_WITH_TIMEOUT(secondDone, 1, 5000);
    QTest::qWait(50); // no late second call from the tone's thread or its timers
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(secondDone, 1);
}

// The window going away with a tone sounding ends the tone without calling anybody back.
TEST(TonePlayer, GoesWithATonePlaying) {
    int done = 0;
    {
        TonePlayer player;
        player.play(1000, 5000, [&] { ++done; });
    }
    QTest::qWait(20);
    EXPECT_EQ(done, 0);
}

} // namespace

#if defined(Q_OS_UNIX)
// Whatever the sound output (none at all on a station without a sound card), a tone writes
// nothing on stderr: the sound library's complaints would bury the program's own messages.
TEST(TonePlayer, WritesNothingOnStderr) {
    QTemporaryFile caught;
    ASSERT_TRUE(caught.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(::dup2(caught.handle(), STDERR_FILENO), 0);
    int done = 0;
    {
        TonePlayer player;
        player.play(1000, 30, [&] { ++done; });
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 5000);
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    caught.seek(0);
    EXPECT_EQ(caught.readAll(), QByteArray());
}
#endif
