// The audio player over a game with an in-memory resource tree, on OpenAL Soft's null device.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/support/TestGame.hpp"
#include "sfx/AsyncAudioSource.hpp"
#include "sfx/AudioPlayer.hpp"
#include "sfx/SoundResource.hpp"
#include "sfx/StaticAudioSource.hpp"
#include "sfx/StreamingAudioSource.hpp"
#include "sfx/support/Audio.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"
#include "support/Wait.hpp"

namespace
{
    using namespace std::chrono_literals;
    using namespace kvn::sfx;

    const bool playerNullAudio = kvntest::useNullAudio();

    // Builds a sine tone at 44100 Hz whose length in frames is seconds × 44100, so 1.0 s gives
    // 44100 frames and 0.25 s gives 11025. The lambda ignores the channel, so every channel
    // carries the same samples.
    std::string toneWav(unsigned channels, double seconds)
    {
        std::size_t frames = static_cast<std::size_t>(seconds * 44100);
        return kvntest::makeWav(channels, 44100, kvntest::makeSamples(channels, frames, [](std::size_t f, unsigned) {
            return 0.25 * std::sin(static_cast<double>(f) * 0.05);
        }));
    }

    // Streams opened on this source hold their first read until release() is called.
    class GatedSource : public kvn::test::MemorySource
    {
    public:
        // Only read() waits on the gate, while seek, tell and getSize forward at once. Opening a
        // file and asking its size does not block; the first read does.
        class Stream : public sf::InputStream
        {
        public:
            Stream(std::unique_ptr<sf::InputStream> inner, GatedSource& gate) : inner(std::move(inner)), gate(gate) {}
            sf::Int64 read(void* data, sf::Int64 size) override
            {
                gate.wait();
                return inner->read(data, size);
            }
            sf::Int64 seek(sf::Int64 position) override { return inner->seek(position); }
            sf::Int64 tell() override { return inner->tell(); }
            sf::Int64 getSize() override { return inner->getSize(); }

        private:
            std::unique_ptr<sf::InputStream> inner;
            // This is a plain reference to the owning source, so a stream must not outlive it.
            // GatedGame's destructor drains the pool for this reason.
            GatedSource& gate;
        };

        // A missing file still yields null, so failures surface as they would from MemorySource.
        // Only streams that exist are wrapped.
        std::unique_ptr<sf::InputStream> open(const std::string& path) override
        {
            auto inner = MemorySource::open(path);
            return inner ? std::make_unique<Stream>(std::move(inner), *this) : nullptr;
        }
        // The flag is set under the mutex before notifying, so a reader that checks the predicate
        // cannot miss the change. The flag is never reset, so once released every later read on
        // every stream passes straight through.
        void release()
        {
            {
                std::lock_guard lock(mutex);
                open_ = true;
            }
            changed.notify_all();
        }
        // The predicate form rechecks the flag after each wakeup, so spurious wakeups do not let a
        // read through early.
        void wait()
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return open_; });
        }

    private:
        std::mutex mutex;
        std::condition_variable changed;
        bool open_ = false;
    };

    class GatedGame : public kvn::test::TestGame
    {
    public:
        // Release has to come first. A pool task blocked in read() would otherwise never finish,
        // and drain() would wait forever. Draining before the members are destroyed keeps any task
        // from reading through a destroyed GatedSource.
        ~GatedGame() override
        {
            gated->release();
            getThreadPool()->drain();
        }
        res::AbstractSource* getResourceSource() override { return gated.get(); }
        std::shared_ptr<GatedSource> gated = std::make_shared<GatedSource>();
    };

    // Polls the predicate every 5 ms for at most 10 s. Tests pass lambdas that also call
    // game.update(), because some state only changes at a frame.
    template <typename Pred> bool waitFor(Pred pred)
    {
        return kvntest::waitUntil(pred, 10s, 5ms);
    }

    // The file set covers three cases. "sounds/deep/c.wav" sits below a subfolder, "soundsX/d.wav"
    // shares the "sounds" prefix without being inside that folder, and "notes.txt" exists but is
    // not audio.
    struct PlayerTest : testing::Test
    {
        PlayerTest()
        {
            game.getMemorySource().setFile("sounds/a.wav", toneWav(1, 1.0));
            game.getMemorySource().setFile("sounds/b.wav", toneWav(2, 0.5));
            game.getMemorySource().setFile("sounds/deep/c.wav", toneWav(1, 0.25));
            game.getMemorySource().setFile("soundsX/d.wav", toneWav(1, 0.25));
            game.getMemorySource().setFile("music/song.wav", toneWav(2, 1.0));
            game.getMemorySource().setFile("notes.txt", "not a sound at all");
        }
        kvn::test::TestGame game;
        // Declared after game, so the player is built once the game exists and destroyed before
        // it.
        AudioPlayer player{game};
    };
}

