#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The background half of a video: one thread per video demultiplexes an Ogg file, decodes its
// first Theora stream into RGBA frames and its first Vorbis stream into float samples, and
// queues both for the owner. It decodes ahead until maxFrames frames wait and then polls every
// 10 ms until the owner takes some. A frame over the engine's image limit (MAX_IMAGE_PIXELS) is
// refused when the headers are read, before the codec allocates anything.

// Where the decoding thread reads from. read answers more than 0 for bytes read, 0 at the end
// and a negative number on an error; close releases the stream and is called exactly once, by
// the decoder (also when starting fails).
struct StreamReader
{
    std::int32_t (*read)(StreamReader& reader, void* buffer, std::int32_t length) = nullptr;
    void (*close)(StreamReader& reader) = nullptr;
    void* stream = nullptr;
};

struct DecodedFrame
{
    // Presentation time in milliseconds.
    std::uint32_t time = 0;
    // The visible picture, not the coded frame.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // width × height RGBA pixels, rows top to bottom.
    std::unique_ptr<std::uint8_t[]> pixels;
    DecodedFrame* link = nullptr;
};

struct DecodedAudio
{
    // Milliseconds of audio decoded before this packet.
    std::uint32_t time = 0;
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0;
    // Samples per channel.
    std::int32_t frames = 0;
    // frames × channels, interleaved frame by frame.
    std::unique_ptr<float[]> samples;
    DecodedAudio* link = nullptr;
};

class VideoStreamDecoder
{
public:
    // Starts decoding the reader's stream on a new thread. Null when memory or the thread cannot
    // be had; the reader is closed then. The name (the file's) is what the log lines call it.
    static VideoStreamDecoder* start(StreamReader reader, std::int32_t maxFrames, std::string name = "video");
    // Stops the thread and closes the stream (waiting at most for a read in progress); the
    // stream is never read again. Never waits for a decoding step: a thread that has ended is
    // joined and everything still queued freed at once, one still inside a step (a large frame
    // can take a second) is joined and freed by a background thread once the step is done.
    // Null does nothing.
    static void stop(VideoStreamDecoder* decoder);

    // Records wait in a queue, or the thread still runs. False for null.
    static bool isRunning(VideoStreamDecoder* decoder);
    // The headers are parsed and the codecs set up. False for null.
    static bool isReady(VideoStreamDecoder* decoder);
    // The thread ended on an error (not on halt or the end of the data). False for null.
    static bool hasFailed(VideoStreamDecoder* decoder);

    // Frames waiting in the queue; 0 for null.
    static std::int32_t getQueuedFrames(VideoStreamDecoder* decoder);

    // The oldest queued record, or null.
    static DecodedFrame* takeFrame(VideoStreamDecoder* decoder);
    static DecodedAudio* takeAudio(VideoStreamDecoder* decoder);
    // Free a taken record; null is allowed.
    static void releaseFrame(DecodedFrame* frame);
    static void releaseAudio(DecodedAudio* audio);

    VideoStreamDecoder(const VideoStreamDecoder&) = delete;
    VideoStreamDecoder& operator=(const VideoStreamDecoder&) = delete;

private:
    VideoStreamDecoder() = default;
    ~VideoStreamDecoder();

    void run();
    // Reads through the reader unless halted (0 then, as at the end of the data).
    std::int32_t read(void* buffer, std::int32_t length);
    // Closes the stream unless it is closed already.
    void closeStream();
    void appendFrame(DecodedFrame* frame);
    void appendAudio(DecodedAudio* audio);
    // Sleeps in 10-ms steps while not halted and the queue holds at least the limit.
    void waitForRoom(bool audio);

    friend struct DecodingSession;
    struct Finisher;

    bool started = false;
    std::mutex lock;
    std::atomic<bool> halt{false};
    std::atomic<bool> finished{false};
    std::thread thread;
    StreamReader reader;
    // Held for each read and for closing: whoever stops the decoder closes the stream itself,
    // so that nothing reads it after stop returns.
    std::mutex streamLock;
    bool streamOpen = true;
    std::string name;
    std::int32_t maxFrames = 0;
    bool ready = false;
    std::int32_t frameCount = 0;
    // Audio packets waiting; bounds the queue of a file without video, whose decoding nothing
    // else paces.
    std::int32_t audioCount = 0;
    std::atomic<bool> failed{false};
    DecodedFrame* frameHead = nullptr;
    DecodedFrame* frameTail = nullptr;
    DecodedAudio* audioHead = nullptr;
    DecodedAudio* audioTail = nullptr;
    // The next decoder waiting for the finisher.
    VideoStreamDecoder* nextStopped = nullptr;
};

namespace kvn
{

// Converts one decoded Y'CbCr 4:2:0 picture of w × h pixels at offset (px, py) in its planes
// into w × h × 4 RGBA bytes (BT.601 studio range). Null when the buffer cannot be allocated.
struct YCbCrPicture
{
    const std::uint8_t* y;
    const std::uint8_t* cb;
    const std::uint8_t* cr;
    std::int64_t yStride;
    std::int64_t cbStride;
    std::int64_t crStride;
};
std::unique_ptr<std::uint8_t[]> convertToRGBA(const YCbCrPicture& picture, std::uint32_t px, std::uint32_t py,
                                              std::uint32_t w, std::uint32_t h);

} // namespace kvn
