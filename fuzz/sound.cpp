// Sound files from resource trees (WAV, FLAC, Ogg Vorbis): the checks of what their headers claim,
// decoding a whole file into a buffer, and streaming one the way the stream's thread does, with a
// seek and a loop. The seeds in corpus/sound/ come from the sound layer's writers
// (fuzz_make_seeds), beside damaged files that once crashed the engine.

#include <cstdlib>

#include <SFML/Audio/Sound.hpp>
#include <SFML/System/Err.hpp>
#include <SFML/System/MemoryInputStream.hpp>

#include "fuzz/FuzzSupport.hpp"
#include "sfx/sound/Music.hpp"
#include "sfx/sound/SoundFileCheck.hpp"

namespace
{

// Pulls chunks without a thread, as the stream's thread would.
class StreamProbe : public kvn::Music
{
public:
    using kvn::Music::onGetData;
    using kvn::Music::onLoop;
    using kvn::Music::onSeek;
};

// Decoding a whole file stores every sample it really yields, which a tiny file of silence may
// make many; past this many claimed samples the input is only streamed.
constexpr std::uint64_t WholeDecodeLimit = std::uint64_t(1) << 22;
// Chunks (a second each) streamed per pass.
constexpr int ChunkLimit = 4;

void stream(const std::uint8_t* data, std::size_t size)
{
    StreamProbe probe;
    if (!probe.openFromMemory(data, size))
        return;
    probe.setLoop(true);
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 0; i < ChunkLimit; ++i)
        {
            kvn::SoundStream::Chunk chunk;
            const bool more = probe.onGetData(chunk);
            if (chunk.sampleCount > 0)
            {
                volatile sf::Int16 last = chunk.samples[chunk.sampleCount - 1];
                (void)last;
            }
            if (!more && probe.onLoop() == -1)
                break;
        }
        // The middle of the file, then on from there.
        probe.onSeek(probe.getDuration() / 2.0f);
    }
}

} // namespace

// libvorbisfile keeps the list of stream serial numbers it read when its header reading fails
// (8 bytes a list) instead of freeing it: a leak in the library, once per damaged file opened,
// that no caller can free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    // Streams are sound sources: the audio device must exist. OpenAL's null device, opened once
    // and kept until exit (a source of our own holds it).
    static const bool quiet = [] {
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        // The sound layer's readers complain about every damaged file on their own stream.
        sf::err().rdbuf(nullptr);
        return true;
    }();
    static const sf::Sound device;
    (void)quiet;
    (void)device;

    sf::MemoryInputStream input;
    input.open(data, size);
    {
        sf::InputSoundFile file;
        std::string error;
        if (kvn::openSoundFile(file, input, true, error) && file.getSampleCount() <= WholeDecodeLimit)
        {
            auto buffer = kvn::decodeSoundFile(data, size, error);
            if (buffer && buffer->getSampleCount() != file.getSampleCount())
                std::abort();
        }
    }
    stream(data, size);
    return 0;
}
