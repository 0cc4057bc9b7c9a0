#include "sfx/sound/SoundStream.hpp"

#include <chrono>

#include <AL/al.h>

namespace kvn
{

namespace
{
    int formatFromChannelCount(unsigned int channelCount)
    {
        switch (channelCount)
        {
        case 1: return AL_FORMAT_MONO16;
        case 2: return AL_FORMAT_STEREO16;
        case 4: return alGetEnumValue("AL_FORMAT_QUAD16");
        case 6: return alGetEnumValue("AL_FORMAT_51CHN16");
        case 7: return alGetEnumValue("AL_FORMAT_61CHN16");
        case 8: return alGetEnumValue("AL_FORMAT_71CHN16");
        default: return 0;
        }
    }
}

SoundStream::SoundStream() = default;

SoundStream::~SoundStream()
{
    joinThread();
}

void SoundStream::initialize(unsigned int channels, unsigned int rate)
{
    stop();
    channelCount = channels;
    sampleRate = rate;
    samplesProcessed = 0;
    format = formatFromChannelCount(channels);
    if (format == 0)
    {
        channelCount = 0;
        sampleRate = 0;
        logger.error("Unsupported number of channels ({})", channels);
    }
}

void SoundStream::play()
{
    if (format == 0)
    {
        logger.error("Failed to play audio stream: sound parameters have not been initialized (call initialize() first)");
        return;
    }
    bool streaming = false;
    {
        std::lock_guard lock(threadMutex);
        if (isStreaming && threadStartState == sf::SoundSource::Paused)
        {
            threadStartState = sf::SoundSource::Playing;
            alSourcePlay(m_source);
            return;
        }
        streaming = isStreaming;
    }
    // Playing restarts from the start, and so does a stream whose data ran out.
    if (streaming || thread.joinable())
        stop();
    launchThread(sf::SoundSource::Playing);
}

void SoundStream::pause()
{
    std::lock_guard lock(threadMutex);
    if (!isStreaming)
        return;
    threadStartState = sf::SoundSource::Paused;
    alSourcePause(m_source);
}

void SoundStream::stop()
{
    joinThread();
    onSeek(sf::Time::Zero);
    samplesProcessed = 0;
}

sf::SoundSource::Status SoundStream::getStatus() const
{
    sf::SoundSource::Status status = sf::SoundSource::getStatus();
    // The thread may not have started the OpenAL source yet.
    if (status == sf::SoundSource::Stopped)
    {
        std::lock_guard lock(threadMutex);
        if (isStreaming)
            status = threadStartState;
    }
    return status;
}

void SoundStream::prepare(sf::Time offset)
{
    joinThread();
    {
        std::lock_guard lock(threadMutex);
        ready = false;
    }
    onSeek(offset);
    samplesProcessed = static_cast<std::uint64_t>(offset.asSeconds() * static_cast<float>(sampleRate) * static_cast<float>(channelCount));
    if (format == 0)
    {
        // Nothing to stream: ready at once, so that a group waiting for it goes on.
        std::lock_guard lock(threadMutex);
        ready = true;
        return;
    }
    launchThread(sf::SoundSource::Paused);
}

bool SoundStream::isReady() const
{
    std::lock_guard lock(threadMutex);
    return ready;
}

void SoundStream::setPlayingOffset(sf::Time offset)
{
    sf::SoundSource::Status oldStatus = getStatus();
    stop();
    onSeek(offset);
    samplesProcessed = static_cast<std::uint64_t>(offset.asSeconds() * static_cast<float>(sampleRate) * static_cast<float>(channelCount));
    if (oldStatus == sf::SoundSource::Stopped || format == 0)
        return;
    launchThread(oldStatus);
}

sf::Time SoundStream::getPlayingOffset() const
{
    if (sampleRate == 0 || channelCount == 0)
        return sf::Time::Zero;
    ALfloat seconds = 0.0f;
    alGetSourcef(m_source, AL_SEC_OFFSET, &seconds);
    double processed = static_cast<double>(samplesProcessed.load()) / sampleRate / channelCount;
    return sf::seconds(static_cast<float>(seconds + processed));
}

void SoundStream::setLoop(bool value)
{
    loop = value;
}

bool SoundStream::getLoop() const
{
    return loop;
}

std::int64_t SoundStream::onLoop()
{
    onSeek(sf::Time::Zero);
    return 0;
}

void SoundStream::joinThread()
{
    {
        std::lock_guard lock(threadMutex);
        isStreaming = false;
    }
    if (thread.joinable())
        thread.join();
}

void SoundStream::launchThread(sf::SoundSource::Status startState)
{
    joinThread();
    {
        std::lock_guard lock(threadMutex);
        isStreaming = true;
        threadStartState = startState;
    }
    thread = std::thread(&SoundStream::streamData, this);
}

void SoundStream::streamData()
{
    {
        std::lock_guard lock(threadMutex);
        if (threadStartState == sf::SoundSource::Stopped)
        {
            isStreaming = false;
            return;
        }
    }

    alGenBuffers(BufferCount, buffers);
    for (std::int64_t& seek : bufferSeeks)
        seek = NoLoop;

    bool requestStop = fillQueue();
    {
        std::lock_guard lock(threadMutex);
        // A stream started paused waits in OpenAL's initial state (a source that played before
        // is stopped, so it is rewound to it) until something plays it. Playing and pausing it
        // at once would let the mixer take a slice in between: the slice would sound, and the
        // offset would move past the one the stream was prepared at.
        if (threadStartState == sf::SoundSource::Paused)
            alSourceRewind(m_source);
        else
            alSourcePlay(m_source);
        // Ready also when the data ran out during the first fill: a waiting group must go on.
        ready = true;
    }

    for (;;)
    {
        {
            std::lock_guard lock(threadMutex);
            if (!isStreaming)
                break;
        }

        ALint state = AL_INITIAL;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        // The initial state waits for a start; only a source that played and ran dry stops.
        if (state == AL_STOPPED)
        {
            if (!requestStop)
            {
                // Every queued buffer played before new ones came: go on.
                alSourcePlay(m_source);
            }
            else
            {
                std::lock_guard lock(threadMutex);
                isStreaming = false;
                break;
            }
        }

        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0)
        {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_source, 1, &buffer);
            int index = 0;
            for (int i = 0; i < BufferCount; ++i)
            {
                if (buffers[i] == buffer)
                {
                    index = i;
                    break;
                }
            }

            if (bufferSeeks[index] != NoLoop)
            {
                samplesProcessed = static_cast<std::uint64_t>(bufferSeeks[index]);
                bufferSeeks[index] = NoLoop;
            }
            else
            {
                ALint size = 0;
                ALint bits = 0;
                alGetBufferi(buffer, AL_SIZE, &size);
                alGetBufferi(buffer, AL_BITS, &bits);
                if (bits == 0)
                {
                    logger.error("Bits in sound stream are 0: make sure that the audio format is not corrupt and initialize() has been called correctly");
                    std::lock_guard lock(threadMutex);
                    isStreaming = false;
                    requestStop = true;
                    break;
                }
                samplesProcessed += static_cast<std::uint64_t>(size / (bits / 8));
            }

            if (!requestStop && fillAndPushBuffer(index))
                requestStop = true;
        }

        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        if (state != AL_STOPPED)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    alSourceStop(m_source);
    clearQueue();
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteBuffers(BufferCount, buffers);
}

