#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <SFML/System/InputStream.hpp>
#include <SFML/System/Vector2.hpp>

#include "gfx/video/VideoStreamDecoder.hpp"

namespace kvn
{

// One video being played: decodes its stream on a thread of its own and presents the frames by
// playback time. It holds the frame on screen and the next one, and moves on when the caller's
// playback position reaches the next frame's time; there is no clock of its own. Decoded sound
// is released unplayed, one packet per update.
//
// Used from one thread (the game's script thread); the decoding thread is reached only through
// the queues of its VideoStreamDecoder.
class VideoDecoder
{
public:
    static constexpr std::int32_t maxQueuedFrames = 30;

    // Takes the stream and starts decoding it; the name (the file's) is what log lines call it.
    explicit VideoDecoder(std::unique_ptr<sf::InputStream> stream, std::string name = "video");
    // Stops the decoding thread and closes the stream, without waiting for a frame being decoded
    // (VideoStreamDecoder::stop).
    virtual ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Time is the playback position in microseconds. True when a new frame became current; at
    // most one frame moves per call.
    bool update(std::int64_t time);
    // The current frame's RGBA pixels, rows top to bottom; null before the first frame.
    const std::uint8_t* getPixels() const;
    // The current frame's size; (0, 0) before the first frame.
    sf::Vector2u getSize() const;
    // 0 preparing, 1 decoding (or records still queued), 2 finished, 3 failed.
    std::int32_t getStatus() const;

private:
    StreamReader reader;
    VideoStreamDecoder* decoder = nullptr;
    DecodedFrame* current = nullptr;
    DecodedFrame* next = nullptr;
};

} // namespace kvn
