#pragma once

#include <variant>

#include "sfx/AbstractAudioSource.hpp"
#include "sfx/sound/SoundFilter.hpp"
#include "sfx/sound/SoundSource.hpp"

namespace kvn::sfx
{

// An audio source played by one source of the sound layer. The script-facing volume is kept
// here; the gain set on the sound layer is derived from it, and for sounds of more than one
// channel (which OpenAL does not place in space) also from the distance to the listener.
class AbstractSFMLAudioSource : public AbstractAudioSource
{
public:
    void play() override;
    void pause() override;
    void stop() override;
    int getStatus() const override;
    void setVolume(float volume) override;
    float getVolume() const override;
    void setPitch(float pitch) override;
    float getPitch() const override;
    void setPosition(sf::Vector3f position) override;
    sf::Vector3f getPosition() const override;
    void setAttenuation(float attenuation) override;
    float getAttenuation() const override;
    void setMinDistance(float distance) override;
    float getMinDistance() const override;
    // Replaces the filter by a new one built from the settings (any type but 1..3: none).
    void setFilter(FilterSettings settings) override;
    FilterSettings getFilter() const override;
    sync::AudioSynchronizerGeneratorBase& getSynchronizerGenerator() override;

    virtual kvn::SoundSource& getSoundSource() = 0;
    const kvn::SoundSource& getSoundSource() const { return const_cast<AbstractSFMLAudioSource*>(this)->getSoundSource(); }
    virtual bool hasMultipleChannels() const = 0;

    // The sound layer's status as a source status: paused 2, playing 1, else 0.
    static int translateStatus(sf::SoundSource::Status status);

protected:
    AbstractSFMLAudioSource() = default;
    // Sets the sound layer's volume from the stored volume and, for sounds of more than one
    // channel, the distance attenuation.
    void updateGain();

private:
    // The index is the filter type; valueless after a replacement that threw.
    std::variant<std::monostate, LowPassFilter, HighPassFilter, BandPassFilter> filter;
    float volume = 1.0f;
};

} // namespace kvn::sfx
