#pragma once

#include <memory>

#include "sfx/SFMLAudioSource.hpp"
#include "sfx/sound/Sound.hpp"

namespace kvn::sfx
{

class SoundResource;

// A sound whose buffer may still be decoding. Until the buffer is attached (by update, once the
// resource has loaded) play, pause, stop and the playing offset are only remembered; volume,
// pitch, position, distances, filter and looping act on the sound at once.
class AsyncAudioSource : public AbstractSFMLAudioSource
{
public:
    // async false: getDuration waits for the load to finish.
    AsyncAudioSource(std::shared_ptr<SoundResource> resource, bool async);
    ~AsyncAudioSource() override;

    void play() override;
    void pause() override;
    void stop() override;
    int getStatus() const override;
    sf::Time getDuration() const override;
    void setPlayingOffset(sf::Time offset) override;
    sf::Time getPlayingOffset() const override;
    void setLoop(LoopInfo loop) override;
    LoopInfo getLoop() const override;
    sync::AudioSynchronizerGeneratorBase& getSynchronizerGenerator() override;
    // Attaches the buffer and applies the requested offset and status once the resource has
    // loaded; a failed load reads as stopped from then on. True while still waiting.
    bool update() override;

    kvn::SoundSource& getSoundSource() override { return sound; }
    bool hasMultipleChannels() const override;

    const std::shared_ptr<SoundResource>& getResource() const { return resource; }
    bool isAttached() const { return attached; }

private:
    void pauseAtRequestedOffset();

    std::shared_ptr<SoundResource> resource;
    kvn::Sound sound;
    bool async;
    bool attached = false;
    int requestedState = Stopped;
    sf::Time requestedOffset;
};

} // namespace kvn::sfx
