/*
 * A kvn::SoundStream that produces a 440 Hz sine tone, 16-bit at amplitude 8000, of a fixed number
 * of frames, handing out 0.1 s per onGetData call. The streaming thread calls onGetData and onSeek
 * while the test thread reads getSeekCount, so one mutex guards the position, the seek count and
 * the chunk buffer. onSeek sets the frame that the next onGetData continues from.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sfx/sound/SoundStream.hpp"

namespace kvntest
{

// A stream of a sine tone of fixed length, delivered in chunks of 0.1 s.
class ToneStream : public kvn::SoundStream
{
public:
    ToneStream(unsigned channels, double seconds, unsigned rate = 44100)
        : channels(channels), rate(rate), totalFrames(static_cast<std::uint64_t>(seconds * rate))
    {
        initialize(channels, rate);
    }
    ~ToneStream() override { stop(); }

    int getSeekCount() const
    {
        std::lock_guard lock(mutex);
        return seeks;
    }

protected:
    bool onGetData(Chunk& data) override
    {
        std::lock_guard lock(mutex);
        // At 44100 Hz each chunk is 4410 frames; the inner min gives zero rather than wrapping
        // when a seek has moved frame past totalFrames.
        std::uint64_t frames = std::min<std::uint64_t>(rate / 10, totalFrames - std::min(totalFrames, frame));
        chunk.assign(frames * channels, 0);
        for (std::uint64_t f = 0; f < frames; ++f)
            for (unsigned c = 0; c < channels; ++c)
                chunk[f * channels + c] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(frame + f) / rate));
        frame += frames;
        // chunk is a member, so the pointer handed back stays valid after return until the next
        // call refills it.
        data.samples = chunk.data();
        data.sampleCount = chunk.size();
        return frame < totalFrames;
    }

    void onSeek(sf::Time offset) override
    {
        std::lock_guard lock(mutex);
        ++seeks;
        // Microseconds to frames, e.g. 0.5 s at 44100 Hz gives 500000 * 44100 / 1000000 = 22050.
        frame = static_cast<std::uint64_t>(offset.asMicroseconds()) * rate / 1000000;
    }

private:
    mutable std::mutex mutex;
    unsigned channels;
    unsigned rate;
    std::uint64_t totalFrames;
    std::uint64_t frame = 0;
    int seeks = 0;
    std::vector<std::int16_t> chunk;
};

} // namespace kvntest