// Ids come from one counter shared by static and streaming sources. addSource(nullptr) answers 0
// without using an id, and removeAllSources does not rewind the counter, so the next id is 4.
// After removal, lookups give null from getSource and the shared null source from getSourceOrNull.
TEST_F(PlayerTest, IdsStartAtOneAndAreNeverReused)
{
    ASSERT_TRUE(playerNullAudio);
    EXPECT_EQ(player.createSource("sounds/a.wav", false), 1);
    EXPECT_EQ(player.createSource("sounds/b.wav", false), 2);
    EXPECT_EQ(player.createStreamingSource("music/song.wav"), 3);
    EXPECT_EQ(player.addSource(nullptr), 0);
    player.removeAllSources();
    EXPECT_EQ(player.getSource(1), nullptr);
    EXPECT_EQ(&player.getSourceOrNull(1), &player.getNullSource());
    EXPECT_EQ(player.createSource("sounds/a.wav", false), 4);
}

// The logged path is normalised: backslashes become slashes, and leading and doubled slashes are
// dropped. Synchronous and asynchronous creation log the same text, which is why the count reaches
// 2 after two attempts.
TEST_F(PlayerTest, FailuresAnswerZeroAndLogTheNormalisedPath)
{
    kvntest::LogCapture log({"SoundPlayer"});
    EXPECT_EQ(player.createSource("\\sounds//missing.wav", false), 0);
    EXPECT_TRUE(log.has("[error] Failed to open audio file 'sounds/missing.wav': file not found"));
    EXPECT_EQ(player.createSource("sounds\\missing.wav", true), 0);
    EXPECT_EQ(log.count("Failed to open audio file 'sounds/missing.wav': file not found"), 2u);
    EXPECT_EQ(player.createSource("notes.txt", false), 0);
    EXPECT_TRUE(log.has("[error] Failed to open audio file 'notes.txt': invalid audio format"));
    EXPECT_EQ(player.createStreamingSource("/music/none.ogg"), 0);
    EXPECT_TRUE(log.has("[error] Failed to open streaming audio file 'music/none.ogg': file not found"));
    EXPECT_EQ(player.createStreamingSource("notes.txt"), 0);
    EXPECT_TRUE(log.has("[error] Failed to open streaming audio file 'notes.txt': invalid audio format"));
    // A failed creation leaves no decoded buffer behind.
    EXPECT_EQ(player.getMemoryUsage(), 0u);
    EXPECT_TRUE(player.getActiveSources().empty());
    // Failed creations leave no source behind: the next id is still the first.
    EXPECT_EQ(player.createSource("sounds/a.wav", false), 1);
}