bool SoundStream::fillAndPushBuffer(int bufferIndex)
{
    bool requestStop = false;
    Chunk data;
    for (int retry = 0; !onGetData(data); ++retry)
    {
        if (!loop)
        {
            requestStop = true;
            break;
        }
        std::int64_t position = onLoop();
        if (position == NoLoop)
        {
            requestStop = true;
            break;
        }
        // The chunk after the jump starts at the loop position.
        bufferSeeks[bufferIndex] = position;
        if (data.samples && data.sampleCount > 0)
            break;
        if (retry >= BufferRetries)
        {
            requestStop = true;
            break;
        }
    }

    if (data.samples && data.sampleCount > 0)
    {
        unsigned int buffer = buffers[bufferIndex];
        ALsizei size = static_cast<ALsizei>(data.sampleCount * sizeof(sf::Int16));
        alBufferData(buffer, format, data.samples, size, static_cast<ALsizei>(sampleRate));
        alSourceQueueBuffers(m_source, 1, &buffer);
    }
    else if (!requestStop)
    {
        // No samples this time: the buffer is not queued and would drop out of the ring, so
        // treat it like the end of the data.
        requestStop = true;
    }
    return requestStop;
}

bool SoundStream::fillQueue()
{
    for (int i = 0; i < BufferCount; ++i)
    {
        if (fillAndPushBuffer(i))
            return true;
    }
    return false;
}

void SoundStream::clearQueue()
{
    ALint queued = 0;
    alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
    ALuint buffer = 0;
    for (ALint i = 0; i < queued; ++i)
        alSourceUnqueueBuffers(m_source, 1, &buffer);
}

} // namespace kvn
