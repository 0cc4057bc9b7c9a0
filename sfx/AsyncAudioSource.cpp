#include "sfx/AsyncAudioSource.hpp"

#include "sfx/SoundResource.hpp"
#include "sfx/sync/AudioSynchronizer.hpp"

namespace kvn::sfx
{

AsyncAudioSource::AsyncAudioSource(std::shared_ptr<SoundResource> r, bool isAsync) : resource(std::move(r)), async(isAsync)
{
}

AsyncAudioSource::~AsyncAudioSource() = default;

void AsyncAudioSource::play()
{
    if (attached)
        sound.play();
    else
        requestedState = Playing;
}

void AsyncAudioSource::pause()
{
    if (attached)
        sound.pause();
    else
        requestedState = Paused;
}

void AsyncAudioSource::stop()
{
    if (attached)
        sound.stop();
    else
        requestedState = Stopped;
}

int AsyncAudioSource::getStatus() const
{
    return attached ? AbstractSFMLAudioSource::getStatus() : requestedState;
}

sf::Time AsyncAudioSource::getDuration() const
{
    if (async)
        return attached ? resource->getBuffer().getDuration() : sf::Time::Zero;
    if (resource && resource->waitLoaded())
        return resource->getBuffer().getDuration();
    return sf::Time::Zero;
}

void AsyncAudioSource::setPlayingOffset(sf::Time offset)
{
    if (attached)
        sound.setPlayingOffset(offset);
    else
        requestedOffset = offset;
}

sf::Time AsyncAudioSource::getPlayingOffset() const
{
    return attached ? sound.getPlayingOffset() : requestedOffset;
}

void AsyncAudioSource::setLoop(LoopInfo loop)
{
    sound.setLoop(loop.active);
}

AbstractAudioSource::LoopInfo AsyncAudioSource::getLoop() const
{
    return {sound.getLoop(), sf::Time::Zero, getDuration()};
}

sync::AudioSynchronizerGeneratorBase& AsyncAudioSource::getSynchronizerGenerator()
{
    return sync::AsyncAudioSynchronizer::getGenerator();
}

bool AsyncAudioSource::update()
{
    if (attached)
        return false;
    if (resource && resource->isLoaded())
    {
        attached = true;
        sound.setBuffer(resource->getBuffer());
        // A buffer of more than one channel now gets its distance attenuation by hand.
        updateGain();
        setPlayingOffset(requestedOffset);
        switch (requestedState)
        {
        case Playing: sound.play(); break;
        case Paused: pauseAtRequestedOffset(); break;
        default: sound.stop(); break;
        }
        return false;
    }
    if (!resource || resource->isFailed())
    {
        requestedState = Stopped;
        return false;
    }
    return true;
}

void AsyncAudioSource::pauseAtRequestedOffset()
{
    // OpenAL ignores a pause of a source that never played, so the sound is started and paused
    // at once, silenced meanwhile so that a mix falling between the two calls stays inaudible,
    // and moved back to the offset.
    float volume = sound.getVolume();
    sound.setVolume(0.0f);
    sound.play();
    sound.pause();
    sound.setPlayingOffset(requestedOffset);
    sound.setVolume(volume);
}

bool AsyncAudioSource::hasMultipleChannels() const
{
    const sf::SoundBuffer* buffer = sound.getBuffer();
    return buffer && buffer->getChannelCount() > 1;
}

} // namespace kvn::sfx