// For each damaged file, both creation paths must answer 0 and log a detail after "invalid audio
// format (". The later count of 2 is one message from createSource and one from the pool load,
// because the streaming message has its own wording.
TEST_F(PlayerTest, DamagedFilesAreRefusedAtOnceWithTheirNames)
{
    // Headers that claim 2^36-1 frames in 42 bytes, 65,535 channels at 2^32-1 Hz, 2^31-1 Hz,
    // 32,767 channels and 2^40 frames in 5 KB; setup headers libvorbis builds no decoder from; a
    // WAV data chunk before its format chunk.
    kvntest::LogCapture log({"SoundPlayer"});
    for (const char* name : {"crash-flac-claims-2-36-frames.flac", "crash-wav-65535-channels.wav", "crash-wav-2-31-hz.wav",
                             "crash-wav-32767-channels.wav", "crash-vorbis-huge-granule.ogg", "crash-vorbis-damaged-setup.ogg",
                             "crash-vorbis-chained-damaged-setup.ogg", "crash-wav-data-before-format.wav"})
    {
        SCOPED_TRACE(name);
        const std::string path = std::string("damaged/") + name;
        const std::string bytes = kvntest::readFile(std::string(KVN_SOURCE_DIR "/fuzz/corpus/sound/") + name);
        ASSERT_FALSE(bytes.empty());
        game.getMemorySource().setFile(path, bytes);
        EXPECT_EQ(player.createSource(path, false), 0);
        EXPECT_EQ(player.createStreamingSource(path), 0);
        EXPECT_TRUE(log.has("[error] Failed to open audio file '" + path + "': invalid audio format ("));
        EXPECT_TRUE(log.has("[error] Failed to open streaming audio file '" + path + "': invalid audio format ("));
        // Loaded on the pool, it ends failed with the same error.
        auto resource = player.loadSound(path, true);
        // Even for a file that cannot be decoded, an asynchronous load still hands back a
        // resource. Its failure shows only through waitLoaded().
        ASSERT_NE(resource, nullptr);
        EXPECT_FALSE(resource->waitLoaded());
        EXPECT_EQ(log.count("Failed to open audio file '" + path + "': invalid audio format ("), 2u);
    }
    EXPECT_TRUE(player.getActiveSources().empty());
    EXPECT_EQ(player.createSource("sounds/a.wav", false), 1);
}

// The cache key is the normalised path, so two spellings and the sync/async flag all reach one
// resource. Each source still gets its own id. Memory usage counts the shared buffer once, not
// once per source, and grows only when a new path is loaded.
TEST_F(PlayerTest, OneCachedSoundPerPathWhateverItsSlashes)
{
    auto a = player.loadSound("sounds\\a.wav", false);
    auto b = player.loadSound("/sounds//a.wav", true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->getPath(), "sounds/a.wav");
    int first = player.createSource("sounds/a.wav", false);
    int second = player.createSource("sounds\\a.wav", false);
    EXPECT_NE(first, second);
    EXPECT_EQ(player.getMemoryUsage(), 44100u * 2u);
    player.loadSound("sounds/b.wav", false);
    EXPECT_EQ(player.getMemoryUsage(), 44100u * 2u + 2u * 44100u * 2u);
}

// getActiveSources lists only playing and paused sources, in no promised order, hence the sort.
// Stopped sources are removed at the next update unless marked keep-alive.
TEST_F(PlayerTest, StoppedSourcesGoAtTheNextFrameUnlessKeptAlive)
{
    int idle = player.createSource("sounds/a.wav", false);
    int kept = player.createSource("sounds/a.wav", false);
    int playing = player.createSource("sounds/a.wav", false);
    int paused = player.createStreamingSource("music/song.wav");
    player.getSource(kept)->setKeepAlive(true);
    player.getSource(playing)->play();
    player.getSource(paused)->play();
    player.getSource(paused)->pause();
    auto active = player.getActiveSources();
    std::sort(active.begin(), active.end());
    EXPECT_EQ(active, (std::vector<int>{playing, paused}));
    game.update();
    EXPECT_EQ(player.getSource(idle), nullptr);
    ASSERT_NE(player.getSource(kept), nullptr);
    EXPECT_EQ(player.getSource(kept)->getStatus(), Stopped);
    EXPECT_NE(player.getSource(playing), nullptr);
    EXPECT_NE(player.getSource(paused), nullptr);
    // Played to its end, a sound goes too.
    EXPECT_TRUE(waitFor([&] {
        game.update();
        return player.getSource(playing) == nullptr;
    }));
}

