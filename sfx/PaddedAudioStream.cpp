#include "sfx/PaddedAudioStream.hpp"

#include <algorithm>
#include <array>

namespace kvn::sfx
{

namespace
{
    constexpr std::int64_t SilenceSamples = 32768;

    // The data of every padding chunk: 65536 zero bytes, kept until exit.
    const sf::Int16* silence()
    {
        static const std::array<sf::Int16, SilenceSamples> block{};
        return block.data();
    }
}

PaddedAudioStream::PaddedAudioStream() = default;

PaddedAudioStream::~PaddedAudioStream()
{
    stop();
}

std::int64_t PaddedAudioStream::samplesOf(sf::Time time) const
{
    std::int64_t channels = getChannelCount();
    if (channels == 0)
        return 0;
    return channels * ((static_cast<std::int64_t>(getSampleRate()) * time.asMicroseconds() + 500000) / 1000000);
}

void PaddedAudioStream::setPadding(sf::Time padding)
{
    std::int64_t count = samplesOf(padding);
    std::lock_guard lock(mutex);
    paddingSamples = count;
}

bool PaddedAudioStream::onGetData(Chunk& data)
{
    if (!inPadding)
    {
        if (Music::onGetData(data))
            return true;
        inPadding = true;
        // The music's last samples first; the padding follows in the next call.
        if (data.samples && data.sampleCount > 0)
            return true;
    }
    std::lock_guard lock(mutex);
    std::int64_t channels = getChannelCount();
    std::int64_t remaining = paddingSamples - paddingPosition;
    if (channels != 0 && remaining >= channels)
    {
        std::int64_t count = std::min(remaining, SilenceSamples);
        count -= count % channels;
        data.samples = silence();
        data.sampleCount = static_cast<std::size_t>(count);
        paddingPosition += count;
        return true;
    }
    paddingPosition = 0;
    inPadding = false;
    data = Chunk{};
    return false;
}

void PaddedAudioStream::onSeek(sf::Time offset)
{
    Music::onSeek(offset);
    std::int64_t beyond = samplesOf(offset - getDuration());
    std::lock_guard lock(mutex);
    paddingPosition = beyond > 0 ? beyond : 0;
    // Ask the music first again: a seek past its end finds no data there and goes on in the
    // padding at paddingPosition; any other seek must not resume silence.
    inPadding = false;
}

} // namespace kvn::sfx
