// Static, asynchronously loaded and null audio sources on OpenAL Soft's null device.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/ThreadPool.hpp"
#include "sfx/AsyncAudioSource.hpp"
#include "sfx/SoundResource.hpp"
#include "sfx/StaticAudioSource.hpp"
#include "sfx/sync/AudioSynchronizer.hpp"
#include "sfx/support/Audio.hpp"

namespace
{
    using namespace std::chrono_literals;
    using namespace kvn::sfx;
    using Filter = AbstractAudioSource::FilterSettings;

    const bool sourceNullAudio = kvntest::useNullAudio();

    // Builds a resource that is loaded already from a buffer in memory. The name is only a label.
    std::shared_ptr<SoundResource> loaded(unsigned channels, double seconds)
    {
        return std::make_shared<SoundResource>("tone.wav", kvntest::makeTone(channels, seconds));
    }

    // A resource whose load finishes (or fails) only when the test says so.
    struct PendingLoad
    {
        // A single worker thread runs the loader, which blocks on the future until the test
        // supplies a buffer or null.
        ThreadPool pool{1};
        std::promise<std::unique_ptr<sf::SoundBuffer>> result;
        std::shared_ptr<SoundResource> resource;

        PendingLoad()
        {
            // The future is move-only, so the loader lambda captures a shared pointer to it.
            auto future = std::make_shared<std::future<std::unique_ptr<sf::SoundBuffer>>>(result.get_future());
            resource = std::make_shared<SoundResource>("late.wav", pool, [future] { return future->get(); });
        }
        // If the test already set a value, set_value throws future_error, which is swallowed here.
        ~PendingLoad()
        {
            // A test that stopped early must not leave the resource waiting for ever.
            try
            {
                result.set_value(nullptr);
            }
            catch (const std::future_error&)
            {
            }
        }
        // Waits for the load to complete, so a following update() sees the final state rather than
        // a race.
        void finish(std::unique_ptr<sf::SoundBuffer> buffer)
        {
            result.set_value(std::move(buffer));
            resource->waitLoaded();
        }
    };

    // Reads the volume applied to the underlying sound. The tests show it on a 0–100 scale, so
    // setVolume(0.5) reads as 50 when no distance gain applies.
    float layerVolume(AbstractSFMLAudioSource& source)
    {
        return source.getSoundSource().getLayerSource().getVolume();
    }
}

// The loop end defaults to the sound's duration, and the filter defaults to type 0 with unit
// gains.
TEST(StaticAudioSource, StartsStoppedAtFullVolumeWithoutFilter)
{
    ASSERT_TRUE(sourceNullAudio);
    StaticAudioSource source(loaded(1, 0.5));
    EXPECT_EQ(source.getStatus(), Stopped);
    EXPECT_FLOAT_EQ(source.getVolume(), 1.0f);
    EXPECT_FLOAT_EQ(source.getPitch(), 1.0f);
    Filter filter = source.getFilter();
    EXPECT_EQ(filter.type, 0);
    EXPECT_FLOAT_EQ(filter.gain, 1.0f);
    EXPECT_FLOAT_EQ(filter.gainLF, 1.0f);
    EXPECT_FLOAT_EQ(filter.gainHF, 1.0f);
    EXPECT_EQ(source.getDuration(), sf::seconds(0.5f));
    auto loop = source.getLoop();
    EXPECT_FALSE(loop.active);
    EXPECT_EQ(loop.start, sf::Time::Zero);
    EXPECT_EQ(loop.end, sf::seconds(0.5f));
    EXPECT_FALSE(source.isKeepAlive());
    EXPECT_EQ(&source.getSynchronizerGenerator(), &sync::SFMLAudioSynchronizer::getGenerator());
}

TEST(StaticAudioSource, StatusFollowsPlayPauseStop)
{
    StaticAudioSource source(loaded(2, 2.0));
    source.play();
    EXPECT_EQ(source.getStatus(), Playing);
    source.pause();
    EXPECT_EQ(source.getStatus(), Paused);
    source.setPlayingOffset(sf::seconds(1.0f));
    EXPECT_NEAR(source.getPlayingOffset().asSeconds(), 1.0f, 0.01f);
    source.play();
    EXPECT_EQ(source.getStatus(), Playing);
    source.stop();
    EXPECT_EQ(source.getStatus(), Stopped);
}

// The start and end points passed in are ignored. Only the active flag is stored, and the loop
// stays 0 to full duration.
TEST(StaticAudioSource, LoopPointsOnlySwitchLooping)
{
    StaticAudioSource source(loaded(1, 1.0));
    source.setLoop({true, sf::seconds(0.25f), sf::seconds(0.5f)});
    auto loop = source.getLoop();
    EXPECT_TRUE(loop.active);
    EXPECT_EQ(loop.start, sf::Time::Zero);
    EXPECT_EQ(loop.end, sf::seconds(1.0f));
}

