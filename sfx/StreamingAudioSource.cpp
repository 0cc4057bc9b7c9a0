/*
 * Streams an encoded file from bytes this object owns, turning loop requests into the stream's
 * loop points and padding.
 */
#include "sfx/StreamingAudioSource.hpp"

namespace kvn::sfx
{

StreamingAudioSource::StreamingAudioSource(std::vector<char> bytes) : data(std::move(bytes))
{
    open = !data.empty() && stream.openFromMemory(data.data(), data.size());
}

StreamingAudioSource::~StreamingAudioSource() = default;

sf::Time StreamingAudioSource::getDuration() const
{
    return stream.getDuration();
}

void StreamingAudioSource::setPlayingOffset(sf::Time offset)
{
    stream.setPlayingOffset(offset);
}

sf::Time StreamingAudioSource::getPlayingOffset() const
{
    return stream.getPlayingOffset();
}

void StreamingAudioSource::setLoop(LoopInfo info)
{
    stream.setLoop(info.active);
    if (info.active)
    {
        if (info.end <= sf::Time::Zero)
            info.end = getDuration();
        stream.setLoopPoints({info.start, info.end - info.start});
        // Example: a 60 s file with a loop end of 65 s gets 5 s of silence; an end of 50 s gets
        // none.
        sf::Time padding = info.end - getDuration();
        stream.setPadding(padding > sf::Time::Zero ? padding : sf::Time::Zero);
    }
    // Stored with the end filled in when active; an inactive loop leaves the stream's loop points
    // and padding as they were.
    loop = info;
}

AbstractAudioSource::LoopInfo StreamingAudioSource::getLoop() const
{
    return loop;
}

} // namespace kvn::sfx