// The MODIFIED event drops the cached resource, so the next load decodes the 0.25 s file. The
// source already playing keeps the old 1 s buffer and its Playing status.
TEST_F(PlayerTest, ChangedFilesAreDecodedAgainWhileOldSourcesPlayOn)
{
    int playing = player.createSource("sounds/a.wav", false);
    player.getSource(playing)->play();
    auto before = player.loadSound("sounds/a.wav", false);
    game.getMemorySource().setFile("sounds/a.wav", toneWav(1, 0.25));
    game.getMemorySource().fireEvent(res::ResourceEvent(res::ResourceEvent::MODIFIED, "sounds/a.wav"));
    auto after = player.loadSound("sounds/a.wav", false);
    EXPECT_NE(before, after);
    EXPECT_EQ(after->getBuffer().getDuration(), sf::seconds(0.25f));
    EXPECT_EQ(player.getSource(playing)->getStatus(), Playing);
    EXPECT_EQ(player.getSource(playing)->getDuration(), sf::seconds(1.0f));
}

// A dropped path is detected as a new resource pointer on reload. "sounds" matches the file of
// that name and everything under "sounds/", but not "soundsX". "sounds/" matches only below the
// folder, and the empty path matches everything.
TEST_F(PlayerTest, AFolderEventDropsTheFolderAndWhatIsBelowIt)
{
    struct Case
    {
        std::string path;
        std::vector<std::string> dropped;
    };
    const std::vector<std::string> all = {"sounds", "sounds/a.wav", "sounds/deep/c.wav", "soundsX/d.wav"};
    game.getMemorySource().setFile("sounds", toneWav(1, 0.1)); // a file named like the folder
    const Case cases[] = {
        {"sounds", {"sounds", "sounds/a.wav", "sounds/deep/c.wav"}},
        {"sounds/", {"sounds/a.wav", "sounds/deep/c.wav"}},
        {"sounds/deep", {"sounds/deep/c.wav"}},
        {"", all},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("event for '" + c.path + "'");
        // Every path is reloaded before each event, so each case compares against fresh resources
        // rather than ones dropped by the previous case.
        std::map<std::string, std::shared_ptr<SoundResource>> loaded;
        for (const std::string& path : all)
            loaded[path] = player.loadSound(path, false);
        player.onResourceEvent(res::ResourceEvent(res::ResourceEvent::INVALIDATED, c.path));
        for (const std::string& path : all)
        {
            bool dropped = std::find(c.dropped.begin(), c.dropped.end(), path) != c.dropped.end();
            EXPECT_EQ(player.loadSound(path, false) != loaded[path], dropped) << path;
        }
    }
    auto kept = player.loadSound("sounds/a.wav", false);
    player.onResourceEvent(res::ResourceEvent(16, "sounds/a.wav")); // unknown kinds change nothing
    EXPECT_EQ(player.loadSound("sounds/a.wav", false), kept);
    // clearCache drops everything, so the same path yields a new resource.
    player.clearCache();
    EXPECT_NE(player.loadSound("sounds/a.wav", false), kept);
}

