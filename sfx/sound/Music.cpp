#include "sfx/sound/Music.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "sfx/sound/SoundFileCheck.hpp"

namespace kvn
{

Music::Music() = default;

Music::~Music()
{
    stop();
}

bool Music::openFromMemory(const void* data, std::size_t size)
{
    stop();
    memory.open(data, size);
    return open(memory);
}

bool Music::openFromStream(sf::InputStream& stream)
{
    stop();
    return open(stream);
}

bool Music::open(sf::InputStream& stream)
{
    {
        std::lock_guard lock(mutex);
        decodable = false;
    }
    if (!openSoundFile(file, stream, false, openError))
        return false;
    // The first samples are decoded now: a file whose decoder stops at once (damaged) is refused
    // here, as the whole-file loader refuses it, instead of failing on the stream's thread.
    std::vector<sf::Int16> first(static_cast<std::size_t>(std::min<std::uint64_t>(file.getSampleCount(), std::uint64_t(file.getChannelCount()) * 4096)));
    const std::uint64_t got = file.read(first.data(), first.size());
    if (got < first.size())
    {
        openError = fmt::format("damaged: decoding stopped after {} of {} samples", got, file.getSampleCount());
        return false;
    }
    file.seek(std::uint64_t(0));
    {
        std::lock_guard lock(mutex);
        decodable = true;
    }
    setUp();
    return true;
}

void Music::setUp()
{
    loopOffset = 0;
    loopLength = file.getSampleCount();
    // One second of samples per chunk (the rate and the channel count are checked on opening).
    samples.assign(static_cast<std::size_t>(file.getSampleRate()) * file.getChannelCount(), 0);
    initialize(file.getChannelCount(), file.getSampleRate());
}

sf::Time Music::getDuration() const
{
    return file.getDuration();
}

Music::TimeSpan Music::getLoopPoints() const
{
    return {samplesToTime(loopOffset), samplesToTime(loopLength)};
}

void Music::setLoopPoints(TimeSpan points)
{
    std::uint64_t count = file.getSampleCount();
    if (getChannelCount() == 0 || count == 0)
    {
        logger.error("Music is not in a valid state to assign loop points");
        return;
    }
    if (points.offset < sf::Time::Zero || points.length < sf::Time::Zero)
    {
        logger.error("Music loop points must not be negative");
        return;
    }
    std::uint64_t offset = timeToSamples(points.offset);
    std::uint64_t length = timeToSamples(points.length);
    if (length == 0)
    {
        logger.error("Music loop span must be at least one sample long");
        return;
    }
    if (offset >= count)
    {
        logger.error("Music loop offset must lie inside the file (0 to its duration)");
        return;
    }
    // Whole frames only, so that a loop never swaps the channels.
    unsigned channels = getChannelCount();
    offset -= offset % channels;
    length = std::min(length, count - offset);
    length -= length % channels;
    if (length == 0)
        length = channels;

    if (offset == loopOffset && length == loopLength)
        return;

    sf::SoundSource::Status oldStatus = getStatus();
    sf::Time oldPosition = getPlayingOffset();
    stop();
    {
        std::lock_guard lock(mutex);
        loopOffset = offset;
        loopLength = length;
    }
    if (oldPosition != sf::Time::Zero)
        setPlayingOffset(oldPosition);
    if (oldStatus == sf::SoundSource::Playing)
        play();
}

bool Music::onGetData(Chunk& data)
{
    std::lock_guard lock(mutex);
    data.samples = samples.data();
    data.sampleCount = 0;
    if (!decodable)
        return false;
    std::size_t toFill = samples.size();
    std::uint64_t current = file.getSampleOffset();
    std::uint64_t loopEnd = loopOffset + loopLength;
    // Stop the chunk at the loop end when looping reaches it.
    if (getLoop() && loopLength != 0 && current <= loopEnd && current + toFill > loopEnd)
        toFill = static_cast<std::size_t>(loopEnd - current);
    data.sampleCount = toFill > 0 ? static_cast<std::size_t>(file.read(samples.data(), toFill)) : 0;
    current += data.sampleCount;
    if (data.sampleCount < toFill && current < file.getSampleCount())
    {
        // The decoder stopped before the end the header states: the data is damaged there. It is
        // not asked again (libvorbis, for one, may not survive a second attempt), so the stream
        // ends here and seeks and loops do nothing.
        decodable = false;
        logger.error("Audio stream stopped at damaged data after {} of {} samples", current, file.getSampleCount());
        return false;
    }
    bool atLoopEnd = getLoop() && loopLength != 0 && current == loopEnd;
    return data.sampleCount != 0 && current < file.getSampleCount() && !atLoopEnd;
}

void Music::onSeek(sf::Time offset)
{
    std::lock_guard lock(mutex);
    if (decodable)
        file.seek(offset);
}

std::int64_t Music::onLoop()
{
    std::lock_guard lock(mutex);
    if (!decodable)
        return NoLoop;
    std::uint64_t current = file.getSampleOffset();
    if (getLoop() && loopLength != 0 && current == loopOffset + loopLength)
    {
        file.seek(loopOffset);
        return static_cast<std::int64_t>(file.getSampleOffset());
    }
    if (getLoop() && current >= file.getSampleCount())
    {
        file.seek(static_cast<sf::Uint64>(0));
        return 0;
    }
    return NoLoop;
}

std::uint64_t Music::timeToSamples(sf::Time position) const
{
    // Rounded to the nearest frame.
    std::int64_t frames = (position.asMicroseconds() * static_cast<std::int64_t>(getSampleRate()) + 500000) / 1000000;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, frames)) * getChannelCount();
}

sf::Time Music::samplesToTime(std::uint64_t count) const
{
    if (getSampleRate() == 0 || getChannelCount() == 0)
        return sf::Time::Zero;
    return sf::microseconds(static_cast<sf::Int64>(count * 1000000 / getChannelCount() / getSampleRate()));
}

} // namespace kvn
