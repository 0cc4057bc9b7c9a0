#pragma once

// Sound files for the tests and the fuzz seeds: real ones written by the sound layer's own writers,
// and damaged ones that claim what no real file has.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <unistd.h>

#include <SFML/Audio/OutputSoundFile.hpp>

namespace kvntest
{

// A sine tone written by the sound layer's writer for the extension ("wav", "ogg" or "flac");
// empty when it could not be written.
inline std::string encodeTone(const std::string& extension, unsigned channels, unsigned rate, double seconds)
{
    static int counter = 0;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kvn-tone-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "." + extension);
    {
        sf::OutputSoundFile out;
        if (!out.openFromFile(path.string(), rate, channels))
            return {};
        std::vector<sf::Int16> samples(static_cast<std::size_t>(seconds * rate) * channels);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<sf::Int16>(10000 * std::sin(static_cast<double>(i / channels) * 2 * M_PI * 440 / rate));
        out.write(samples.data(), samples.size());
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

// A 42-byte FLAC file: the signature and a stream description that claims `frames` frames of
// 16-bit stereo at 44.1 kHz (at most 2^36-1), and no audio at all.
inline std::string flacClaiming(std::uint64_t frames)
{
    std::string out = "fLaC";
    out += std::string("\x80\x00\x00\x22", 4); // the last metadata block: a stream description of 34 bytes
    out += std::string("\x10\x00\x10\x00", 4); // block sizes 4096 to 4096
    out += std::string(6, '\0');               // frame sizes unknown
    // 20 bits of rate, 3 of channels - 1, 5 of bits per sample - 1, 36 of frames.
    const std::uint64_t packed = (std::uint64_t(44100) << 44) | (std::uint64_t(1) << 41) | (std::uint64_t(15) << 36) |
                                 (frames & 0xFFFFFFFFFull);
    for (int i = 7; i >= 0; --i)
        out.push_back(static_cast<char>((packed >> (8 * i)) & 0xFF));
    out += std::string(16, '\0'); // no checksum of the samples
    return out;
}

// The 44-byte header of a 16-bit PCM WAV file with no samples.
inline std::string wavHeader(std::uint16_t channels, std::uint32_t rate)
{
    std::string out;
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); };
    out += "RIFF";
    u32(36);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(static_cast<std::uint32_t>(std::uint64_t(rate) * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out += "data";
    u32(0);
    return out;
}

// Where the Ogg pages of a file lie.
struct OggPage
{
    std::size_t start;
    std::size_t headerLength;
    std::size_t bodyLength;
};

inline std::vector<OggPage> oggPages(const std::string& bytes)
{
    std::vector<OggPage> pages;
    std::size_t at = 0;
    while (at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0)
    {
        const std::size_t segments = static_cast<unsigned char>(bytes[at + 26]);
        if (at + 27 + segments > bytes.size())
            break;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += static_cast<unsigned char>(bytes[at + 27 + i]);
        pages.push_back({at, 27 + segments, body});
        at += 27 + segments + body;
    }
    return pages;
}

// Sets the page's checksum for what it holds now.
inline void fixOggChecksum(std::string& bytes, const OggPage& page)
{
    ogg_page og;
    og.header = reinterpret_cast<unsigned char*>(&bytes[page.start]);
    og.header_len = static_cast<long>(page.headerLength);
    og.body = reinterpret_cast<unsigned char*>(&bytes[page.start + page.headerLength]);
    og.body_len = static_cast<long>(page.bodyLength);
    ogg_page_checksum_set(&og);
}

// The Ogg file with the granule position of its last page set (the sample count the Vorbis
// reader reports comes from it).
inline std::string withLastGranule(std::string ogg, std::uint64_t granule)
{
    const std::vector<OggPage> pages = oggPages(ogg);
    if (pages.empty())
        return ogg;
    for (int i = 0; i < 8; ++i)
        ogg[pages.back().start + 6 + i] = static_cast<char>((granule >> (8 * i)) & 0xFF);
    fixOggChecksum(ogg, pages.back());
    return ogg;
}

// The Ogg file with every page given another stream serial number (for chaining two files).
inline std::string withSerial(std::string ogg, std::uint32_t serial)
{
    for (const OggPage& page : oggPages(ogg))
    {
        for (int i = 0; i < 4; ++i)
            ogg[page.start + 14 + i] = static_cast<char>((serial >> (8 * i)) & 0xFF);
        fixOggChecksum(ogg, page);
    }
    return ogg;
}

// The 0.5 s mono Vorbis file of the sound tests with two bytes of a codebook in its setup header
// changed (and its page checksum set again): libvorbis reads the header, but cannot build its
// decoder from it. Empty when the writer makes another file than the one this was worked out on.
inline std::string vorbisWithDamagedSetup()
{
    std::string ogg = encodeTone("ogg", 1, 44100, 0.5);
    const std::size_t setup = ogg.find("\x05vorbis");
    const std::vector<OggPage> pages = oggPages(ogg);
    if (setup == std::string::npos || pages.size() < 2 || setup + 524 > pages[1].start + pages[1].headerLength + pages[1].bodyLength ||
        static_cast<unsigned char>(ogg[setup + 522]) != 0x40)
        return {};
    ogg[setup + 522] = '\x01';
    ogg[setup + 523] = '\xFF';
    fixOggChecksum(ogg, pages[1]);
    return ogg;
}

} // namespace kvntest
