#include "sfx/sound/SoundFileCheck.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <SFML/System/MemoryInputStream.hpp>

namespace kvn
{

namespace
{

// Channel counts that have an OpenAL format of 16-bit samples (the ones the sound layer plays).
bool playableChannelCount(unsigned int channels)
{
    return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 7 || channels == 8;
}

// OpenAL takes any rate of 1 Hz or more, as a signed 32-bit number; a stream holds one second of
// samples at a time. The largest rate a FLAC header can state is above anything recorded (768 kHz
// at most) and bounds that second to 16 MB.
constexpr unsigned int MaxSampleRate = 1048575;

// The most samples (all channels counted) one byte of a file yields. PCM WAV: one, its smallest
// sample being 8 bits. The compressed formats yield most for silence. FLAC: the smallest frame of
// 65,536 frames of 8 channels (an 8-byte frame header with its checksum, one constant subframe of
// 4-bit samples per channel, 12 bytes, and the 2-byte frame checksum) takes 22 bytes, about 23,800
// samples a byte. Ogg Vorbis: a packet yields at most 4,096 frames and takes at least one byte and
// one lacing byte, for 8 channels about 16,400 samples a byte. So no file the sound layer plays
// claims more than this per byte of its size.
constexpr std::uint64_t MaxSamplesPerByte = 32768;

// Samples read per step when decoding a whole file, per channel.
constexpr std::size_t DecodeStepFrames = 16384;

// The one Vorbis stream of a link of an Ogg file that the Vorbis reader decodes (the first of its
// group of starting pages) while its three headers come in.
class VorbisSetup
{
public:
    explicit VorbisSetup(int serial) : serial(serial)
    {
        ogg_stream_init(&stream, serial);
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~VorbisSetup()
    {
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        ogg_stream_clear(&stream);
    }
    VorbisSetup(const VorbisSetup&) = delete;
    VorbisSetup& operator=(const VorbisSetup&) = delete;

    enum Outcome
    {
        More,      // headers still to come
        Unused,    // not Vorbis, or headers the reader refuses itself
        Decodable, // a decoder was built from the headers
        Broken     // headers accepted, but no decoder can be built from them
    };

    int getSerial() const { return serial; }

    Outcome add(ogg_page& page)
    {
        if (ogg_stream_pagein(&stream, &page) != 0)
            return Unused;
        ogg_packet packet;
        while (headers < 3)
        {
            const int got = ogg_stream_packetout(&stream, &packet);
            if (got == 0)
                return More;
            if (got < 0 || (headers == 0 && !vorbis_synthesis_idheader(&packet)) ||
                vorbis_synthesis_headerin(&info, &comment, &packet) != 0)
                return Unused;
            ++headers;
        }
        vorbis_dsp_state dsp;
        if (vorbis_synthesis_init(&dsp, &info) != 0)
            return Broken;
        vorbis_dsp_clear(&dsp);
        return Decodable;
    }

private:
    int serial;
    ogg_stream_state stream;
    vorbis_info info;
    vorbis_comment comment;
    int headers = 0;
};

// Whether libvorbis can build a decoder from the headers of every Vorbis stream the Vorbis reader
// would decode among the Ogg pages of the file (each link of a chained file has headers of its
// own). libvorbis accepts some setup headers that it cannot build codebooks from; its failed
// attempt leaves the codebooks half built, and the next attempt (a read or seek after the failed
// one) takes them as they are and divides by zero. Leaves the stream anywhere.
bool vorbisSetupsDecodable(sf::InputStream& stream)
{
    if (stream.seek(0) != 0)
        return true;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::optional<VorbisSetup> setup;
    bool startingPages = false; // the last page began a logical stream
    bool linkHasVorbis = false;
    bool decodable = true;
    bool atEnd = false;
    while (decodable && !atEnd)
    {
        constexpr long Step = 65536;
        char* buffer = ogg_sync_buffer(&sync, Step);
        const sf::Int64 got = buffer ? stream.read(buffer, Step) : -1;
        atEnd = got <= 0;
        ogg_sync_wrote(&sync, atEnd ? 0 : static_cast<long>(got));
        ogg_page page;
        int found;
        while (decodable && (found = ogg_sync_pageout(&sync, &page)) != 0)
        {
            if (found < 0)
                continue; // bytes skipped to find the next page
            const bool starting = ogg_page_bos(&page) != 0;
            if (starting && !startingPages)
            {
                // A new link: its streams start with a group of starting pages.
                setup.reset();
                linkHasVorbis = false;
            }
            startingPages = starting;
            VorbisSetup::Outcome outcome = VorbisSetup::More;
            if (starting && !linkHasVorbis)
            {
                setup.emplace(ogg_page_serialno(&page));
                outcome = setup->add(page);
                linkHasVorbis = outcome != VorbisSetup::Unused;
            }
            else if (setup && !starting && ogg_page_serialno(&page) == setup->getSerial())
                outcome = setup->add(page);
            else
                continue;
            decodable = outcome != VorbisSetup::Broken;
            if (outcome != VorbisSetup::More)
                setup.reset();
        }
    }
    setup.reset();
    ogg_sync_clear(&sync);
    return decodable;
}

// What the WAV reader makes of a file. It takes the size of a sample from the format chunk and
// divides the size of the data chunk by it, so a data chunk before any format chunk divides by
// zero. Walks the chunks as the reader does; where the reader refuses the file itself, it counts
// as readable.
enum class WaveLayout
{
    NotWave,
    Readable,
    SamplesBeforeFormat
};

WaveLayout waveLayout(sf::InputStream& stream)
{
    unsigned char bytes[16];
    if (stream.seek(0) != 0 || stream.read(bytes, 12) != 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return WaveLayout::NotWave;
    auto u16 = [&](int at) { return unsigned(bytes[at]) | unsigned(bytes[at + 1]) << 8; };
    bool format = false;
    sf::Int64 at = 12;
    for (;;)
    {
        if (stream.seek(at) != at || stream.read(bytes, 8) != 8)
            return WaveLayout::Readable;
        const bool formatChunk = std::memcmp(bytes, "fmt ", 4) == 0;
        const bool dataChunk = std::memcmp(bytes, "data", 4) == 0;
        at += 8 + sf::Int64(u16(4) | u16(6) << 16);
        if (dataChunk)
            return format ? WaveLayout::Readable : WaveLayout::SamplesBeforeFormat;
        if (formatChunk)
        {
            // The tag (PCM or extensible) and the bits per sample (8, 16, 24 or 32) the reader takes.
            if (stream.read(bytes, 16) != 16)
                return WaveLayout::Readable;
            const unsigned tag = u16(0);
            const unsigned bits = u16(14);
            if ((tag != 1 && tag != 0xFFFE) || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                return WaveLayout::Readable;
            format = true;
        }
    }
}

} // namespace

bool openSoundFile(sf::InputSoundFile& file, sf::InputStream& stream, bool whole, std::string& error)
{
    error.clear();
    const sf::Int64 size = stream.getSize();
    if (size <= 0)
    {
        error = size == 0 ? "the file is empty" : "the file's size cannot be read";
        return false;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(size);
    if (!vorbisSetupsDecodable(stream))
    {
        error = "an Ogg Vorbis stream with a damaged setup header";
        return false;
    }
    const WaveLayout wave = waveLayout(stream);
    if (wave == WaveLayout::SamplesBeforeFormat)
    {
        error = "a WAV file whose samples come before their format";
        return false;
    }
    if (stream.seek(0) != 0 || !file.openFromStream(stream))
    {
        error = "not a WAV, FLAC or Ogg Vorbis file, or a damaged one";
        return false;
    }
    const unsigned int channels = file.getChannelCount();
    const unsigned int rate = file.getSampleRate();
    const std::uint64_t samples = file.getSampleCount();
    if (!playableChannelCount(channels))
        error = fmt::format("{} channels; sounds have 1, 2, 4, 6, 7 or 8", channels);
    else if (rate < 1 || rate > MaxSampleRate)
        error = fmt::format("a sample rate of {} Hz; sounds have 1 to {} Hz", rate, MaxSampleRate);
    else if (samples == 0)
        error = "no samples";
    else if (samples / (wave == WaveLayout::Readable ? 1 : MaxSamplesPerByte) > bytes)
        error = fmt::format("{} samples claimed by a file of {} bytes", samples, bytes);
    else if (whole && samples > MaxBufferSamples)
        error = fmt::format("{} samples, more than a sound buffer holds ({}); stream it instead", samples, MaxBufferSamples);
    return error.empty();
}

std::unique_ptr<sf::SoundBuffer> decodeSoundFile(sf::InputStream& stream, std::string& error)
{
    sf::InputSoundFile file;
    if (!openSoundFile(file, stream, true, error))
        return nullptr;
    const std::uint64_t claimed = file.getSampleCount();
    const unsigned int channels = file.getChannelCount();
    // Whole frames per step: the Vorbis reader reads nothing into room for less than a frame.
    const std::uint64_t step = std::uint64_t(channels) * DecodeStepFrames;
    std::vector<sf::Int16> samples;
    std::uint64_t total = 0;
    while (total < claimed)
    {
        const std::uint64_t wanted = std::min(step, claimed - total);
        samples.resize(static_cast<std::size_t>(total + wanted));
        const std::uint64_t got = file.read(samples.data() + total, wanted);
        total += got;
        // Short of what was asked, the decoder has stopped (at the end or at damage) and is not
        // asked again.
        if (got < wanted)
            break;
    }
    if (total < claimed)
    {
        error = fmt::format("damaged: decoding stopped after {} of {} samples", total, claimed);
        return nullptr;
    }
    auto buffer = std::make_unique<sf::SoundBuffer>();
    if (!buffer->loadFromSamples(samples.data(), total, channels, file.getSampleRate()))
    {
        error = "the sound layer did not take its samples";
        return nullptr;
    }
    return buffer;
}

std::unique_ptr<sf::SoundBuffer> decodeSoundFile(const void* data, std::size_t size, std::string& error)
{
    sf::MemoryInputStream stream;
    stream.open(data, size);
    return decodeSoundFile(stream, error);
}

} // namespace kvn
