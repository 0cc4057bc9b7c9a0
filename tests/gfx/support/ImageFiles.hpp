#pragma once

// Small image files of every format the engine decodes, and damaged files that once ended or
// stalled the engine. Shared by the tests and the fuzz seeds (fuzz/MakeSeeds.cpp).

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <SFML/Graphics/Color.hpp>
#include <stb/stb_image_write.h>

namespace imagefiles
{

// Every sample shows the same 3 x 2 opaque picture.
constexpr unsigned SAMPLE_WIDTH = 3;
constexpr unsigned SAMPLE_HEIGHT = 2;

inline sf::Color samplePixel(unsigned x, unsigned y)
{
    static const sf::Color colors[SAMPLE_HEIGHT][SAMPLE_WIDTH] = {
        {sf::Color(255, 0, 0), sf::Color(0, 255, 0), sf::Color(0, 0, 255)},
        {sf::Color(255, 255, 255), sf::Color(0, 0, 0), sf::Color(128, 64, 32)}};
    return colors[y][x];
}

inline std::vector<std::uint8_t> sampleRGB()
{
    std::vector<std::uint8_t> out;
    for (unsigned y = 0; y < SAMPLE_HEIGHT; ++y)
        for (unsigned x = 0; x < SAMPLE_WIDTH; ++x)
            out.insert(out.end(), {samplePixel(x, y).r, samplePixel(x, y).g, samplePixel(x, y).b});
    return out;
}

namespace detail
{

inline void appendTo(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

inline void put16be(std::string& out, unsigned v)
{
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

inline void put32be(std::string& out, std::uint32_t v)
{
    put16be(out, v >> 16);
    put16be(out, v & 0xffff);
}

inline void put16le(std::string& out, unsigned v)
{
    out += static_cast<char>(v);
    out += static_cast<char>(v >> 8);
}

inline void put32le(std::string& out, std::uint32_t v)
{
    put16le(out, v & 0xffff);
    put16le(out, v >> 16);
}

inline std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out += static_cast<char>(b);
    return out;
}

} // namespace detail

// Written with the system's stb_image_write.
inline std::string png()
{
    std::string out;
    const auto rgb = sampleRGB();
    stbi_write_png_to_func(detail::appendTo, &out, SAMPLE_WIDTH, SAMPLE_HEIGHT, 3, rgb.data(), 0);
    return out;
}

inline std::string bmp()
{
    std::string out;
    const auto rgb = sampleRGB();
    stbi_write_bmp_to_func(detail::appendTo, &out, SAMPLE_WIDTH, SAMPLE_HEIGHT, 3, rgb.data());
    return out;
}

inline std::string tga()
{
    std::string out;
    const auto rgb = sampleRGB();
    stbi_write_tga_to_func(detail::appendTo, &out, SAMPLE_WIDTH, SAMPLE_HEIGHT, 3, rgb.data());
    return out;
}

inline std::string jpg()
{
    std::string out;
    const auto rgb = sampleRGB();
    stbi_write_jpg_to_func(detail::appendTo, &out, SAMPLE_WIDTH, SAMPLE_HEIGHT, 3, rgb.data(), 95);
    return out;
}

inline std::string hdr()
{
    std::string out;
    std::vector<float> linear;
    for (std::uint8_t c : sampleRGB())
        linear.push_back(std::pow(c / 255.f, 2.2f));
    stbi_write_hdr_to_func(detail::appendTo, &out, SAMPLE_WIDTH, SAMPLE_HEIGHT, 3, linear.data());
    return out;
}

// GIF89a with an 8-colour table holding the six colours; LZW codes of 4 bits: clear, the six
// indices, end.
inline std::string gif()
{
    std::string out = "GIF89a";
    detail::put16le(out, SAMPLE_WIDTH);
    detail::put16le(out, SAMPLE_HEIGHT);
    out += detail::bytes({0xf2, 0, 0}); // global table of 2^(2+1) entries
    for (unsigned i = 0; i < 8; ++i)
    {
        const sf::Color c = i < 6 ? samplePixel(i % SAMPLE_WIDTH, i / SAMPLE_WIDTH) : sf::Color::Black;
        out += detail::bytes({c.r, c.g, c.b});
    }
    out += detail::bytes({0x2c, 0, 0, 0, 0});
    detail::put16le(out, SAMPLE_WIDTH);
    detail::put16le(out, SAMPLE_HEIGHT);
    out += detail::bytes({0, 3}); // no local table; minimum code size 3
    const int codes[] = {8, 0, 1, 2, 3, 4, 5, 9};
    std::string data;
    std::uint32_t bits = 0;
    int count = 0;
    for (int code : codes)
    {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += 4;
        while (count >= 8)
        {
            data += static_cast<char>(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        data += static_cast<char>(bits & 0xff);
    out += static_cast<char>(data.size());
    out += data;
    out += detail::bytes({0, 0x3b});
    return out;
}

// Photoshop, RGB, 8 bits, uncompressed planes.
inline std::string psd()
{
    std::string out = "8BPS";
    detail::put16be(out, 1);
    out += std::string(6, '\0');
    detail::put16be(out, 3);
    detail::put32be(out, SAMPLE_HEIGHT);
    detail::put32be(out, SAMPLE_WIDTH);
    detail::put16be(out, 8);
    detail::put16be(out, 3);
    detail::put32be(out, 0);
    detail::put32be(out, 0);
    detail::put32be(out, 0);
    detail::put16be(out, 0);
    const auto rgb = sampleRGB();
    for (unsigned channel = 0; channel < 3; ++channel)
        for (unsigned i = 0; i < SAMPLE_WIDTH * SAMPLE_HEIGHT; ++i)
            out += static_cast<char>(rgb[i * 3 + channel]);
    return out;
}

// Softimage PIC: one uncompressed packet of red, green and blue.
inline std::string pic()
{
    std::string out = detail::bytes({0x53, 0x80, 0xf6, 0x34});
    out += std::string(84, ' ');
    out += "PICT";
    detail::put16be(out, SAMPLE_WIDTH);
    detail::put16be(out, SAMPLE_HEIGHT);
    out += std::string(8, '\0'); // ratio, fields, padding
    out += detail::bytes({0, 8, 0, 0xe0});
    const auto rgb = sampleRGB();
    out.append(rgb.begin(), rgb.end());
    return out;
}

// Binary portable pixmap.
inline std::string pnm()
{
    std::string out = "P6\n" + std::to_string(SAMPLE_WIDTH) + " " + std::to_string(SAMPLE_HEIGHT) + "\n255\n";
    const auto rgb = sampleRGB();
    out.append(rgb.begin(), rgb.end());
    return out;
}

// A binary portable pixmap of 16 bits per channel (maximum value 4040).
inline std::string pnm16()
{
    std::string out = "P6\n" + std::to_string(SAMPLE_WIDTH) + " " + std::to_string(SAMPLE_HEIGHT) + "\n4040\n";
    return out + std::string(SAMPLE_WIDTH * SAMPLE_HEIGHT * 6, '\x0f');
}

struct Sample
{
    const char* name;
    std::string bytes;
    // Lossless: every pixel comes back exactly.
    bool exact;
};

inline std::vector<Sample> samples()
{
    return {{"png", png(), true}, {"bmp", bmp(), true}, {"tga", tga(), true}, {"jpg", jpg(), false},
            {"hdr", hdr(), false}, {"gif", gif(), true}, {"psd", psd(), true}, {"pic", pic(), true},
            {"pnm", pnm(), true}};
}

// A baseline 8 x 8 grey JPEG whose AC table holds 256 codes: 255 of 8 bits and one of 9. The
// scan then uses that 9-bit code, which the decoder's fast lookup cannot index (its slot value
// 255 means "none"); its slow path then picks a symbol whose code does not match, an internal
// check that ended the process in the multimedia library's bundled decoder.
inline std::string jpegWithBadHuffmanCode()
{
    using detail::bytes;
    std::string out = bytes({0xff, 0xd8});
    out += bytes({0xff, 0xdb, 0x00, 0x43, 0x00}) + std::string(64, '\x01');
    out += bytes({0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
    // DC table 0: one code "0" for category 0.
    out += bytes({0xff, 0xc4, 0x00, 0x14, 0x00, 0x01}) + std::string(15, '\0') + bytes({0x00});
    // AC table 0: 255 codes of 8 bits, one of 9 bits; symbols 0 .. 255.
    out += bytes({0xff, 0xc4, 0x01, 0x13, 0x10});
    std::string counts(16, '\0');
    counts[7] = static_cast<char>(255);
    counts[8] = 1;
    out += counts;
    for (int i = 0; i < 256; ++i)
        out += static_cast<char>(i);
    out += bytes({0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00});
    // DC "0", then the 9-bit code 111111110 and zeros.
    out += bytes({0x7f, 0x80, 0x00, 0x00, 0x00, 0x00});
    out += bytes({0xff, 0xd9});
    return out;
}

// A JPEG whose AC table claims 510 symbols (255 of 8 bits, 255 of 9) where a table holds 256:
// this stb_image writes every one of them into its table.
inline std::string jpegWithOversizedHuffmanTable()
{
    using detail::bytes;
    std::string out = bytes({0xff, 0xd8});
    out += bytes({0xff, 0xdb, 0x00, 0x43, 0x00}) + std::string(64, '\x01');
    out += bytes({0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
    out += bytes({0xff, 0xc4, 0x02, 0x11, 0x10}); // 2 + 1 + 16 + 510 bytes
    std::string counts(16, '\0');
    counts[7] = static_cast<char>(255);
    counts[8] = static_cast<char>(255);
    out += counts;
    for (int i = 0; i < 510; ++i)
        out += static_cast<char>(i);
    out += bytes({0xff, 0xd9});
    return out;
}

// The sample PNG with its data chunk claiming 1.25 GiB: this stb_image made room for the claim
// before reading the chunk.
inline std::string pngWithOverlongChunk()
{
    std::string out = png();
    const std::size_t at = out.find("IDAT");
    if (at != std::string::npos && at >= 4)
        out.replace(at - 4, 4, detail::bytes({0x50, 0x00, 0x00, 0x00}));
    return out;
}

// A 54-byte BMP header (32 bits per pixel, uncompressed) without any pixel data.
inline std::string bmpHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    std::string out = "BM";
    detail::put32le(out, 54);
    detail::put32le(out, 0);
    detail::put32le(out, 54);
    detail::put32le(out, 40);
    detail::put32le(out, width);
    detail::put32le(out, height);
    detail::put16le(out, 1);
    detail::put16le(out, 32);
    detail::put32le(out, 0);
    out += std::string(20, '\0');
    return out;
}

// The 17 first bytes of an uncompressed 24-bit TGA header: no descriptor byte, no pixels.
inline std::string tgaHeaderOnly(std::uint16_t width, std::uint16_t height)
{
    std::string out = detail::bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    detail::put16le(out, width);
    detail::put16le(out, height);
    out += static_cast<char>(24);
    return out;
}

// The header of an uncompressed RGB Photoshop file, without its pixels.
inline std::string psdHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    std::string out = psd().substr(0, 40);
    std::string size;
    detail::put32be(size, height);
    detail::put32be(size, width);
    out.replace(14, 8, size);
    return out;
}

} // namespace imagefiles
