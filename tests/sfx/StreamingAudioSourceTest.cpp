// Streamed music with silent padding, and generated sounds, on OpenAL Soft's null device.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "sfx/PaddedAudioStream.hpp"
#include "sfx/SoundFunction.hpp"
#include "sfx/StreamingAudioSource.hpp"
#include "sfx/sync/AudioSynchronizer.hpp"
#include "sfx/support/Audio.hpp"
#include "support/LogCapture.hpp"

namespace
{
    using namespace std::chrono_literals;
    using namespace kvn::sfx;

    // Evaluated during static initialisation, before any test runs; the first test asserts that it
    // returned true.
    const bool streamingNullAudio = kvntest::useNullAudio();

    // Never silent: every sample is at least 1000 away from zero.
    std::vector<char> wavBytes(unsigned channels, double seconds)
    {
        // Truncated to whole frames per channel: 0.3 s gives 13230 frames, and 0.5 s gives 22050.
        std::size_t frames = static_cast<std::size_t>(seconds * 44100);
        std::string wav = kvntest::makeWav(channels, 44100, kvntest::makeSamples(channels, frames, [](std::size_t f, unsigned) {
            // Samples alternate between +0.5 and -0.5 so that none is zero, which lets Probe::pass
            // count every zero sample as padding.
            return f % 2 ? 0.5 : -0.5;
        }));
        return std::vector<char>(wav.begin(), wav.end());
    }

    // Pulls chunks the way the streaming thread does, without a thread.
    class Probe : public PaddedAudioStream
    {
    public:
        // The bytes are copied into the member before the body runs, and the stream reads them on
        // every later onGetData, so they must live as long as the Probe.
        explicit Probe(const std::vector<char>& bytes) : bytes(bytes) { EXPECT_TRUE(openFromMemory(this->bytes.data(), this->bytes.size())); }

        // Sound and silent samples until the stream would loop back or end.
        std::pair<std::int64_t, std::int64_t> pass()
        {
            std::int64_t sound = 0;
            std::int64_t silence = 0;
            for (;;)
            {
                Chunk chunk;
                // False means the next pull would loop back or end, but the chunk returned with it
                // still holds samples and is counted before returning.
                bool more = onGetData(chunk);
                for (std::size_t i = 0; i < chunk.sampleCount; ++i)
                    (chunk.samples[i] == 0 ? silence : sound) += 1;
                if (!more)
                    return {sound, silence};
            }
        }
        // Returns the sample position playback resumes from: 0.5 s of stereo at 44100 Hz is 0.5 ×
        // 44100 × 2 = 44100.
        std::int64_t loopBack() { return onLoop(); }
        std::size_t pullOne()
        {
            Chunk chunk;
            onGetData(chunk);
            return chunk.sampleCount;
        }
        void seek(sf::Time offset) { onSeek(offset); }

    private:
        std::vector<char> bytes;
    };

    class FunctionProbe : public SoundFunction
    {
    public:
        using SoundFunction::SoundFunction;
        std::vector<sf::Int16> chunk()
        {
            Chunk data;
            EXPECT_TRUE(onGetData(data));
            return {data.samples, data.samples + data.sampleCount};
        }
    };
}

TEST(PaddedAudioStream, ALoopPastTheEndPlaysTheMusicThenSilence)
{
    ASSERT_TRUE(streamingNullAudio);
    Probe probe(wavBytes(2, 1.0));
    probe.setLoop(true);
    probe.setLoopPoints({sf::seconds(0.5f), sf::seconds(1.0f)});
    probe.setPadding(sf::seconds(0.5f));
    auto first = probe.pass();
    // One second of stereo music gives 2 × 44100 = 88200 sound samples up to the loop end at 1.0
    // s.
    EXPECT_EQ(first.first, 2 * 44100);
    EXPECT_EQ(first.second, 44100); // 0.5 s of stereo silence
    EXPECT_EQ(probe.loopBack(), 44100); // back to 0.5 s
    auto second = probe.pass();
    // From the 0.5 s loop start to the end is 0.5 × 44100 × 2 sound samples, and then the same
    // padding again.
    EXPECT_EQ(second.first, 44100);
    EXPECT_EQ(second.second, 44100);
}

TEST(PaddedAudioStream, ASeekPastTheEndLandsInThePaddingAndOneBeforeItDoesNot)
{
    Probe probe(wavBytes(1, 1.0));
    probe.setPadding(sf::seconds(1.0f));
    // The file holds 1 s of music and 1 s of padding, so 1.2 s lands 0.2 s into the padding and
    // only the last 2.0 − 1.2 s of zeros remains.
    probe.seek(sf::seconds(1.2f));
    auto rest = probe.pass();
    EXPECT_EQ(rest.first, 0);
    EXPECT_EQ(rest.second, 35280); // 0.8 s

    // Seeking back while the padding was being delivered plays the music again.
    probe.seek(sf::seconds(1.5f));
    // A chunk from the padding holds 22050 mono samples, half a second.
    EXPECT_EQ(probe.pullOne(), 22050u);
    probe.seek(sf::Time::Zero);
    auto again = probe.pass();
    // After seeking to zero, the full second of music (44100 mono samples) comes back, and then
    // the full second of padding.
    EXPECT_EQ(again.first, 44100);
    EXPECT_EQ(again.second, 44100);
}

