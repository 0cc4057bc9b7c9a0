#pragma once

// Writes small Ogg files with the reference encoders (Theora video, Vorbis sound) for the video
// tests and the fuzz seeds.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SFML/System/InputStream.hpp>

#include "support/Wait.hpp"

namespace testvideo
{

struct Rgb
{
    std::uint8_t r, g, b;
};

struct Options
{
    // The visible picture; the coded frame is rounded up to whole macroblocks.
    unsigned width = 64;
    unsigned height = 48;
    int fpsNumerator = 25;
    int fpsDenominator = 1;
    // Frames of video; 0 leaves the Theora stream out.
    int frames = 10;
    // Sound: a sine tone of that many seconds; 0 channels leave the Vorbis stream out.
    int audioChannels = 0;
    int audioRate = 22050;
    double audioSeconds = 0.0;
    // Colour of a picture pixel; pixels of the coded frame outside the picture repeat the
    // nearest picture pixel.
    std::function<Rgb(int frame, unsigned x, unsigned y)> pixel;
    // May rewrite the Theora header packets (0: identification, 1: comment, 2: setup) before
    // they are written, to make streams the encoder refuses to write.
    std::function<void(int index, std::vector<std::uint8_t>& packet)> patchHeader;
};

// The Ogg file; empty when the encoders refuse the options.
std::string encode(const Options& options);

// The test pattern: palette[i % 4] in the top-left quarter of frame i and its inverse in the
// rest, so that frames and a mirrored or flipped picture can be told apart. The edges fall on
// chroma block boundaries, and the last row and column are even throughout: the encoder fills
// the coded frame beyond an odd-sized picture itself and smears any edge that meets it there.
Rgb patternPixel(int frame, unsigned x, unsigned y, unsigned width, unsigned height);
Rgb paletteColour(int frame);
Rgb inverse(Rgb colour);

// Identification-header fields the tests rewrite.
void setFrameSize(std::vector<std::uint8_t>& identification, unsigned width, unsigned height);
void setColourSpace(std::vector<std::uint8_t>& identification, unsigned colourSpace);
void setPixelFormat(std::vector<std::uint8_t>& identification, unsigned pixelFormat);

// A stream over bytes in memory that tells what happened to it: how far it was read and whether
// it was destroyed. A closed gate holds every read until it is opened.
class TestStream : public sf::InputStream
{
public:
    struct Probe
    {
        std::atomic<std::int64_t> bytesRead{0};
        std::atomic<bool> destroyed{false};
        std::mutex mutex;
        std::condition_variable changed;
        bool open = true;
        // Fail every read with -1 from this offset on (-1: never).
        std::int64_t failAt = -1;

        void openGate()
        {
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
    };

    TestStream(std::string bytes, std::shared_ptr<Probe> probe = std::make_shared<Probe>())
        : bytes(std::move(bytes)), probe(std::move(probe))
    {
    }
    ~TestStream() override { probe->destroyed = true; }

    sf::Int64 read(void* data, sf::Int64 size) override
    {
        {
            std::unique_lock lock(probe->mutex);
            probe->changed.wait(lock, [&] { return probe->open; });
            if (probe->failAt >= 0 && position >= probe->failAt)
                return -1;
        }
        const sf::Int64 n = std::min<sf::Int64>(size, sf::Int64(bytes.size()) - position);
        std::memcpy(data, bytes.data() + position, std::size_t(n));
        position += n;
        probe->bytesRead = position;
        return n;
    }
    sf::Int64 seek(sf::Int64 to) override
    {
        position = std::clamp<sf::Int64>(to, 0, sf::Int64(bytes.size()));
        return position;
    }
    sf::Int64 tell() override { return position; }
    sf::Int64 getSize() override { return sf::Int64(bytes.size()); }

private:
    std::string bytes;
    std::shared_ptr<Probe> probe;
    sf::Int64 position = 0;
};

// Polls the predicate every 2 ms until it holds (true) or the limit passes (false).
template <typename Predicate> bool waitFor(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    return kvntest::waitUntil(predicate, limit);
}

} // namespace testvideo
