#pragma once

#include <vector>

#include "sfx/PaddedAudioStream.hpp"
#include "sfx/SFMLAudioSource.hpp"

namespace kvn::sfx
{

// A long sound streamed from a whole encoded file held in memory; the file is decoded in chunks
// on the stream's thread. A loop may end after the file: silence fills the gap.
class StreamingAudioSource : public AbstractSFMLAudioSource
{
public:
    explicit StreamingAudioSource(std::vector<char> data);
    ~StreamingAudioSource() override;

    // False when the bytes are not a sound file the sound layer decodes.
    bool isOpen() const { return open; }

    sf::Time getDuration() const override;
    void setPlayingOffset(sf::Time offset) override;
    sf::Time getPlayingOffset() const override;
    // Looping with loop points; an end of zero or less means the end of the file, an end after
    // the file adds silence up to it.
    void setLoop(LoopInfo loop) override;
    LoopInfo getLoop() const override;

    kvn::SoundSource& getSoundSource() override { return stream; }
    bool hasMultipleChannels() const override { return stream.getChannelCount() > 1; }

    PaddedAudioStream& getStream() { return stream; }

private:
    std::vector<char> data;
    PaddedAudioStream stream; // after data: destroyed first, while the bytes still exist
    bool open = false;
    LoopInfo loop;
};

} // namespace kvn::sfx
