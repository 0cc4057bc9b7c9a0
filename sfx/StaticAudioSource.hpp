#pragma once

#include <memory>

#include "sfx/SFMLAudioSource.hpp"
#include "sfx/sound/Sound.hpp"

namespace kvn::sfx
{

class SoundResource;

// A sound played from a fully decoded buffer shared through its resource.
class StaticAudioSource : public AbstractSFMLAudioSource
{
public:
    // Gives the resource's buffer to the sound when it has loaded.
    explicit StaticAudioSource(std::shared_ptr<SoundResource> resource);
    ~StaticAudioSource() override;

    // Waits until the resource has finished loading; zero when it failed.
    sf::Time getDuration() const override;
    void setPlayingOffset(sf::Time offset) override;
    sf::Time getPlayingOffset() const override;
    // Only switches looping; loop points are not supported.
    void setLoop(LoopInfo loop) override;
    LoopInfo getLoop() const override;

    kvn::SoundSource& getSoundSource() override { return sound; }
    bool hasMultipleChannels() const override;

private:
    std::shared_ptr<SoundResource> resource;
    kvn::Sound sound;
};

} // namespace kvn::sfx
