#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sfx/sound/SoundStream.hpp"

namespace kvn::sfx
{

// A sound generated from a function of time in seconds (values -1..1), one or two channels.
// The time wraps around at the duration when that is positive. Never ends by itself.
class SoundFunction : public kvn::SoundStream
{
public:
    using Function = std::function<double(double)>;

    SoundFunction(bool stereo, Function left, Function right, sf::Time duration, std::uint64_t samplesPerChunk, unsigned int sampleRate);
    SoundFunction(Function left, Function right, sf::Time duration, std::uint64_t samplesPerChunk, unsigned int sampleRate);
    SoundFunction(Function function, sf::Time duration, std::uint64_t samplesPerChunk, unsigned int sampleRate);
    ~SoundFunction() override;

    // amplitude x sin(frequency x t x 2 pi), one period long, 4096 samples a chunk at 44100 Hz.
    static std::unique_ptr<SoundFunction> sine(float frequency, float amplitude);

protected:
    bool onGetData(Chunk& data) override;
    void onSeek(sf::Time offset) override;

private:
    bool stereo;
    Function left;
    Function right;
    sf::Time duration;
    sf::Time position;
    sf::Time chunkDuration;
    double step;
    std::vector<sf::Int16> samples;
};

} // namespace kvn::sfx
