#pragma once

#include <SFML/Audio/Sound.hpp>

#include "sfx/sound/SoundSource.hpp"

namespace kvn
{

// An sf::Sound with the engine's additions. prepare() sets the playing offset, so a sound is
// always ready; a playing sound is paused first, because the group start that follows resumes a
// paused source where it stands but restarts a playing one from its beginning, losing the offset.
class Sound : public sf::Sound, public kvn::SoundSource
{
public:
    Sound() = default;
    ~Sound() override;

    void play() override { sf::Sound::play(); }
    void pause() override { sf::Sound::pause(); }
    void stop() override { sf::Sound::stop(); }
    sf::SoundSource::Status getStatus() const override { return sf::Sound::getStatus(); }
    void prepare(sf::Time offset) override
    {
        if (sf::Sound::getStatus() == sf::SoundSource::Playing)
            sf::Sound::pause();
        sf::Sound::setPlayingOffset(offset);
    }

    sf::SoundSource& getLayerSource() override { return *this; }
    unsigned int getSourceName() const override { return m_source; }
};

} // namespace kvn
