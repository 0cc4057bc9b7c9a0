#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include <SFML/Audio/SoundSource.hpp>
#include <SFML/Config.hpp>
#include <SFML/System/Time.hpp>

#include "core/Logger.hpp"
#include "sfx/sound/SoundSource.hpp"

namespace kvn
{

// A source that plays audio delivered in chunks by onGetData on its own streaming thread, through
// a ring of three OpenAL buffers. Besides play/pause/stop it can be prepared: the thread is
// restarted paused at an offset and the stream reports ready once its first buffers are queued,
// so several streams can be started together by one grouped call.
//
// Derived classes call stop() in their destructor, before the data onGetData reads goes away.
class SoundStream : public sf::SoundSource, public kvn::SoundSource
{
public:
    struct Chunk
    {
        const sf::Int16* samples = nullptr;
        std::size_t sampleCount = 0;
    };

    ~SoundStream() override;

    void play() override;
    void pause() override;
    void stop() override;
    sf::SoundSource::Status getStatus() const override;
    // Ends the streaming thread, seeks to the offset and starts the thread again paused; ready
    // turns true once the first buffers are queued (also when the data has already run out).
    void prepare(sf::Time offset) override;
    bool isReady() const override;

    sf::SoundSource& getLayerSource() override { return *this; }
    unsigned int getSourceName() const override { return m_source; }

    unsigned int getChannelCount() const { return channelCount; }
    unsigned int getSampleRate() const { return sampleRate; }

    // Stops, seeks and restarts in the status it had (a stopped stream only seeks).
    void setPlayingOffset(sf::Time offset);
    sf::Time getPlayingOffset() const;
    void setLoop(bool loop);
    bool getLoop() const;

protected:
    // Returned by onLoop when the stream does not go on.
    static constexpr std::int64_t NoLoop = -1;

    SoundStream();
    // Sets the format; stops the stream first. Channel counts 1, 2, 4, 6, 7 and 8 are played.
    void initialize(unsigned int channelCount, unsigned int sampleRate);

    // Fills the chunk with the next samples (they stay valid until the next call); false ends the
    // data (the chunk may still carry its last samples). Runs on the streaming thread.
    virtual bool onGetData(Chunk& data) = 0;
    // Moves the data position; called on the caller's thread while the streaming thread is
    // stopped.
    virtual void onSeek(sf::Time offset) = 0;
    // Called on the streaming thread when the data ended while looping; answers the sample
    // position streaming goes on from, or NoLoop. The base seeks to the start.
    virtual std::int64_t onLoop();

private:
    static constexpr int BufferCount = 3;
    static constexpr int BufferRetries = 2;

    void streamData();
    bool fillAndPushBuffer(int bufferIndex);
    bool fillQueue();
    void clearQueue();
    // Ends the streaming thread (if any) and waits for it.
    void joinThread();
    void launchThread(sf::SoundSource::Status startState);

    std::thread thread;
    mutable std::mutex threadMutex;
    sf::SoundSource::Status threadStartState = sf::SoundSource::Stopped;
    bool ready = false;
    bool isStreaming = false;
    unsigned int buffers[BufferCount] = {};
    unsigned int channelCount = 0;
    unsigned int sampleRate = 0;
    int format = 0;
    std::atomic<bool> loop{false};
    std::atomic<std::uint64_t> samplesProcessed{0};
    std::int64_t bufferSeeks[BufferCount] = {NoLoop, NoLoop, NoLoop};
    Logger logger{"SoundStream"};
};

} // namespace kvn
