/*
 * Generates sound chunk by chunk from one or two functions of time. Each request fills a fixed
 * buffer of frames by calling the functions at steps of 1/sampleRate from the current position,
 * then moves the position on by one chunk's duration. Seeking only sets that position, which the
 * next chunk starts from.
 */
#include "sfx/SoundFunction.hpp"

#include <cmath>
#include <numbers>

namespace kvn::sfx
{

SoundFunction::SoundFunction(bool isStereo, Function l, Function r, sf::Time d, std::uint64_t samplesPerChunk, unsigned int sampleRate)
    : stereo(isStereo), left(std::move(l)), right(std::move(r)), duration(d),
      chunkDuration(sf::microseconds(sampleRate ? static_cast<sf::Int64>(samplesPerChunk * 1000000 / sampleRate) : 0)),
      step(1.0 / sampleRate), samples(static_cast<std::size_t>(samplesPerChunk * (isStereo ? 2 : 1)), 0)
{
    initialize(stereo ? 2 : 1, sampleRate);
}

SoundFunction::SoundFunction(Function l, Function r, sf::Time d, std::uint64_t samplesPerChunk, unsigned int sampleRate)
    : SoundFunction(true, std::move(l), std::move(r), d, samplesPerChunk, sampleRate)
{
}

SoundFunction::SoundFunction(Function function, sf::Time d, std::uint64_t samplesPerChunk, unsigned int sampleRate)
    : SoundFunction(false, std::move(function), [](double) { return 0.0; }, d, samplesPerChunk, sampleRate)
{
}

SoundFunction::~SoundFunction()
{
    // Playback stops before the functions and the buffer that onGetData reads are destroyed.
    stop();
}

std::unique_ptr<SoundFunction> SoundFunction::sine(float frequency, float amplitude)
{
    auto fn = [frequency, amplitude](double t) { return amplitude * std::sin(frequency * t * 2.0 * std::numbers::pi); };
    return std::make_unique<SoundFunction>(fn, sf::seconds(1.0f / frequency), 4096, 44100);
}

bool SoundFunction::onGetData(Chunk& data)
{
    sf::Int64 t0 = position.asMicroseconds();
    // Wrapping happens only at the start of a chunk; within a chunk t runs on past the duration.
    if (duration > sf::Time::Zero)
        t0 %= duration.asMicroseconds();
    double t = static_cast<double>(sf::microseconds(t0).asSeconds());
    // Values outside -1..1 wrap around in the 16-bit conversion.
    auto sample = [](double v) { return static_cast<sf::Int16>(static_cast<int>(v * 32767)); };
    if (!stereo)
    {
        for (sf::Int16& s : samples)
        {
            s = sample(left(t));
            t += step;
        }
    }
    else
    {
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
        {
            samples[i] = sample(left(t));
            samples[i + 1] = sample(right(t));
            t += step;
        }
    }
    position += chunkDuration;
    data.samples = samples.data();
    data.sampleCount = samples.size();
    return true;
}

void SoundFunction::onSeek(sf::Time offset)
{
    position = offset;
}

} // namespace kvn::sfx
