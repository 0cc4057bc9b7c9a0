#include <benchmark/benchmark.h>

#include "sfx/StreamingAudioSource.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // Without a sound card the null device still mixes in real time.
    const bool nullDevice = [] {
        ::setenv("ALSOFT_DRIVERS", "null", 0);
        return true;
    }();

    // A 16-bit stereo 44.1 kHz WAV of a quiet tone, held in memory as a music file would be.
    std::vector<char> musicFile(double seconds)
    {
        const std::uint32_t rate = 44100;
        const std::uint16_t channels = 2;
        const std::uint32_t frames = static_cast<std::uint32_t>(seconds * rate);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * channels);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(8000.0 * std::sin(static_cast<double>(i / channels) * 0.03));
        const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
        std::string out;
        auto put = [&](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); };
        auto u32 = [&](std::uint32_t v) { put(&v, 4); };
        auto u16 = [&](std::uint16_t v) { put(&v, 2); };
        put("RIFF", 4);
        u32(36 + dataBytes);
        put("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(channels);
        u32(rate);
        u32(rate * channels * 2);
        u16(channels * 2);
        u16(16);
        put("data", 4);
        u32(dataBytes);
        put(samples.data(), dataBytes);
        return std::vector<char>(out.begin(), out.end());
    }

    double processCpuSeconds()
    {
        timespec ts{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
}

// CPU spent by the whole process (streaming threads, decoding, the device's mixer) while N
// looping music streams play, as a share of one core per stream. Each iteration is 200 ms of
// wall time; with no streams the figure is the idle cost of the device alone.
static void BM_PlayingStreamsCpu(benchmark::State& state)
{
    benchmark::DoNotOptimize(nullDevice);
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<char> file = musicFile(10.0);
    std::vector<std::unique_ptr<kvn::sfx::StreamingAudioSource>> streams;
    for (std::size_t i = 0; i < count; ++i)
    {
        streams.push_back(std::make_unique<kvn::sfx::StreamingAudioSource>(file));
        streams.back()->setLoop({true, sf::Time::Zero, sf::Time::Zero});
        streams.back()->play();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // first buffers filled
    double cpu = 0;
    double wall = 0;
    for (auto _ : state)
    {
        const double cpu0 = processCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cpu += processCpuSeconds() - cpu0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    for (auto& stream : streams)
        stream->stop();
    state.counters["cpu_share"] = cpu / wall;
    if (count > 0)
        state.counters["cpu_share_per_stream"] = cpu / wall / static_cast<double>(count);
}
BENCHMARK(BM_PlayingStreamsCpu)->Arg(0)->Arg(1)->Arg(4)->Arg(16)->Iterations(10)->Unit(benchmark::kMillisecond);

// From prepare(offset) on a stopped music stream to the moment it reads ready (its first
// buffers decoded and queued), as a grouped start waits for it.
static void BM_StreamPrepareToReady(benchmark::State& state)
{
    benchmark::DoNotOptimize(nullDevice);
    kvn::sfx::StreamingAudioSource music(musicFile(10.0));
    kvn::SoundSource& source = music.getSoundSource();
    int step = 0;
    for (auto _ : state)
    {
        const sf::Time offset = sf::seconds(static_cast<float>(step++ % 9));
        const auto start = std::chrono::steady_clock::now();
        source.prepare(offset);
        while (!source.isReady())
            std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        music.stop();
    }
}
BENCHMARK(BM_StreamPrepareToReady)->UseManualTime()->Unit(benchmark::kMicrosecond);
