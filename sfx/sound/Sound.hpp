#pragma once

#include <SFML/Audio/Sound.hpp>

#include "sfx/sound/SoundSource.hpp"

namespace kvn
{

// An sf::Sound with the engine's additions; prepare() only sets the playing offset, so a sound
// is always ready.
class Sound : public sf::Sound, public kvn::SoundSource
{
public:
    Sound() = default;
    ~Sound() override;

    void play() override { sf::Sound::play(); }
    void pause() override { sf::Sound::pause(); }
    void stop() override { sf::Sound::stop(); }
    sf::SoundSource::Status getStatus() const override { return sf::Sound::getStatus(); }
    void prepare(sf::Time offset) override { sf::Sound::setPlayingOffset(offset); }

    sf::SoundSource& getLayerSource() override { return *this; }
    unsigned int getSourceName() const override { return m_source; }
};

} // namespace kvn
