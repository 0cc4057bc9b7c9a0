// The engine's additions to the sound layer on OpenAL Soft's null device: filters, the filter
// slot, grouped start and pause, and prepared streams.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <AL/al.h>
#include <dlfcn.h>

#include "sfx/sound/Sound.hpp"
#include "sfx/sound/SoundFilter.hpp"
#include "sfx/support/Audio.hpp"
#include "sfx/support/ToneStream.hpp"
#include "support/Wait.hpp"

namespace
{
    using namespace std::chrono_literals;
    using sf::SoundSource;

    const bool nullAudio = kvntest::useNullAudio();

    template <typename Pred> bool waitFor(Pred pred, std::chrono::milliseconds limit = 3000ms)
    {
        return kvntest::waitUntil(pred, limit, 5ms);
    }

    // While set, a thread that starts an OpenAL source is descheduled right after, as on a
    // loaded machine; the mixer goes on meanwhile.
    std::atomic<bool> slowAfterSourcePlay{false};

    void group(SoundSource::Status status, std::initializer_list<kvn::SoundSource*> sources)
    {
        kvn::SoundSource::setGroupStatus(status, sources.begin(), sources.size());
    }

    void group(SoundSource::Status status, sf::Time offset, std::initializer_list<kvn::SoundSource*> sources)
    {
        kvn::SoundSource::setGroupStatus(status, offset, sources.begin(), sources.size());
    }
}

TEST(SoundFilter, ParametersStartAtOneAndRoundTrip)
{
    ASSERT_TRUE(nullAudio);
    kvn::LowPassFilter low;
    EXPECT_FLOAT_EQ(low.getGain(), 1.0f);
    EXPECT_FLOAT_EQ(low.getGainHF(), 1.0f);
    low.setGain(0.3f);
    low.setGainHF(0.25f);
    EXPECT_FLOAT_EQ(low.getGain(), 0.3f);
    EXPECT_FLOAT_EQ(low.getGainHF(), 0.25f);

    kvn::HighPassFilter high;
    EXPECT_FLOAT_EQ(high.getGainLF(), 1.0f);
    high.setGain(0.5f);
    high.setGainLF(0.125f);
    EXPECT_FLOAT_EQ(high.getGain(), 0.5f);
    EXPECT_FLOAT_EQ(high.getGainLF(), 0.125f);

    kvn::BandPassFilter band;
    band.setGain(0.75f);
    band.setGainLF(0.5f);
    band.setGainHF(0.25f);
    EXPECT_FLOAT_EQ(band.getGain(), 0.75f);
    EXPECT_FLOAT_EQ(band.getGainLF(), 0.5f);
    EXPECT_FLOAT_EQ(band.getGainHF(), 0.25f);
    EXPECT_NE(low.getId(), high.getId());
}

TEST(SoundFilter, AFilterMadeBeforeAnySoundStillWorks)
{
    // The filter opens the device itself; without it there is no context to make it in.
    kvn::LowPassFilter filter;
    EXPECT_NE(filter.getId(), 0u);
    filter.setGainHF(0.5f);
    EXPECT_FLOAT_EQ(filter.getGainHF(), 0.5f);
}

TEST(SoundFilter, SlotKeepsTheLastFilterAndNullClearsIt)
{
    auto buffer = kvntest::makeTone(1, 0.5);
    kvn::Sound sound;
    sound.setBuffer(*buffer);
    kvn::LowPassFilter a;
    kvn::HighPassFilter b;
    sound.setFilter(&a);
    sound.setFilter(&b);
    EXPECT_EQ(sound.getFilter(), &b);
    sound.setFilter(nullptr);
    EXPECT_EQ(sound.getFilter(), nullptr);
}

TEST(SoundGroup, PlayResumesPausedSoundsWhereTheyWere)
{
    auto buffer = kvntest::makeTone(1, 3.0);
    kvn::Sound a;
    kvn::Sound b;
    a.setBuffer(*buffer);
    b.setBuffer(*buffer);
    for (auto [sound, offset] : {std::pair{&a, 0.5f}, std::pair{&b, 1.5f}})
    {
        sound->play();
        sound->setPlayingOffset(sf::seconds(offset));
        sound->pause();
    }
    group(SoundSource::Playing, {&a, &b});
    EXPECT_EQ(a.getStatus(), SoundSource::Playing);
    EXPECT_EQ(b.getStatus(), SoundSource::Playing);
    EXPECT_GE(a.getPlayingOffset(), sf::seconds(0.5f));
    EXPECT_GE(b.getPlayingOffset(), sf::seconds(1.5f));

    group(SoundSource::Paused, {&a, &b});
    EXPECT_EQ(a.getStatus(), SoundSource::Paused);
    EXPECT_EQ(b.getStatus(), SoundSource::Paused);
}

