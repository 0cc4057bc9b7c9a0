// What the sound layer's additions do to the mixed output, recorded by OpenAL Soft's wave backend
// (real time, 32-bit float stereo at 44.1 kHz, written when the device closes).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sfx/StreamingAudioSource.hpp"
#include "sfx/sound/Sound.hpp"
#include "sfx/sound/SoundFilter.hpp"
#include "support/TempDir.hpp"
#include "sfx/support/Audio.hpp"

namespace
{
    using namespace std::chrono_literals;

    // One output file for the whole process: OpenAL Soft reads its configuration once.
    kvntest::TempDir& outputDir()
    {
        static kvntest::TempDir dir("kvn-wave");
        return dir;
    }

    // Points OpenAL Soft at the wave file. Done by the first test that needs it rather than at
    // start-up, so that a program holding other sound tests keeps their device set-up for them.
    bool configureWaveOutput()
    {
        static const bool configured = [] {
            std::string conf = outputDir() / "alsoft.conf";
            kvntest::writeFile(conf, "[general]\ndrivers = wave\n[wave]\nfile = " + (outputDir() / "out.wav") + "\n");
            ::unsetenv("ALSOFT_DRIVERS");
            ::setenv("ALSOFT_CONF", conf.c_str(), 1);
            return true;
        }();
        return configured;
    }

    // Runs body while the device is open, then closes it (every sound-layer object gone) and
    // reads what was written.
    template <typename Body> kvntest::FloatWav record(Body body)
    {
        body();
        return kvntest::readFloatWav(kvntest::readFile(outputDir() / "out.wav"));
    }

    // Index of the first frame whose sample on the channel exceeds the level; -1 when none.
    long firstAbove(const kvntest::FloatWav& wav, unsigned channel, float level)
    {
        for (std::size_t f = 0; f * wav.channels + channel < wav.samples.size(); ++f)
            if (std::fabs(wav.samples[f * wav.channels + channel]) > level)
                return static_cast<long>(f);
        return -1;
    }

    double rms(const kvntest::FloatWav& wav, unsigned channel)
    {
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = channel; i < wav.samples.size(); i += wav.channels, ++n)
            sum += double(wav.samples[i]) * wav.samples[i];
        return n ? std::sqrt(sum / n) : 0.0;
    }

    // A stereo buffer that sounds on one channel only (stereo sources are not placed in space,
    // so each lands on its own output channel).
    std::unique_ptr<sf::SoundBuffer> oneSided(unsigned channel, double seconds, const std::function<double(std::size_t)>& fn)
    {
        std::size_t frames = static_cast<std::size_t>(seconds * 44100);
        return kvntest::makeBuffer(2, 44100, kvntest::makeSamples(2, frames, [&](std::size_t f, unsigned c) {
            return c == channel ? fn(f) : 0.0;
        }));
    }
}

TEST(WaveOutput, GroupedStartBeginsBothSourcesOnTheSameSample)
{
    ASSERT_TRUE(configureWaveOutput());
    auto wav = record([] {
        auto left = oneSided(0, 0.3, [](std::size_t) { return 0.5; });
        auto right = oneSided(1, 0.3, [](std::size_t) { return 0.5; });
        kvn::Sound a;
        kvn::Sound b;
        a.setBuffer(*left);
        b.setBuffer(*right);
        // Let the device run a while first, so the start does not fall on the first mix.
        std::this_thread::sleep_for(100ms);
        kvn::SoundSource* group[] = {&a, &b};
        kvn::SoundSource::setGroupStatus(sf::SoundSource::Playing, group, 2);
        EXPECT_EQ(a.getStatus(), sf::SoundSource::Playing);
        EXPECT_EQ(b.getStatus(), sf::SoundSource::Playing);
        std::this_thread::sleep_for(400ms);
    });
    ASSERT_EQ(wav.channels, 2u);
    long startLeft = firstAbove(wav, 0, 0.01f);
    long startRight = firstAbove(wav, 1, 0.01f);
    ASSERT_GT(startLeft, 0);
    EXPECT_EQ(startLeft, startRight);
}

TEST(WaveOutput, LowPassFilterLowersAHighTone)
{
    ASSERT_TRUE(configureWaveOutput());
    auto tone = [](std::size_t f) { return 0.5 * std::sin(2.0 * M_PI * 6000.0 * static_cast<double>(f) / 44100.0); };
    auto wav = record([&] {
        auto left = oneSided(0, 0.5, tone);
        auto right = oneSided(1, 0.5, tone);
        kvn::Sound plain;
        kvn::Sound filtered;
        plain.setBuffer(*left);
        filtered.setBuffer(*right);
        kvn::LowPassFilter filter;
        filter.setGainHF(0.25f);
        filtered.setFilter(&filter);
        kvn::SoundSource* group[] = {&plain, &filtered};
        kvn::SoundSource::setGroupStatus(sf::SoundSource::Playing, group, 2);
        std::this_thread::sleep_for(700ms);
        filtered.setFilter(nullptr);
    });
    ASSERT_EQ(wav.channels, 2u);
    double plain = rms(wav, 0);
    double filtered = rms(wav, 1);
    ASSERT_GT(plain, 0.05);
    // About 0.18 at 6 kHz: the filter's shelf is not gainHF itself.
    EXPECT_LT(filtered / plain, 0.3);
    EXPECT_GT(filtered / plain, 0.05);
}

TEST(WaveOutput, AMusicLoopPastTheFileEndPlaysHalfMusicHalfSilencePerPass)
{
    ASSERT_TRUE(configureWaveOutput());
    // A 1 s file looped from 0.5 s to 1.5 s: the file, 0.5 s of silence, then per pass 0.5 s of
    // music and 0.5 s of silence. No sample of the file is zero, so every silent run is padding.
    auto wav = record([] {
        std::string file = kvntest::makeWav(2, 44100, kvntest::makeSamples(2, 44100, [](std::size_t f, unsigned) {
            return f % 2 ? 0.5 : -0.5;
        }));
        kvn::sfx::StreamingAudioSource music(std::vector<char>(file.begin(), file.end()));
        ASSERT_TRUE(music.isOpen());
        music.setLoop({true, sf::seconds(0.5f), sf::seconds(1.5f)});
        std::this_thread::sleep_for(100ms);
        music.play();
        // The five runs checked below take 3 s; the rest is room for a late first fill on a
        // busy machine (or under a sanitizer), which would otherwise cut the last run short.
        std::this_thread::sleep_for(4000ms);
        music.stop();
    });
    ASSERT_EQ(wav.channels, 2u);
    // Lengths of the runs of sound and silence on the left channel, from the first sound on.
    std::vector<std::pair<bool, long>> runs;
    for (std::size_t f = static_cast<std::size_t>(std::max(0L, firstAbove(wav, 0, 0.01f))); f * 2 < wav.samples.size(); ++f)
    {
        bool sound = std::fabs(wav.samples[f * 2]) > 0.01f;
        if (runs.empty() || runs.back().first != sound)
            runs.emplace_back(sound, 0);
        ++runs.back().second;
    }
    ASSERT_GE(runs.size(), 5u);
    const long tolerance = 441; // 10 ms
    EXPECT_TRUE(runs[0].first);
    EXPECT_NEAR(runs[0].second, 44100, tolerance);
    for (std::size_t i = 1; i < 5; ++i)
    {
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(runs[i].first, i % 2 == 0);
        EXPECT_NEAR(runs[i].second, 22050, tolerance);
    }
}
