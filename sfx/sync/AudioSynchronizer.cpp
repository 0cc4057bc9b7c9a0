/*
 * Applies a requested status and playing offset to a group of audio sources, with one
 * implementation per kind of source. The default kind sets offset and status on each source in
 * turn. The SFML kind gathers each source's layer object and moves them all with one
 * kvn::SoundSource::setGroupStatus call. The async kind first blocks until every resource has
 * loaded, pushes the result into each source, and then hands the group to a temporary SFML
 * synchronizer. SynchronizerGroup forwards state, offset and apply to the synchronizers it owns,
 * in the order they were added.
 */
#include "sfx/sync/AudioSynchronizer.hpp"

#include "sfx/AsyncAudioSource.hpp"
#include "sfx/SFMLAudioSource.hpp"
#include "sfx/SoundResource.hpp"

namespace kvn::sfx::sync
{

namespace
{
    // Anything other than Playing or Paused falls to Stopped, which keeps the base class rule that
    // any other value means stop.
    sf::SoundSource::Status toLayerStatus(int state)
    {
        switch (state)
        {
        case Playing: return sf::SoundSource::Playing;
        case Paused: return sf::SoundSource::Paused;
        default: return sf::SoundSource::Stopped;
        }
    }
}

AudioSynchronizerBase::~AudioSynchronizerBase() = default;
AudioSynchronizerGeneratorBase::~AudioSynchronizerGeneratorBase() = default;

template <> void AudioSynchronizerImpl<AbstractAudioSource>::addSource(AbstractAudioSource* source)
{
    // Null pointers are dropped here, so apply can call through every stored entry.
    if (source)
        sources.push_back(source);
}

template <> void AudioSynchronizerImpl<AbstractAudioSource>::apply()
{
    for (AbstractAudioSource* source : sources)
    {
        // The offset is set before the status, so the play, pause or stop below acts on a source
        // that has already been moved.
        if (isOffsetSet())
            source->setPlayingOffset(getOffset());
        if (isStateSet())
        {
            switch (getState())
            {
            case Playing: source->play(); break;
            case Paused: source->pause(); break;
            default: source->stop(); break;
            }
        }
    }
}

template <> void AudioSynchronizerImpl<AbstractSFMLAudioSource>::addSource(AbstractAudioSource* source)
{
    // dynamic_cast gives null both for null input and for sources of another kind, so those are
    // skipped without notice.
    if (auto* s = dynamic_cast<AbstractSFMLAudioSource*>(source))
        sources.push_back(s);
}

template <> void AudioSynchronizerImpl<AbstractSFMLAudioSource>::apply()
{
    if (sources.empty())
        return;
    // A pure seek keeps the group in the state of its first member.
    int target = isStateSet() ? getState() : sources.front()->getStatus();
    // The layer objects are collected into one contiguous array because setGroupStatus takes a
    // pointer and a count; reserve sizes it once.
    std::vector<kvn::SoundSource*> layer;
    layer.reserve(sources.size());
    for (AbstractSFMLAudioSource* source : sources)
        layer.push_back(&source->getSoundSource());
    // The overload that takes an offset is used only when an offset was requested; otherwise the
    // sources keep their positions.
    if (isOffsetSet())
        kvn::SoundSource::setGroupStatus(toLayerStatus(target), getOffset(), layer.data(), layer.size());
    else
        kvn::SoundSource::setGroupStatus(toLayerStatus(target), layer.data(), layer.size());
}

template <> void AudioSynchronizerImpl<AsyncAudioSource>::addSource(AbstractAudioSource* source)
{
    if (auto* s = dynamic_cast<AsyncAudioSource*>(source))
        sources.push_back(s);
}

template <> void AudioSynchronizerImpl<AsyncAudioSource>::apply()
{
    // The inner synchronizer only receives state and offset when they were set here, so an unset
    // state still falls back to the first member's status inside it.
    SFMLAudioSynchronizer inner;
    for (AsyncAudioSource* source : sources)
    {
        // Blocks the calling thread until loading has finished, so apply can take as long as the
        // slowest load.
        source->getResource()->waitLoaded();
        // Hand the loaded buffer (and what was asked while loading) to the sound now, so the
        // grouped start below finds it.
        source->update();
        inner.addSource(source);
    }
    if (isStateSet())
        inner.setState(getState());
    if (isOffsetSet())
        inner.setOffset(getOffset());
    inner.apply();
}

AudioSynchronizerGeneratorBase& DefaultAudioSynchronizer::getGenerator()
{
    // A function-local static is built on the first call and returned after that, so each kind has
    // one generator and its address can identify the kind.
    static AudioSynchronizerGenerator<DefaultAudioSynchronizer> generator;
    return generator;
}

AudioSynchronizerGeneratorBase& SFMLAudioSynchronizer::getGenerator()
{
    static AudioSynchronizerGenerator<SFMLAudioSynchronizer> generator;
    return generator;
}

AudioSynchronizerGeneratorBase& AsyncAudioSynchronizer::getGenerator()
{
    static AudioSynchronizerGenerator<AsyncAudioSynchronizer> generator;
    return generator;
}

void SynchronizerGroup::setState(int state)
{
    // Every synchronizer receives the same state, so each kind of source in one request moves to
    // the same status.
    for (auto& synchronizer : synchronizers)
        synchronizer->setState(state);
}

void SynchronizerGroup::setOffset(sf::Time offset)
{
    for (auto& synchronizer : synchronizers)
        synchronizer->setOffset(offset);
}

void SynchronizerGroup::apply()
{
    // Each kind is applied in the order it was added, so the kinds start one after another rather
    // than in a single call.
    for (auto& synchronizer : synchronizers)
        synchronizer->apply();
}

} // namespace kvn::sfx::sync
