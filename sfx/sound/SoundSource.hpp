#pragma once

#include <cstddef>

#include <SFML/Audio/SoundSource.hpp>
#include <SFML/System/Time.hpp>

namespace kvn
{

class SoundFilter;

// What the engine adds to every source of the sound layer: a direct-path filter slot, a
// prepare/ready pair that lets several sources be positioned and buffered before they start,
// and grouped start and pause by one OpenAL call. Implemented next to one sf::SoundSource
// (kvn::Sound, kvn::SoundStream), whose OpenAL source it works on.
class SoundSource
{
public:
    using Status = sf::SoundSource::Status;

    virtual ~SoundSource();

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual Status getStatus() const = 0;
    // Moves the source to the offset and makes it ready to start; the base does nothing.
    virtual void prepare(sf::Time offset);
    // True once a prepared source can start at once; the base is always ready.
    virtual bool isReady() const;

    // Detaches the filter attached before, keeps the pointer and applies the new filter (null:
    // none). The source does not own the filter: its owner keeps it alive while it is attached
    // and destroys the source first.
    void setFilter(SoundFilter* filter);
    SoundFilter* getFilter() const { return filter; }

    // The sound-layer source (volume, pitch, position, distances) and its OpenAL name.
    virtual sf::SoundSource& getLayerSource() = 0;
    virtual unsigned int getSourceName() const = 0;

    // Stops, pauses or starts the sources together. Stopped: stop() on each. Otherwise one call
    // of alSourcePlayv/alSourcePausev over all of them; when any source is stopped the whole
    // group is started (or paused) from offset zero instead.
    static void setGroupStatus(Status status, SoundSource* const* sources, std::size_t count);
    // The same after prepare(offset) on every source and a wait (5 ms steps, no limit) until all
    // are ready. Stopped ignores the offset.
    static void setGroupStatus(Status status, sf::Time offset, SoundSource* const* sources, std::size_t count);

protected:
    SoundSource() = default;
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

private:
    static void startGroup(Status status, SoundSource* const* sources, std::size_t count);

    SoundFilter* filter = nullptr;
};

} // namespace kvn
