/*
 * Default behaviour every audio source inherits: it is grouped under the default synchronizer
 * kind, and its update never reports waiting.
 */
#include "sfx/AbstractAudioSource.hpp"

#include "sfx/sync/AudioSynchronizer.hpp"

namespace kvn::sfx
{

AbstractAudioSource::~AbstractAudioSource() = default;

sync::AudioSynchronizerGeneratorBase& AbstractAudioSource::getSynchronizerGenerator()
{
    return sync::DefaultAudioSynchronizer::getGenerator();
}

bool AbstractAudioSource::update()
{
    return false;
}

} // namespace kvn::sfx
