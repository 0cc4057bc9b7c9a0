// Video files from resource trees: Ogg pages, Theora and Vorbis headers and packets, decoded on
// the video's own thread. Every frame must hold all the pixels it claims. The seeds in
// corpus/video/ come from the video tests' encoder (fuzz_make_seeds).

#include <chrono>
#include <cstring>
#include <thread>

#include "fuzz/FuzzSupport.hpp"
#include "gfx/video/VideoStreamDecoder.hpp"

namespace
{

struct Input
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

std::int32_t readInput(StreamReader& reader, void* buffer, std::int32_t length)
{
    Input& input = *static_cast<Input*>(reader.stream);
    const std::size_t n = std::min(std::size_t(length), input.size - input.position);
    if (n)
        std::memcpy(buffer, input.data + input.position, n);
    input.position += n;
    return std::int32_t(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    Input input{data, size, 0};
    StreamReader reader;
    reader.read = readInput;
    reader.close = [](StreamReader&) {};
    reader.stream = &input;
    VideoStreamDecoder* decoder = VideoStreamDecoder::start(reader, 4);
    while (VideoStreamDecoder::isRunning(decoder))
    {
        DecodedFrame* frame = VideoStreamDecoder::takeFrame(decoder);
        DecodedAudio* audio = VideoStreamDecoder::takeAudio(decoder);
        if (frame && frame->width && frame->height)
        {
            volatile std::uint8_t last = frame->pixels[std::size_t(frame->width) * frame->height * 4 - 1];
            (void)last;
        }
        if (audio && audio->frames && audio->channels)
        {
            volatile float last = audio->samples[std::size_t(audio->frames) * std::size_t(audio->channels) - 1];
            (void)last;
        }
        if (!frame && !audio)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        VideoStreamDecoder::releaseFrame(frame);
        VideoStreamDecoder::releaseAudio(audio);
    }
    VideoStreamDecoder::stop(decoder);
    return 0;
}