TEST(SoundGroup, OneStoppedSoundRestartsTheWholeGroupFromZero)
{
    auto buffer = kvntest::makeTone(1, 3.0);
    kvn::Sound paused;
    kvn::Sound stopped;
    paused.setBuffer(*buffer);
    stopped.setBuffer(*buffer);
    paused.play();
    paused.setPlayingOffset(sf::seconds(2.0f));
    paused.pause();
    group(SoundSource::Playing, {&paused, &stopped});
    EXPECT_EQ(paused.getStatus(), SoundSource::Playing);
    EXPECT_EQ(stopped.getStatus(), SoundSource::Playing);
    EXPECT_LT(paused.getPlayingOffset(), sf::seconds(0.5f));
    EXPECT_LT(stopped.getPlayingOffset(), sf::seconds(0.5f));
}

TEST(SoundGroup, StopWithAnOffsetStopsAndMovesNothing)
{
    auto buffer = kvntest::makeTone(1, 3.0);
    kvntest::ToneStream stream(1, 3.0);
    kvn::Sound sound;
    sound.setBuffer(*buffer);
    sound.play();
    stream.play();
    int seeks = stream.getSeekCount();
    group(SoundSource::Stopped, sf::seconds(1.0f), {&sound, &stream});
    EXPECT_EQ(sound.getStatus(), SoundSource::Stopped);
    EXPECT_EQ(stream.getStatus(), SoundSource::Stopped);
    EXPECT_EQ(sound.getPlayingOffset(), sf::Time::Zero);
    // Stopping rewinds the stream to zero; the offset is never sought.
    EXPECT_EQ(stream.getSeekCount(), seeks + 1);
    EXPECT_EQ(stream.getPlayingOffset(), sf::Time::Zero);

    group(SoundSource::Playing, {}); // an empty group changes nothing
}

TEST(SoundStream, PlaysPausesStopsAndEndsByItself)
{
    kvntest::ToneStream stream(2, 0.3);
    EXPECT_EQ(stream.getStatus(), SoundSource::Stopped);
    stream.play();
    EXPECT_EQ(stream.getStatus(), SoundSource::Playing);
    EXPECT_TRUE(waitFor([&] { return stream.isReady(); }));
    stream.pause();
    EXPECT_EQ(stream.getStatus(), SoundSource::Paused);
    stream.play();
    EXPECT_EQ(stream.getStatus(), SoundSource::Playing);
    EXPECT_TRUE(waitFor([&] { return stream.getStatus() == SoundSource::Stopped; }));
    // Playing again after the end starts from the beginning.
    stream.play();
    EXPECT_EQ(stream.getStatus(), SoundSource::Playing);
    std::this_thread::sleep_for(50ms);
    EXPECT_LT(stream.getPlayingOffset(), sf::seconds(0.3f));
    stream.stop();
    EXPECT_EQ(stream.getStatus(), SoundSource::Stopped);
    EXPECT_EQ(stream.getPlayingOffset(), sf::Time::Zero);
}

TEST(SoundStream, PrepareLeavesAPlayingStreamPausedAtTheOffset)
{
    kvntest::ToneStream stream(1, 5.0);
    stream.play();
    EXPECT_TRUE(waitFor([&] { return stream.isReady(); }));
    stream.prepare(sf::seconds(2.0f));
    ASSERT_TRUE(waitFor([&] { return stream.isReady(); }));
    EXPECT_EQ(stream.getStatus(), SoundSource::Paused);
    EXPECT_NEAR(stream.getPlayingOffset().asSeconds(), 2.0f, 0.001f);
    std::this_thread::sleep_for(50ms);
    EXPECT_NEAR(stream.getPlayingOffset().asSeconds(), 2.0f, 0.001f);
}

