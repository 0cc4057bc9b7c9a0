#pragma once

// Sound fixtures and audio-device set-up for the sound tests: the device is chosen through
// OpenAL Soft's environment before the first sound object opens it.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SFML/Audio/SoundBuffer.hpp>

namespace kvntest
{

// The null backend: sources play in real time and nothing is heard.
inline bool useNullAudio()
{
    ::unsetenv("ALSOFT_CONF");
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    return true;
}

// Interleaved 16-bit frames: fn(frame, channel) in -1..1.
inline std::vector<std::int16_t> makeSamples(unsigned channels, std::size_t frames, const std::function<double(std::size_t, unsigned)>& fn)
{
    std::vector<std::int16_t> samples(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < channels; ++c)
            samples[f * channels + c] = static_cast<std::int16_t>(std::lround(fn(f, c) * 32767.0));
    return samples;
}

inline std::unique_ptr<sf::SoundBuffer> makeBuffer(unsigned channels, unsigned rate, const std::vector<std::int16_t>& samples)
{
    auto buffer = std::make_unique<sf::SoundBuffer>();
    if (!buffer->loadFromSamples(samples.data(), samples.size(), channels, rate))
        return nullptr;
    return buffer;
}

// A buffer holding a sine tone of the given length.
inline std::unique_ptr<sf::SoundBuffer> makeTone(unsigned channels, double seconds, double frequency = 440.0, unsigned rate = 44100)
{
    std::size_t frames = static_cast<std::size_t>(seconds * rate);
    return makeBuffer(channels, rate, makeSamples(channels, frames, [&](std::size_t f, unsigned) {
        return 0.5 * std::sin(2.0 * M_PI * frequency * static_cast<double>(f) / rate);
    }));
}

// A 16-bit PCM WAV file image.
inline std::string makeWav(unsigned channels, unsigned rate, const std::vector<std::int16_t>& samples)
{
    std::string out;
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); };
    std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    out += "RIFF";
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(rate);
    u32(rate * channels * 2);
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out += "data";
    u32(dataBytes);
    for (std::int16_t s : samples)
        u16(static_cast<std::uint16_t>(s));
    return out;
}

// The samples of a 32-bit float WAV file (the wave backend's output), interleaved; empty when the
// file is not one.
struct FloatWav
{
    unsigned channels = 0;
    unsigned rate = 0;
    std::vector<float> samples;
};

inline FloatWav readFloatWav(const std::string& bytes)
{
    FloatWav wav;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return wav;
    auto u32 = [&](std::size_t at) { std::uint32_t v; std::memcpy(&v, bytes.data() + at, 4); return v; };
    auto u16 = [&](std::size_t at) { std::uint16_t v; std::memcpy(&v, bytes.data() + at, 2); return v; };
    std::size_t at = 12;
    unsigned bits = 0;
    while (at + 8 <= bytes.size())
    {
        std::string id = bytes.substr(at, 4);
        std::size_t size = u32(at + 4);
        std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size())
        {
            wav.channels = u16(body + 2);
            wav.rate = u32(body + 4);
            bits = u16(body + 14);
        }
        else if (id == "data")
        {
            // The header may not hold the final size: take what is there.
            std::size_t end = size == 0 || body + size > bytes.size() ? bytes.size() : body + size;
            if (bits != 32)
                return {};
            wav.samples.resize((end - body) / 4);
            std::memcpy(wav.samples.data(), bytes.data() + body, wav.samples.size() * 4);
            return wav;
        }
        at = body + size + (size & 1);
    }
    return {};
}

} // namespace kvntest
