// Synchronizers over real sources on OpenAL Soft's null device.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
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

    // Set during static initialization, so ALSOFT_DRIVERS names the null backend before any source
    // in this file opens the device.
    const bool nullAudio = kvntest::useNullAudio();

    // Each call makes a new mono 440 Hz resource; sources given the same pointer share it.
    std::shared_ptr<SoundResource> tone(double seconds)
    {
        return std::make_shared<SoundResource>("tone.wav", kvntest::makeTone(1, seconds));
    }

    // One synchronizer of each kind its sources need, as the player builds groups.
    sync::SynchronizerGroup groupOf(std::initializer_list<AbstractAudioSource*> sources)
    {
        sync::SynchronizerGroup group;
        // Pairs each generator with the synchronizer it made, so sources sharing a generator go
        // into one synchronizer; a linear scan serves the few sources a test passes.
        std::vector<std::pair<sync::AudioSynchronizerGeneratorBase*, sync::AudioSynchronizerBase*>> made;
        for (AbstractAudioSource* source : sources)
        {
            auto* generator = &source->getSynchronizerGenerator();
            sync::AudioSynchronizerBase* target = nullptr;
            for (auto& [g, s] : made)
                if (g == generator)
                    target = s;
            if (!target)
            {
                auto created = generator->create();
                // The raw pointer is taken before the owning pointer is moved into the group.
                target = created.get();
                made.emplace_back(generator, target);
                group.add(std::move(created));
            }
            target->addSource(source);
        }
        return group;
    }
}

TEST(AudioSynchronizer, PlayingStoppedStaticSourcesStartsThemFromZero)
{
    ASSERT_TRUE(nullAudio);
    auto resource = tone(2.0);
    StaticAudioSource a(resource);
    StaticAudioSource b(resource);
    // a starts one second in and b at zero; the group's start must take a back to the beginning.
    a.setPlayingOffset(sf::seconds(1.0f));
    auto group = groupOf({&a, &b});
    // Both static sources share one generator, so the group holds a single synchronizer.
    ASSERT_EQ(group.getSynchronizers().size(), 1u);
    group.setState(Playing);
    group.apply();
    EXPECT_EQ(a.getStatus(), Playing);
    EXPECT_EQ(b.getStatus(), Playing);
    EXPECT_LT(a.getPlayingOffset(), sf::seconds(0.5f));
}

TEST(AudioSynchronizer, SeekingKeepsTheStateOfTheFirstSource)
{
    auto resource = tone(3.0);
    StaticAudioSource a(resource);
    StaticAudioSource b(resource);
    for (auto* s : {&a, &b})
    {
        s->play();
        s->pause();
    }
    auto paused = groupOf({&a, &b});
    // Only an offset is set, no state: the sources keep the paused status they had.
    paused.setOffset(sf::seconds(2.0f));
    paused.apply();
    EXPECT_EQ(a.getStatus(), Paused);
    EXPECT_EQ(b.getStatus(), Paused);
    EXPECT_NEAR(a.getPlayingOffset().asSeconds(), 2.0f, 0.01f);
    EXPECT_NEAR(b.getPlayingOffset().asSeconds(), 2.0f, 0.01f);

    StaticAudioSource c(resource);
    StaticAudioSource d(resource);
    auto stopped = groupOf({&c, &d});
    stopped.setOffset(sf::seconds(2.0f));
    // With no state given, stopped sources stay stopped and their offset stays at zero.
    stopped.apply();
    EXPECT_EQ(c.getStatus(), Stopped);
    EXPECT_EQ(c.getPlayingOffset(), sf::Time::Zero);
}