TEST(SoundStream, GroupedStartWithOffsetWaitsForTheFirstBuffers)
{
    kvntest::ToneStream a(1, 5.0);
    kvntest::ToneStream b(2, 5.0);
    group(SoundSource::Playing, sf::seconds(1.0f), {&a, &b});
    EXPECT_TRUE(a.isReady());
    EXPECT_TRUE(b.isReady());
    EXPECT_EQ(a.getStatus(), SoundSource::Playing);
    EXPECT_EQ(b.getStatus(), SoundSource::Playing);
    EXPECT_GE(a.getPlayingOffset(), sf::seconds(1.0f));
    EXPECT_GE(b.getPlayingOffset(), sf::seconds(1.0f));
    EXPECT_LT(a.getPlayingOffset(), sf::seconds(2.0f));

    group(SoundSource::Paused, sf::seconds(3.0f), {&a, &b});
    EXPECT_EQ(a.getStatus(), SoundSource::Paused);
    EXPECT_EQ(b.getStatus(), SoundSource::Paused);
    EXPECT_NEAR(a.getPlayingOffset().asSeconds(), 3.0f, 0.001f);
    EXPECT_NEAR(b.getPlayingOffset().asSeconds(), 3.0f, 0.001f);
}

// Every caller in this program, the engine's streams included, reaches OpenAL through this.
extern "C" void alSourcePlay(ALuint source)
{
    using Play = void (*)(ALuint);
    static const auto real = reinterpret_cast<Play>(dlsym(RTLD_NEXT, "alSourcePlay"));
    real(source);
    if (slowAfterSourcePlay)
        std::this_thread::sleep_for(60ms);
}

TEST(SoundStream, APreparedStreamSoundsNothingUntilItStarts)
{
    // A prepared stream's thread must not start its source, however late it runs after that:
    // the mixer would play a slice of it and move it past its offset.
    struct Slow
    {
        Slow() { slowAfterSourcePlay = true; }
        ~Slow() { slowAfterSourcePlay = false; }
    } slow;
    kvntest::ToneStream a(1, 5.0);
    kvntest::ToneStream b(2, 5.0);
    a.prepare(sf::seconds(2.0f));
    ASSERT_TRUE(waitFor([&] { return a.isReady(); }));
    EXPECT_EQ(a.getStatus(), SoundSource::Paused);
    EXPECT_NEAR(a.getPlayingOffset().asSeconds(), 2.0f, 0.001f);

    // Also a stream that played before: its stopped source is reused.
    b.play();
    ASSERT_TRUE(waitFor([&] { return b.isReady(); }));
    group(SoundSource::Paused, sf::seconds(3.0f), {&a, &b});
    std::this_thread::sleep_for(50ms);
    for (kvntest::ToneStream* stream : {&a, &b})
    {
        EXPECT_EQ(stream->getStatus(), SoundSource::Paused);
        EXPECT_NEAR(stream->getPlayingOffset().asSeconds(), 3.0f, 0.001f);
    }

    // Started, both go on from there.
    group(SoundSource::Playing, {&a, &b});
    EXPECT_EQ(a.getStatus(), SoundSource::Playing);
    EXPECT_TRUE(waitFor([&] { return a.getPlayingOffset() > sf::seconds(3.05f) && b.getPlayingOffset() > sf::seconds(3.05f); }));
}

TEST(SoundStream, AStreamPreparedPastItsEndStillBecomesReady)
{
    // The grouped wait has no time limit: a stream whose data has run out must not hold it.
    kvntest::ToneStream stream(1, 0.5);
    kvntest::ToneStream other(1, 5.0);
    group(SoundSource::Playing, sf::seconds(2.0f), {&stream, &other});
    EXPECT_TRUE(stream.isReady());
    EXPECT_TRUE(waitFor([&] { return stream.getStatus() == SoundSource::Stopped; }));
    EXPECT_EQ(other.getStatus(), SoundSource::Playing);

    // Nor must a stream that has no format (nothing was opened).
    struct Empty : kvn::SoundStream
    {
        bool onGetData(Chunk&) override { return false; }
        void onSeek(sf::Time) override {}
    } empty;
    group(SoundSource::Playing, sf::seconds(1.0f), {&empty, &other});
    EXPECT_EQ(empty.getStatus(), SoundSource::Stopped);
    EXPECT_EQ(other.getStatus(), SoundSource::Playing);
}