// For stereo, the cases follow volume × 100 / (1 + attenuation × (distance − minDistance) /
// minDistance), with a factor of 1 inside the minimum distance. For 30, 10 and 2 that is 50 / (1 +
// 2 × 20 / 10) = 10.
TEST(StaticAudioSource, DistanceGainIsSetByHandOnlyForMoreThanOneChannel)
{
    struct Case
    {
        unsigned channels;
        float distance;
        float minDistance;
        float attenuation;
        float expectedLayerVolume;
    };
    const Case cases[] = {
        {1, 100.0f, 1.0f, 1.0f, 50.0f}, // OpenAL attenuates mono sounds itself
        {2, 100.0f, 1.0f, 1.0f, 0.5f},  // 50 / (1 * 99 + 1)
        {2, 0.5f, 1.0f, 1.0f, 50.0f},   // inside the minimum distance: factor 1
        {2, 30.0f, 10.0f, 2.0f, 10.0f}, // 50 / (2 * 2 + 1)
        {2, 100.0f, 1.0f, 0.0f, 50.0f}, // no attenuation
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.distance);
        StaticAudioSource source(loaded(c.channels, 0.1));
        source.setPosition({c.distance, 0.0f, 0.0f});
        source.setMinDistance(c.minDistance);
        source.setAttenuation(c.attenuation);
        source.setVolume(0.5f);
        EXPECT_FLOAT_EQ(source.getVolume(), 0.5f);
        EXPECT_NEAR(layerVolume(source), c.expectedLayerVolume, 1e-3f);
        EXPECT_FLOAT_EQ(source.getAttenuation(), c.attenuation);
        EXPECT_FLOAT_EQ(source.getMinDistance(), c.minDistance);
        EXPECT_EQ(source.getPosition(), sf::Vector3f(c.distance, 0.0f, 0.0f));
    }
    // Moving a stereo source recomputes its gain.
    StaticAudioSource stereo(loaded(2, 0.1));
    stereo.setVolume(0.5f);
    EXPECT_NEAR(layerVolume(stereo), 50.0f, 1e-3f);
    stereo.setPosition({0.0f, 0.0f, 100.0f});
    EXPECT_NEAR(layerVolume(stereo), 0.5f, 1e-3f);
}

// Fields that a filter type does not use read back as 1. Type 0 and unknown types remove the
// filter entirely, so the underlying sound has a null filter.
TEST(StaticAudioSource, FilterSettingsRoundTrip)
{
    struct Case
    {
        Filter set;
        Filter expected;
    };
    const Case cases[] = {
        {{1, 0.5f, 0.25f, 0.75f}, {1, 0.5f, 1.0f, 0.75f}},   // low-pass has no gainLF
        {{2, 0.5f, 0.25f, 0.75f}, {2, 0.5f, 0.25f, 1.0f}},   // high-pass has no gainHF
        {{3, 0.5f, 0.25f, 0.75f}, {3, 0.5f, 0.25f, 0.75f}},
        {{7, 0.5f, 0.25f, 0.75f}, {0, 1.0f, 1.0f, 1.0f}},    // unknown types remove the filter
        {{0, 0.5f, 0.25f, 0.75f}, {0, 1.0f, 1.0f, 1.0f}},
    };
    StaticAudioSource source(loaded(1, 0.1));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.set.type);
        source.setFilter(c.set);
        Filter got = source.getFilter();
        EXPECT_EQ(got.type, c.expected.type);
        EXPECT_FLOAT_EQ(got.gain, c.expected.gain);
        EXPECT_FLOAT_EQ(got.gainLF, c.expected.gainLF);
        EXPECT_FLOAT_EQ(got.gainHF, c.expected.gainHF);
        EXPECT_EQ(source.getSoundSource().getFilter() == nullptr, c.expected.type == 0);
    }
}

