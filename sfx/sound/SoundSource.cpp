/*
 * Starts, pauses or stops sources as one group. A source that is stopped forces the whole group to
 * be prepared at offset zero so that all begin aligned. The offset overload prepares every source
 * and waits until all are ready. startGroup then hands every OpenAL name to one alSourcePlayv or
 * alSourcePausev call.
 */
#include "sfx/sound/SoundSource.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include <AL/al.h>

#include "sfx/sound/SoundFilter.hpp"

namespace kvn
{

SoundSource::~SoundSource() = default;

void SoundSource::prepare(sf::Time)
{
}

bool SoundSource::isReady() const
{
    return true;
}

void SoundSource::setFilter(SoundFilter* newFilter)
{
    // The old filter is taken off first; otherwise it would stay on the source's direct path after
    // a null or different filter is set.
    if (filter)
        filter->detach(getSourceName());
    filter = newFilter;
    if (filter)
        filter->apply(getSourceName());
}

void SoundSource::setGroupStatus(Status status, SoundSource* const* sources, std::size_t count)
{
    if (status == sf::SoundSource::Stopped)
    {
        for (std::size_t i = 0; i < count; ++i)
            sources[i]->stop();
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        // A stopped source would start from zero while the others resumed where they stand, so the
        // whole group is re-prepared at offset zero instead.
        if (sources[i]->getStatus() == sf::SoundSource::Stopped)
        {
            setGroupStatus(status, sf::Time::Zero, sources, count);
            return;
        }
    }
    startGroup(status, sources, count);
}

void SoundSource::setGroupStatus(Status status, sf::Time offset, SoundSource* const* sources, std::size_t count)
{
    if (status == sf::SoundSource::Stopped)
    {
        for (std::size_t i = 0; i < count; ++i)
            sources[i]->stop();
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        sources[i]->prepare(offset);
    // After each 5 ms wait, i goes back to 0, so every source is checked again before the group
    // starts.
    for (std::size_t i = 0; i < count;)
    {
        if (sources[i]->isReady())
        {
            ++i;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        i = 0;
    }
    startGroup(status, sources, count);
}

void SoundSource::startGroup(Status status, SoundSource* const* sources, std::size_t count)
{
    // With no sources there is nothing to start.
    if (count == 0)
        return;
    std::vector<ALuint> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        names.push_back(sources[i]->getSourceName());
    // Any status other than Playing reaches this point only as Paused, so it pauses.
    if (status == sf::SoundSource::Playing)
        alSourcePlayv(static_cast<ALsizei>(names.size()), names.data());
    else
        alSourcePausev(static_cast<ALsizei>(names.size()), names.data());
}

} // namespace kvn