// A group started or moved while its static sources play: the one start call resumes them at the
// offset, where a plain restart would have taken them back to the beginning.
TEST(AudioSynchronizer, PlayingStaticSourcesMoveToTheOffset)
{
    ASSERT_TRUE(nullAudio);
    auto resource = tone(4.0);
    struct Case
    {
        const char* what;
        bool withState;
    };
    // withState chooses whether the group is also told to play; either way both sources are
    // already playing when apply runs.
    for (const Case& c : {Case{"play with an offset", true}, Case{"seek while the first plays", false}})
    {
        SCOPED_TRACE(c.what);
        StaticAudioSource a(resource);
        StaticAudioSource b(resource);
        a.play();
        b.play();
        auto group = groupOf({&a, &b});
        if (c.withState)
            group.setState(Playing);
        group.setOffset(sf::seconds(2.0f));
        group.apply();
        for (StaticAudioSource* s : {&a, &b})
        {
            EXPECT_EQ(s->getStatus(), Playing);
            // A window from just under 2 s to 3 s leaves room for the time that passes between
            // apply and the check.
            EXPECT_GE(s->getPlayingOffset(), sf::seconds(2.0f) - sf::milliseconds(10));
            EXPECT_LT(s->getPlayingOffset(), sf::seconds(3.0f));
        }
    }
}

TEST(AudioSynchronizer, DefaultKindOnlySeeksWithoutAStatus)
{
    NullAudioSource null;
    StaticAudioSource sound(tone(2.0));
    sync::DefaultAudioSynchronizer synchronizer;
    synchronizer.addSource(&null);
    synchronizer.addSource(&sound);
    // The null pointer is not kept, so only the two sources are counted.
    synchronizer.addSource(nullptr);
    EXPECT_EQ(synchronizer.getSources().size(), 2u);
    sound.play();
    synchronizer.setOffset(sf::seconds(1.0f));
    synchronizer.apply();
    EXPECT_EQ(sound.getStatus(), Playing);
    EXPECT_GE(sound.getPlayingOffset(), sf::seconds(1.0f));

    sync::SFMLAudioSynchronizer sfml;
    sfml.addSource(&null); // not a sound-layer source: ignored
    EXPECT_TRUE(sfml.getSources().empty());
    // Applying with an empty source list.
    sfml.apply();
}

TEST(AudioSynchronizer, StaticAndLoadingSourcesStartThroughTwoSynchronizers)
{
    // One worker, so the loader occupies the pool until the gate opens.
    ThreadPool pool(1);
    std::promise<void> release;
    auto gate = release.get_future().share();
    // The loader waits on the shared future, so the sound stays unloaded until set_value below.
    auto loading = std::make_shared<SoundResource>("late.wav", pool, [gate] {
        gate.wait();
        return kvntest::makeTone(1, 2.0);
    });
    StaticAudioSource ready(tone(2.0));
    AsyncAudioSource async(loading, true);
    // The 0.5 s set here is replaced by the group's 1 s offset, as the checks at the end show.
    async.setPlayingOffset(sf::seconds(0.5f));
    auto group = groupOf({&ready, &async});
    // The static and the loading source use different generators, so groupOf makes two
    // synchronizers.
    ASSERT_EQ(group.getSynchronizers().size(), 2u);
    group.setState(Playing);
    group.setOffset(sf::seconds(1.0f));
    // apply runs on another thread because it blocks until the load finishes; the returned
    // future's destructor waits for it even if a check fails.
    auto applied = std::async(std::launch::async, [&] { group.apply(); });
    // The loading source holds the group until its sound has loaded.
    EXPECT_EQ(applied.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(applied.wait_for(5s), std::future_status::ready);
    // Once loaded, the async source is attached to the sound and plays from the group's offset,
    // not its own 0.5 s.
    EXPECT_TRUE(async.isAttached());
    EXPECT_EQ(ready.getStatus(), Playing);
    EXPECT_EQ(async.getStatus(), Playing);
    EXPECT_GE(async.getPlayingOffset(), sf::seconds(1.0f));
    EXPECT_LT(async.getPlayingOffset(), sf::seconds(1.5f));
}