// update() returns true while the load is pending. Before loading, the channel count is unknown
// and treated as mono, so distance 100 leaves the layer volume at 50. Once a stereo buffer
// attaches, the hand-applied gain brings it to 0.5.
TEST(AsyncAudioSource, RemembersRequestsUntilAttachedThenPausesAtTheOffset)
{
    PendingLoad load;
    AsyncAudioSource source(load.resource, true);
    EXPECT_TRUE(source.update());
    source.setVolume(0.5f);
    source.setPosition({100.0f, 0.0f, 0.0f});
    source.setLoop({true, {}, {}});
    source.play();
    EXPECT_EQ(source.getStatus(), Playing);
    source.pause();
    source.setPlayingOffset(sf::seconds(1.5f));
    EXPECT_EQ(source.getStatus(), Paused);
    EXPECT_EQ(source.getPlayingOffset(), sf::seconds(1.5f));
    EXPECT_EQ(source.getDuration(), sf::Time::Zero); // never blocks while loading
    EXPECT_FALSE(source.hasMultipleChannels());
    EXPECT_NEAR(layerVolume(source), 50.0f, 1e-3f);
    EXPECT_TRUE(source.update());

    load.finish(kvntest::makeTone(2, 3.0));
    EXPECT_FALSE(source.update());
    EXPECT_TRUE(source.isAttached());
    EXPECT_EQ(source.getStatus(), Paused);
    EXPECT_NEAR(source.getPlayingOffset().asSeconds(), 1.5f, 0.01f);
    // The offset is checked again after the sleep, to show the restored pause holds and playback
    // does not start.
    std::this_thread::sleep_for(50ms);
    EXPECT_NEAR(source.getPlayingOffset().asSeconds(), 1.5f, 0.01f);
    EXPECT_EQ(source.getDuration(), sf::seconds(3.0f));
    EXPECT_TRUE(source.getLoop().active);
    // Stereo now: the distance gain is applied by hand, and the restored gain is not 0.
    EXPECT_NEAR(layerVolume(source), 0.5f, 1e-3f);

    source.play();
    EXPECT_EQ(source.getStatus(), Playing);
    EXPECT_FALSE(source.update());
}

// A failed load settles the source at Stopped. Later play() calls only change the remembered
// status, because nothing is ever attached.
TEST(AsyncAudioSource, AFailedLoadEndsStoppedAndNeverPlays)
{
    PendingLoad load;
    AsyncAudioSource source(load.resource, true);
    source.play();
    EXPECT_TRUE(source.update());
    load.finish(nullptr);
    EXPECT_FALSE(source.update());
    EXPECT_EQ(source.getStatus(), Stopped);
    source.play();
    EXPECT_EQ(source.getStatus(), Playing); // only a remembered request: nothing is attached
    EXPECT_FALSE(source.isAttached());
    EXPECT_EQ(source.getDuration(), sf::Time::Zero);
}

// A synchronous source blocks in getDuration() until the load ends. The call runs on another
// thread, and the 50 ms timeout shows it is still waiting before the value is set.
TEST(AsyncAudioSource, ASynchronousRequestWaitsForTheDuration)
{
    PendingLoad load;
    AsyncAudioSource source(load.resource, false);
    auto duration = std::async(std::launch::async, [&] { return source.getDuration(); });
    EXPECT_EQ(duration.wait_for(50ms), std::future_status::timeout);
    load.result.set_value(kvntest::makeTone(1, 0.75));
    ASSERT_EQ(duration.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(duration.get(), sf::seconds(0.75f));
    EXPECT_EQ(&source.getSynchronizerGenerator(), &sync::AsyncAudioSynchronizer::getGenerator());
}

// Setters are ignored. Getters answer fixed values: volume 0, pitch 1, minimum distance 1, no loop
// and no filter.
TEST(NullAudioSource, AnswersNeutralValues)
{
    NullAudioSource source;
    source.play();
    source.setVolume(0.5f);
    source.setPitch(2.0f);
    source.setPosition({1.0f, 2.0f, 3.0f});
    source.setFilter({1, 0.5f, 0.5f, 0.5f});
    source.setLoop({true, sf::seconds(1.0f), sf::seconds(2.0f)});
    EXPECT_EQ(source.getStatus(), Stopped);
    EXPECT_EQ(source.getDuration(), sf::Time::Zero);
    EXPECT_EQ(source.getPlayingOffset(), sf::Time::Zero);
    EXPECT_FLOAT_EQ(source.getVolume(), 0.0f);
    EXPECT_FLOAT_EQ(source.getPitch(), 1.0f);
    EXPECT_FALSE(source.getLoop().active);
    EXPECT_EQ(source.getLoop().end, sf::Time::Zero);
    EXPECT_EQ(source.getPosition(), sf::Vector3f());
    EXPECT_FLOAT_EQ(source.getAttenuation(), 0.0f);
    EXPECT_FLOAT_EQ(source.getMinDistance(), 1.0f);
    EXPECT_EQ(source.getFilter().type, 0);
    EXPECT_FLOAT_EQ(source.getFilter().gainHF, 1.0f);
    EXPECT_FALSE(source.update());
    EXPECT_EQ(&source.getSynchronizerGenerator(), &sync::DefaultAudioSynchronizer::getGenerator());
}
