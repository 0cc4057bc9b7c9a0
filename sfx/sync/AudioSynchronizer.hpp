#pragma once

#include <memory>
#include <vector>

#include <SFML/System/Time.hpp>

namespace kvn::sfx
{
class AbstractAudioSource;
class AbstractSFMLAudioSource;
class AsyncAudioSource;
}

namespace kvn::sfx::sync
{

// Moves a group of sources of one kind together: a requested status and/or playing offset,
// applied once. Synchronizers never own their sources.
class AudioSynchronizerBase
{
public:
    AudioSynchronizerBase() = default;
    virtual ~AudioSynchronizerBase();
    AudioSynchronizerBase(const AudioSynchronizerBase&) = delete;
    AudioSynchronizerBase& operator=(const AudioSynchronizerBase&) = delete;

    // Adds the source when it is of this synchronizer's kind; ignores it otherwise.
    virtual void addSource(AbstractAudioSource* source) = 0;
    virtual void apply() = 0;

    // 1 play, 2 pause, any other value stop.
    void setState(int value)
    {
        state = value;
        stateSet = true;
    }
    void setOffset(sf::Time value)
    {
        offset = value;
        offsetSet = true;
    }
    sf::Time getOffset() const { return offset; }
    bool isOffsetSet() const { return offsetSet; }
    int getState() const { return state; }
    bool isStateSet() const { return stateSet; }

private:
    sf::Time offset;
    bool offsetSet = false;
    int state = 1;
    bool stateSet = false;
};

template <typename T> class AudioSynchronizerImpl : public AudioSynchronizerBase
{
public:
    void addSource(AbstractAudioSource* source) override;
    void apply() override;
    const std::vector<T*>& getSources() const { return sources; }

private:
    std::vector<T*> sources;
};

template <> void AudioSynchronizerImpl<AbstractAudioSource>::addSource(AbstractAudioSource* source);
template <> void AudioSynchronizerImpl<AbstractAudioSource>::apply();
template <> void AudioSynchronizerImpl<AbstractSFMLAudioSource>::addSource(AbstractAudioSource* source);
template <> void AudioSynchronizerImpl<AbstractSFMLAudioSource>::apply();
template <> void AudioSynchronizerImpl<AsyncAudioSource>::addSource(AbstractAudioSource* source);
template <> void AudioSynchronizerImpl<AsyncAudioSource>::apply();

// Makes empty synchronizers of one kind; one object per kind, so its address names the kind.
class AudioSynchronizerGeneratorBase
{
public:
    virtual ~AudioSynchronizerGeneratorBase();
    virtual std::unique_ptr<AudioSynchronizerBase> create() const = 0;
};

template <typename S> class AudioSynchronizerGenerator : public AudioSynchronizerGeneratorBase
{
public:
    std::unique_ptr<AudioSynchronizerBase> create() const override { return std::make_unique<S>(); }
};

// Sets offset and status on each source in turn.
class DefaultAudioSynchronizer : public AudioSynchronizerImpl<AbstractAudioSource>
{
public:
    static AudioSynchronizerGeneratorBase& getGenerator();
};

// Starts or pauses sources of the sound layer by one OpenAL call.
class SFMLAudioSynchronizer : public AudioSynchronizerImpl<AbstractSFMLAudioSource>
{
public:
    static AudioSynchronizerGeneratorBase& getGenerator();
};

// Waits until every source's sound has finished loading, then moves them as the SFML kind does.
class AsyncAudioSynchronizer : public AudioSynchronizerImpl<AsyncAudioSource>
{
public:
    static AudioSynchronizerGeneratorBase& getGenerator();
};

// The synchronizers made for one request, one per kind of source in it.
class SynchronizerGroup
{
public:
    void add(std::unique_ptr<AudioSynchronizerBase> synchronizer) { synchronizers.push_back(std::move(synchronizer)); }
    void setState(int state);
    void setOffset(sf::Time offset);
    void apply();
    const std::vector<std::unique_ptr<AudioSynchronizerBase>>& getSynchronizers() const { return synchronizers; }

private:
    std::vector<std::unique_ptr<AudioSynchronizerBase>> synchronizers;
};

} // namespace kvn::sfx::sync
