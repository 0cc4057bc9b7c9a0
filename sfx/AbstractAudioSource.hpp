#pragma once

#include <cstdint>

#include <SFML/System/Time.hpp>
#include <SFML/System/Vector3.hpp>

namespace kvn::sfx
{

namespace sync
{
    class AudioSynchronizerGeneratorBase;
}

// Status values of every audio source (and of scripts).
enum AudioStatus : int
{
    Stopped = 0,
    Playing = 1,
    Paused = 2
};

// One playable sound of a game, owned by the audio player under an integer id.
class AbstractAudioSource
{
public:
    struct LoopInfo
    {
        bool active = false;
        sf::Time start;
        // Zero: the end of the sound, where a source honours loop points.
        sf::Time end;
    };

    struct FilterSettings
    {
        // 0 none, 1 low-pass, 2 high-pass, 3 band-pass; -1 a filter slot left empty by a failed
        // replacement.
        std::int32_t type = 0;
        float gain = 1.0f;
        float gainLF = 1.0f;
        float gainHF = 1.0f;
    };

    AbstractAudioSource() = default;
    virtual ~AbstractAudioSource();
    AbstractAudioSource(const AbstractAudioSource&) = delete;
    AbstractAudioSource& operator=(const AbstractAudioSource&) = delete;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // AudioStatus: 0 stopped, 1 playing, 2 paused.
    virtual int getStatus() const = 0;
    virtual sf::Time getDuration() const = 0;
    virtual void setPlayingOffset(sf::Time offset) = 0;
    virtual sf::Time getPlayingOffset() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual float getVolume() const = 0;
    virtual void setPitch(float pitch) = 0;
    virtual float getPitch() const = 0;
    virtual void setLoop(LoopInfo loop) = 0;
    virtual LoopInfo getLoop() const = 0;
    virtual void setPosition(sf::Vector3f position) = 0;
    virtual sf::Vector3f getPosition() const = 0;
    virtual void setAttenuation(float attenuation) = 0;
    virtual float getAttenuation() const = 0;
    virtual void setMinDistance(float distance) = 0;
    virtual float getMinDistance() const = 0;
    virtual void setFilter(FilterSettings filter) = 0;
    virtual FilterSettings getFilter() const = 0;
    // The kind of synchronizer that moves this source in a group; sources are grouped by the
    // identity of this object. The base answers the default kind.
    virtual sync::AudioSynchronizerGeneratorBase& getSynchronizerGenerator();
    // Called by the player when the source is added and then once per frame while it waits for
    // its data; true while it still waits. The base never waits.
    virtual bool update();

    // A source that is not kept alive is removed by the player once it is stopped.
    void setKeepAlive(bool keep) { keepAlive = keep; }
    bool isKeepAlive() const { return keepAlive; }

private:
    bool keepAlive = false;
};

// A source that does nothing; the player answers unknown ids with one shared instance.
class NullAudioSource : public AbstractAudioSource
{
public:
    void play() override {}
    void pause() override {}
    void stop() override {}
    int getStatus() const override { return Stopped; }
    sf::Time getDuration() const override { return sf::Time::Zero; }
    void setPlayingOffset(sf::Time) override {}
    sf::Time getPlayingOffset() const override { return sf::Time::Zero; }
    void setVolume(float) override {}
    float getVolume() const override { return 0.0f; }
    void setPitch(float) override {}
    float getPitch() const override { return 1.0f; }
    void setLoop(LoopInfo) override {}
    LoopInfo getLoop() const override { return {}; }
    void setPosition(sf::Vector3f) override {}
    sf::Vector3f getPosition() const override { return {}; }
    void setAttenuation(float) override {}
    float getAttenuation() const override { return 0.0f; }
    void setMinDistance(float) override {}
    float getMinDistance() const override { return 1.0f; }
    void setFilter(FilterSettings) override {}
    FilterSettings getFilter() const override { return {}; }
};

} // namespace kvn::sfx