TEST(StreamingAudioSource, LoopEndsDefaultToTheFileAndPaddingKeepsItPlaying)
{
    StreamingAudioSource source(wavBytes(2, 0.3));
    ASSERT_TRUE(source.isOpen());
    EXPECT_TRUE(source.hasMultipleChannels());
    EXPECT_EQ(source.getDuration(), sf::seconds(0.3f));
    EXPECT_EQ(&source.getSynchronizerGenerator(), &sync::SFMLAudioSynchronizer::getGenerator());

    // An end of zero is replaced by the file's own length of 0.3 s, and the 0.1 s offset reaches
    // the stream's loop points.
    source.setLoop({true, sf::seconds(0.1f), sf::Time::Zero});
    EXPECT_EQ(source.getLoop().end, sf::seconds(0.3f));
    EXPECT_EQ(source.getStream().getLoopPoints().offset, sf::seconds(0.1f));

    // Loop to 1.3 s, then switch looping off: the file, then 1 s of silence, then the end.
    source.setLoop({true, sf::Time::Zero, sf::seconds(1.3f)});
    EXPECT_EQ(source.getLoop().end, sf::seconds(1.3f));
    // The loop end may lie past the file; the reported duration stays the file's length.
    EXPECT_EQ(source.getDuration(), sf::seconds(0.3f));
    source.setLoop({false, sf::Time::Zero, sf::seconds(1.3f)});
    // With looping off, the 0.3 s file is followed by 1.3 − 0.3 = 1 s of silence, so the source is
    // still Playing at 0.6 s and stops within the 5 s allowed below.
    source.play();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(source.getStatus(), Playing);
    for (int i = 0; i < 500 && source.getStatus() != Stopped; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(source.getStatus(), Stopped);
}

TEST(StreamingAudioSource, BadLoopPointsAreRejectedButRemembered)
{
    kvntest::LogCapture log({"Music"});
    StreamingAudioSource source(wavBytes(1, 0.5));
    // The 2 s start lies past the 0.5 s file, so the stream keeps a zero offset, while getLoop
    // still returns the start that was asked for.
    source.setLoop({true, sf::seconds(2.0f), sf::seconds(3.0f)});
    EXPECT_TRUE(log.has("loop offset must lie inside the file"));
    EXPECT_EQ(source.getStream().getLoopPoints().offset, sf::Time::Zero);
    EXPECT_EQ(source.getLoop().start, sf::seconds(2.0f));

    // Two bytes are not a sound file: the source fails to open and reports a zero duration.
    StreamingAudioSource broken(std::vector<char>{'n', 'o'});
    EXPECT_FALSE(broken.isOpen());
    EXPECT_EQ(broken.getDuration(), sf::Time::Zero);
}

TEST(SoundFunction, TimeWrapsAtTheDurationAndNeverWithoutOne)
{
    // f(t) = t: the first sample of each chunk shows the generator's time.
    auto identity = [](double t) { return t; };
    // Both produce 4096 samples per chunk at 44100 Hz; only the first wraps its time at 1 s, and a
    // zero duration means no wrap.
    FunctionProbe wrapping(identity, sf::seconds(1.0f), 4096, 44100);
    FunctionProbe endless(identity, sf::Time::Zero, 4096, 44100);
    std::vector<sf::Int16> a;
    std::vector<sf::Int16> b;
    for (int i = 0; i < 12; ++i)
    {
        a = wrapping.chunk();
        b = endless.chunk();
    }
    // After twelve pulls, a and b hold chunk 11.
    ASSERT_EQ(a.size(), 4096u);
    // Chunk 11 starts at 11 x 92879 us = 1.021669 s.
    EXPECT_EQ(a[0], static_cast<sf::Int16>(static_cast<int>(sf::microseconds(21669).asSeconds() * 32767)));
    EXPECT_EQ(b[0], static_cast<sf::Int16>(static_cast<int>(double(sf::microseconds(1021669).asSeconds()) * 32767)));
    EXPECT_LT(b[0], 0); // past 1.0 the 16-bit value wraps

    // Left channel 0.5, right −0.25, 16 frames at 8000 Hz: 32 interleaved samples, with 0.5 ×
    // 32767 = 16383.5 truncated to 16383 and −0.25 × 32767 = −8191.75 truncated to −8191.
    FunctionProbe stereo([](double) { return 0.5; }, [](double) { return -0.25; }, sf::Time::Zero, 16, 8000);
    auto frames = stereo.chunk();
    ASSERT_EQ(frames.size(), 32u);
    EXPECT_EQ(frames[0], 16383);
    EXPECT_EQ(frames[1], -8191);

    // The factory's source is mono at 44100 Hz and can be played right away.
    auto sine = SoundFunction::sine(441.0f, 0.5f);
    EXPECT_EQ(sine->getChannelCount(), 1u);
    EXPECT_EQ(sine->getSampleRate(), 44100u);
    sine->play();
    EXPECT_EQ(sine->getStatus(), sf::SoundSource::Playing);
}