// Reads are gated, so asynchronous loads stay pending until release(). The pending count is 1
// before any request and returns to 1 once everything finishes, so the test measures each request
// against that base.
TEST(AudioPlayerAsync, LoadsOnThePoolAndAttachesAtTheNextFrame)
{
    GatedGame game;
    game.gated->setFile("sounds/a.wav", toneWav(2, 1.0));
    game.gated->setFile("sounds/bad.wav", "RIFF but nothing after it");
    AudioPlayer player(game);
    EXPECT_EQ(player.getAsyncLoadPendingCount(), 1);
    // Capacity is the game thread pool's thread count.
    EXPECT_EQ(player.getAsyncLoadCapacity(), static_cast<int>(game.getThreadPool()->getThreadCount()));

    int id = player.createSource("sounds/a.wav", true);
    EXPECT_EQ(player.getAsyncLoadPendingCount(), 2);
    int bad = player.createSource("sounds/bad.wav", true);
    ASSERT_NE(id, 0);
    ASSERT_NE(bad, 0);
    EXPECT_EQ(player.getAsyncLoadPendingCount(), 3);
    auto* source = dynamic_cast<AsyncAudioSource*>(player.getSource(id));
    ASSERT_NE(source, nullptr);
    // These calls are made while nothing is attached, so the source only remembers them. An
    // update() before the release does not attach anything, because the load is still blocked in
    // read().
    source->pause();
    source->setPlayingOffset(sf::seconds(0.5f));
    player.getSource(bad)->play();
    game.update();
    EXPECT_EQ(source->getStatus(), Paused);
    EXPECT_FALSE(source->isAttached());

    // A synchronous request for a sound still loading gets a source that waits for it as well.
    int waiting = player.createSource("sounds/a.wav", false);
    EXPECT_NE(dynamic_cast<AsyncAudioSource*>(player.getSource(waiting)), nullptr);

    // Once the reads go through, both loads finish and the count falls back to its base. The next
    // update() attaches the good sound with the remembered pause and 0.5 s offset.
    game.gated->release();
    ASSERT_TRUE(waitFor([&] { return player.getAsyncLoadPendingCount() == 1; }));
    game.update();
    EXPECT_TRUE(source->isAttached());
    EXPECT_EQ(source->getStatus(), Paused);
    EXPECT_NEAR(source->getPlayingOffset().asSeconds(), 0.5f, 0.01f);
    // The failed load reads stopped and goes; the failed resource stays cached.
    EXPECT_EQ(player.getSource(bad), nullptr);
    EXPECT_TRUE(player.loadSound("sounds/bad.wav", false)->isFailed());
    // Loaded now: a new source is a static one.
    EXPECT_NE(dynamic_cast<StaticAudioSource*>(player.getSource(player.createSource("sounds/a.wav", true))), nullptr);
}

// Unknown ids (99 and 0) are skipped. Static and streaming sources share the SFML synchronizer
// kind, so the group holds one synchronizer with all three sources.
TEST_F(PlayerTest, GroupsHoldOneSynchronizerPerKindAndSkipUnknownIds)
{
    int a = player.createSource("sounds/a.wav", false);
    int b = player.createSource("sounds/b.wav", false);
    int stream = player.createStreamingSource("music/song.wav");
    auto group = player.createSynchronizerGroup({a, 99, b, stream, 0});
    ASSERT_EQ(group.getSynchronizers().size(), 1u);
    auto* sfml = dynamic_cast<sync::SFMLAudioSynchronizer*>(group.getSynchronizers()[0].get());
    ASSERT_NE(sfml, nullptr);
    EXPECT_EQ(sfml->getSources().size(), 3u);

    // The offsets are checked with >= because playback moves past 0.25 s between the call and the
    // check. Passing nullopt as the offset leaves positions as they are.
    player.applyGroup({a, b, stream, 99}, Playing, sf::seconds(0.25f));
    for (int id : {a, b, stream})
    {
        EXPECT_EQ(player.getSource(id)->getStatus(), Playing) << id;
        EXPECT_GE(player.getSource(id)->getPlayingOffset(), sf::seconds(0.25f)) << id;
    }
    player.applyGroup({a, b, stream}, Stopped, std::nullopt);
    for (int id : {a, b, stream})
        EXPECT_EQ(player.getSource(id)->getStatus(), Stopped) << id;
}
