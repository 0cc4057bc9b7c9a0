/*
 * Plays a SoundResource's buffer through one kvn::Sound, sharing ownership of the resource;
 * duration and loop queries go back to the resource.
 */
#include "sfx/StaticAudioSource.hpp"

#include "sfx/SoundResource.hpp"

namespace kvn::sfx
{

StaticAudioSource::StaticAudioSource(std::shared_ptr<SoundResource> r) : resource(std::move(r))
{
    // A resource still loading here leaves the sound without a buffer, and nothing in this class
    // gives it one later.
    if (resource && resource->isLoaded())
        sound.setBuffer(resource->getBuffer());
}

StaticAudioSource::~StaticAudioSource() = default;

sf::Time StaticAudioSource::getDuration() const
{
    if (resource && resource->waitLoaded())
        return resource->getBuffer().getDuration();
    return sf::Time::Zero;
}

void StaticAudioSource::setPlayingOffset(sf::Time offset)
{
    sound.setPlayingOffset(offset);
}

sf::Time StaticAudioSource::getPlayingOffset() const
{
    return sound.getPlayingOffset();
}

void StaticAudioSource::setLoop(LoopInfo loop)
{
    sound.setLoop(loop.active);
}

AbstractAudioSource::LoopInfo StaticAudioSource::getLoop() const
{
    // The start is always zero and the end is the whole buffer, which may block until loading
    // ends.
    return {sound.getLoop(), sf::Time::Zero, getDuration()};
}

bool StaticAudioSource::hasMultipleChannels() const
{
    const sf::SoundBuffer* buffer = sound.getBuffer();
    return buffer && buffer->getChannelCount() > 1;
}

} // namespace kvn::sfx
