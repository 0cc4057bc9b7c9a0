// The audio table driven by a Lua test game, as a game object drives the player: the per-frame
// clean-up before each tick, all sources removed at every reset.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "script/support/ScriptTestGame.hpp"
#include "sfx/AudioPlayer.hpp"
#include "sfx/bridge/AudioBridge.hpp"
#include "sfx/support/Audio.hpp"

namespace
{
    // Evaluated during static initialisation; the first test asserts that it returned true.
    const bool nullAudio = kvntest::useNullAudio();

    std::string toneWav(unsigned channels, double seconds)
    {
        std::size_t frames = static_cast<std::size_t>(seconds * 44100);
        return kvntest::makeWav(channels, 44100, kvntest::makeSamples(channels, frames, [](std::size_t f, unsigned) {
            // A quiet sine of amplitude 0.25, the same on every channel; frames counts samples per
            // channel.
            return 0.25 * std::sin(static_cast<double>(f) * 0.05);
        }));
    }

    class AudioTestGame : public kvn::test::ScriptTestGame
    {
    public:
        AudioTestGame()
        {
            // The existing bridge list is copied, the audio bridge is appended, and the list is
            // set back, so scripts get bridge.audio beside the other bridges. The player member is
            // already constructed when this body runs.
            auto bridges = manager.getBridges();
            bridges.push_back(std::make_shared<lua::AudioBridge>(&player));
            manager.setBridges(std::move(bridges));
        }
        // Removes every source while the player is still alive, before the members and the base
        // are destroyed.
        ~AudioTestGame() override { player.removeAllSources(); }

        void reset()
        {
            // The base reset runs first, and only then are the sources removed; the player's cache
            // and its id counter are left as they are.
            ScriptTestGame::reset();
            player.removeAllSources();
        }
        void tick()
        {
            // The player's clean-up of ended sources runs before the script's tick, so the script
            // never sees sources removed in that frame.
            update();
            ScriptTestGame::tick();
        }

        // Bound to the game, whose base part is fully constructed before this member.
        kvn::sfx::AudioPlayer player{*this};
    };

    std::string sourceFile(const std::string& path)
    {
        // Read relative to the source tree; a missing file gives an empty string, which the init
        // script then fails on.
        std::ifstream file(std::string(KVN_SOURCE_DIR) + "/" + path, std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }
}

TEST(AudioScript, TheAudioTableDrivesThePlayer)
{
    ASSERT_TRUE(nullAudio);
    AudioTestGame game;
    game.source().setFile("sounds/mono.wav", toneWav(1, 4.0));
    game.source().setFile("sounds/stereo.wav", toneWav(2, 4.0));
    game.source().setFile("sounds/late.wav", toneWav(2, 4.0));
    game.source().setFile("music/song.wav", toneWav(2, 4.0));
    game.source().setFile("notes.txt", "plain text");
    game.setScript("init", sourceFile("tests/sfx/games/audio/scripts/init.lua"));
    game.reset();
    ASSERT_TRUE(game.manager.hasInitSucceeded()) << game.manager.getError();
    // At most 5000 ticks, each about 1 ms apart, until the script sets done; a script error stops
    // the test at the tick where it happened.
    for (int i = 0; i < 5000 && !game.global<bool>("done"); ++i)
    {
        game.tick();
        ASSERT_TRUE(game.manager.getError().empty()) << game.manager.getError();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(game.global<bool>("done"));
    EXPECT_EQ(game.global<int>("failed"), 0);
    EXPECT_GT(game.global<int>("passed"), 40);
}

TEST(AudioScript, AResetRemovesEverySourceButKeepsTheCacheAndTheIdCounter)
{
    AudioTestGame game;
    game.source().setFile("sounds/mono.wav", toneWav(1, 0.5));
    game.setScript("init", "bridge.script.setEventFunction(function() end) return true");
    game.reset();
    // The first source after a reset with a fresh counter gets id 1.
    auto first = game.run("local id = bridge.audio.createStaticSource('sounds/mono.wav', false) bridge.audio.play(id) return id");
    ASSERT_TRUE(first.valid()) << first.getErrorText();
    EXPECT_EQ(first.get<int>(0), 1);
    std::uint64_t cached = game.player.getMemoryUsage();
    EXPECT_GT(cached, 0u);
    game.reset();
    // Source 1 is gone after the reset, so it is not playing, and the next id is 2 because the
    // counter survives the reset.
    auto after = game.run("return bridge.audio.isPlaying(1), bridge.audio.createStaticSource('sounds/mono.wav', false)");
    ASSERT_TRUE(after.valid()) << after.getErrorText();
    EXPECT_FALSE(after.get<bool>(0));
    EXPECT_EQ(after.get<int>(1), 2);
    // The decoded sound stays cached across the reset, so the memory use does not change.
    EXPECT_EQ(game.player.getMemoryUsage(), cached);
}
