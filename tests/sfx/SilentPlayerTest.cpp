// The audio player of a process without sound: sources under ids, nothing decoded or heard.

#include <gtest/gtest.h>

#include <vector>

#include "core/support/TestGame.hpp"
#include "sfx/AudioPlayer.hpp"
#include "sfx/support/Audio.hpp"
#include "support/LogCapture.hpp"

namespace
{
    using namespace kvn::sfx;
}

TEST(SilentAudioPlayer, FilesThatExistGetSilentSourcesAndMissingOnesStillFail)
{
    kvn::test::TestGame game;
    // One second of mono at 44100 Hz with every sample at 0.25; the same bytes are stored as both
    // the sound file and the music file.
    std::string wav = kvntest::makeWav(1, 44100, kvntest::makeSamples(1, 44100, [](std::size_t, unsigned) { return 0.25; }));
    game.getMemorySource().setFile("sounds/a.wav", wav);
    game.getMemorySource().setFile("music/song.wav", wav);
    // The text is never decoded, so the player gives it a source like any sound file and it takes
    // id 4.
    game.getMemorySource().setFile("notes.txt", "not a sound, but it is never decoded");
    kvntest::LogCapture log({"SoundPlayer"});
    AudioPlayer player(game, false);

    // The path is written with a backslash, and it still finds the file stored under a forward
    // slash.
    const int still = player.createSource("sounds\\a.wav", false);
    const int loading = player.createSource("sounds/a.wav", true);
    const int streamed = player.createStreamingSource("music/song.wav");
    const int text = player.createSource("notes.txt", false);
    // Each id that succeeds is one more than the one before, starting at 1 in the order of
    // creation.
    EXPECT_EQ(std::vector<int>({still, loading, streamed, text}), std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(player.createSource("sounds/missing.wav", false), 0);
    EXPECT_EQ(player.createSource("sounds/missing.wav", true), 0);
    // The leading slash is gone from the path in the logged error on the next lines.
    EXPECT_EQ(player.createStreamingSource("/music/none.ogg"), 0);
    // The still request and the loading request for the missing file each log the same line, so it
    // appears twice; together with the streaming error that makes three errors in all.
    EXPECT_EQ(log.count("[error] Failed to open audio file 'sounds/missing.wav': file not found"), 2u) << log.str();
    EXPECT_TRUE(log.has("[error] Failed to open streaming audio file 'music/none.ogg': file not found")) << log.str();
    EXPECT_EQ(log.count("[error]"), 3u) << log.str();

    // Nothing is cached or loading, and nothing plays.
    EXPECT_EQ(player.getMemoryUsage(), 0u);
    // The one source made with true still counts as pending, even though nothing is decoded.
    EXPECT_EQ(player.getAsyncLoadPendingCount(), 1);
    player.applyGroup({still, loading, streamed}, Playing, sf::seconds(0.5f));
    AbstractAudioSource* source = player.getSource(streamed);
    ASSERT_NE(source, nullptr);
    EXPECT_NE(source, &player.getNullSource());
    // Playing a silent source leaves it Stopped, and the player lists no active sources.
    source->play();
    EXPECT_EQ(source->getStatus(), Stopped);
    EXPECT_TRUE(player.getActiveSources().empty());

    // Like sources that have ended: gone at the next frame unless kept alive.
    player.getSource(loading)->setKeepAlive(true);
    // Only the keep-alive source survives the frame's clean-up, because each silent source already
    // reads as ended.
    game.update();
    EXPECT_EQ(player.getSource(still), nullptr);
    ASSERT_NE(player.getSource(loading), nullptr);
    EXPECT_TRUE(player.getSource(loading)->isKeepAlive());
    // The flag set on the loading source does not reach the player's shared null source.
    EXPECT_FALSE(player.getNullSource().isKeepAlive());
}
