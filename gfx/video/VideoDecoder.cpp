/*
 * Drives a VideoStreamDecoder from the caller's playback position. The constructor hands the
 * stream over as a raw pointer inside a StreamReader whose read and close callbacks cast it back,
 * and close deletes it. Each update promotes the held next frame once its time is reached,
 * discards one audio packet and refills the next slot.
 */
#include "gfx/video/VideoDecoder.hpp"

#include <limits>
#include <utility>

namespace kvn
{

namespace
{

std::int32_t readStream(StreamReader& reader, void* buffer, std::int32_t length)
{
    // The length widens to sf::Int64 for the stream, and the byte count narrows back to 32 bits.
    return static_cast<std::int32_t>(static_cast<sf::InputStream*>(reader.stream)->read(buffer, sf::Int64(length)));
}

void closeStream(StreamReader& reader)
{
    delete static_cast<sf::InputStream*>(reader.stream);
    // Cleared after the delete so the reader holds no dangling stream pointer.
    reader.stream = nullptr;
}

} // namespace

VideoDecoder::VideoDecoder(std::unique_ptr<sf::InputStream> stream, std::string name)
{
    reader.read = readStream;
    reader.close = closeStream;
    reader.stream = stream.release();
    // Callbacks and stream are all set before start is given the reader.
    decoder = VideoStreamDecoder::start(reader, maxQueuedFrames, std::move(name));
}

VideoDecoder::~VideoDecoder()
{
    VideoStreamDecoder::releaseFrame(current);
    VideoStreamDecoder::releaseFrame(next);
    VideoStreamDecoder::stop(decoder);
}

bool VideoDecoder::update(std::int64_t time)
{
    if (!decoder)
        return false;
    bool shown = false;
    // Whole milliseconds compared as unsigned 32-bit numbers: a negative position reads as a
    // very late one and shows the held frame at once.
    const auto ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(time / 1000));
    // For example, 2,500,999 microseconds gives 2500 ms, so a frame stamped 2500 becomes current
    // now.
    if (next && next->time <= ms)
    {
        // The old current frame is released before being replaced, so each frame is released
        // exactly once here.
        VideoStreamDecoder::releaseFrame(current);
        current = next;
        next = nullptr;
        shown = true;
    }
    VideoStreamDecoder::releaseAudio(VideoStreamDecoder::takeAudio(decoder));
    if (!next)
        next = VideoStreamDecoder::takeFrame(decoder);
    return shown;
}

const std::uint8_t* VideoDecoder::getPixels() const
{
    return current ? current->pixels.get() : nullptr;
}

sf::Vector2u VideoDecoder::getSize() const
{
    return current ? sf::Vector2u(current->width, current->height) : sf::Vector2u(0, 0);
}

std::int32_t VideoDecoder::getStatus() const
{
    if (!decoder || VideoStreamDecoder::hasFailed(decoder))
        return 3;
    if (!VideoStreamDecoder::isReady(decoder))
        return 0;
    if (VideoStreamDecoder::isRunning(decoder))
        return 1;
    return 2;
}

} // namespace kvn
