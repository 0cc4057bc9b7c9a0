/*
 * Implements the audio source interface on one sound-layer source that subclasses supply through
 * getSoundSource. Playback calls and the pitch and spatial setters go straight to the layer. The
 * volume stays in this object and reaches the layer only through updateGain, which every setter
 * whose value it reads calls afterwards. The filter object lives in a variant here and the layer
 * only holds a pointer to it, so the layer must let go of a filter before the variant destroys it.
 */
#include "sfx/SFMLAudioSource.hpp"

#include <algorithm>
#include <cmath>

#include "sfx/sync/AudioSynchronizer.hpp"

namespace kvn::sfx
{

int AbstractSFMLAudioSource::translateStatus(sf::SoundSource::Status status)
{
    switch (status)
    {
    case sf::SoundSource::Paused: return Paused;
    case sf::SoundSource::Playing: return Playing;
    default: return Stopped;
    }
}

void AbstractSFMLAudioSource::play()
{
    getSoundSource().play();
}

void AbstractSFMLAudioSource::pause()
{
    getSoundSource().pause();
}

void AbstractSFMLAudioSource::stop()
{
    getSoundSource().stop();
}

int AbstractSFMLAudioSource::getStatus() const
{
    return translateStatus(getSoundSource().getStatus());
}

void AbstractSFMLAudioSource::setVolume(float value)
{
    volume = value;
    updateGain();
}

float AbstractSFMLAudioSource::getVolume() const
{
    return volume;
}

void AbstractSFMLAudioSource::setPitch(float pitch)
{
    getSoundSource().getLayerSource().setPitch(pitch);
}

float AbstractSFMLAudioSource::getPitch() const
{
    // The layer's getters are reached through the non-const getSoundSource, hence the cast;
    // nothing is changed.
    return const_cast<AbstractSFMLAudioSource*>(this)->getSoundSource().getLayerSource().getPitch();
}

void AbstractSFMLAudioSource::setPosition(sf::Vector3f position)
{
    getSoundSource().getLayerSource().setPosition(position);
    // Position, attenuation and minimum distance all enter the gain of multi-channel sounds, so
    // the gain is recomputed after each of them.
    updateGain();
}

sf::Vector3f AbstractSFMLAudioSource::getPosition() const
{
    return const_cast<AbstractSFMLAudioSource*>(this)->getSoundSource().getLayerSource().getPosition();
}

void AbstractSFMLAudioSource::setAttenuation(float attenuation)
{
    getSoundSource().getLayerSource().setAttenuation(attenuation);
    updateGain();
}

float AbstractSFMLAudioSource::getAttenuation() const
{
    return const_cast<AbstractSFMLAudioSource*>(this)->getSoundSource().getLayerSource().getAttenuation();
}

void AbstractSFMLAudioSource::setMinDistance(float distance)
{
    getSoundSource().getLayerSource().setMinDistance(distance);
    updateGain();
}

float AbstractSFMLAudioSource::getMinDistance() const
{
    return const_cast<AbstractSFMLAudioSource*>(this)->getSoundSource().getLayerSource().getMinDistance();
}

void AbstractSFMLAudioSource::updateGain()
{
    sf::SoundSource& layer = getSoundSource().getLayerSource();
    float gain = volume;
    if (hasMultipleChannels())
    {
        // The listener stays at the origin, so the position's length is the distance to it.
        sf::Vector3f p = layer.getPosition();
        float distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // Example: minimum distance 10, attenuation 1, position (0, 0, 20): distance 20, beyond 1,
        // gain = volume / 2; at or inside distance 10 beyond is 0 and the volume is kept.
        float beyond = std::max(0.0f, distance / layer.getMinDistance() - 1.0f);
        gain = gain / (layer.getAttenuation() * beyond + 1.0f);
    }
    // The layer is an sf::SoundSource, whose volume runs 0..100, so a stored volume of 0.5 with no
    // attenuation is set as 50.
    layer.setVolume(gain * 100.0f);
}

void AbstractSFMLAudioSource::setFilter(FilterSettings settings)
{
    kvn::SoundSource& source = getSoundSource();
    // A filter's parameters reach a source only when it is attached, so every change builds a
    // new filter, sets it up and attaches it.
    source.setFilter(nullptr);
    // Detaching first means the layer never points at the filter this emplace destroys; if a
    // filter constructor below throws, the variant stays valueless and getFilter reports type -1.
    filter.emplace<std::monostate>();
    // Any other type, negative ones included, leaves the source with no filter.
    switch (settings.type)
    {
    case 1:
    {
        auto& f = filter.emplace<LowPassFilter>();
        f.setGain(settings.gain);
        f.setGainHF(settings.gainHF);
        source.setFilter(&f);
        break;
    }
    case 2:
    {
        auto& f = filter.emplace<HighPassFilter>();
        f.setGain(settings.gain);
        f.setGainLF(settings.gainLF);
        source.setFilter(&f);
        break;
    }
    case 3:
    {
        auto& f = filter.emplace<BandPassFilter>();
        f.setGain(settings.gain);
        f.setGainHF(settings.gainHF);
        f.setGainLF(settings.gainLF);
        source.setFilter(&f);
        break;
    }
    default:
        break;
    }
}

AbstractAudioSource::FilterSettings AbstractSFMLAudioSource::getFilter() const
{
    FilterSettings settings;
    if (filter.valueless_by_exception())
    {
        settings.type = -1;
        return settings;
    }
    // The alternatives are ordered none, low-pass, high-pass, band-pass, so the index 0..3 is the
    // type number setFilter takes; with no filter the gains keep FilterSettings' defaults.
    settings.type = static_cast<std::int32_t>(filter.index());
    if (const auto* f = std::get_if<LowPassFilter>(&filter))
    {
        settings.gain = f->getGain();
        settings.gainHF = f->getGainHF();
    }
    else if (const auto* f = std::get_if<HighPassFilter>(&filter))
    {
        settings.gain = f->getGain();
        settings.gainLF = f->getGainLF();
    }
    else if (const auto* f = std::get_if<BandPassFilter>(&filter))
    {
        settings.gain = f->getGain();
        settings.gainHF = f->getGainHF();
        settings.gainLF = f->getGainLF();
    }
    return settings;
}

sync::AudioSynchronizerGeneratorBase& AbstractSFMLAudioSource::getSynchronizerGenerator()
{
    // Every source of this class gets its generator from this one static call; nothing of the
    // source is passed in.
    return sync::SFMLAudioSynchronizer::getGenerator();
}

} // namespace kvn::sfx
