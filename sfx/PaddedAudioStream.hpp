#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sfx/sound/Music.hpp"

namespace kvn::sfx
{

// Music followed by a stretch of silence, so that a loop may end after the file does: the file
// plays to its end, silence fills up to the loop end, and the stream jumps back to the loop start.
class PaddedAudioStream : public kvn::Music
{
public:
    PaddedAudioStream();
    ~PaddedAudioStream() override;

    // The length of the silence after the music.
    void setPadding(sf::Time padding);

protected:
    bool onGetData(Chunk& data) override;
    void onSeek(sf::Time offset) override;

private:
    // Samples (all channels counted) of a time, frames rounded to nearest; 0 without channels.
    std::int64_t samplesOf(sf::Time time) const;

    std::mutex mutex;
    std::atomic<bool> inPadding{false};
    std::int64_t paddingPosition = 0;
    std::int64_t paddingSamples = 0;
};

} // namespace kvn::sfx
