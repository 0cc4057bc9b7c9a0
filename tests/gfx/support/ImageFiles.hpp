#pragma once

// Small image files of every format the engine decodes, and damaged files that once ended or
// stalled the engine. Shared by the tests and the fuzz seeds (fuzz/MakeSeeds.cpp).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <SFML/Graphics/Color.hpp>
#include <stb/stb_image_write.h>
#include <turbojpeg.h>
#include <zlib.h>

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

// The 40 bytes before a Photoshop RGB file's pixels: its header (three channels), three empty
// sections and the compression (0 raw, 1 run-length).
inline std::string psdHeader(std::uint32_t width, std::uint32_t height, unsigned depth, unsigned compression)
{
    std::string out = "8BPS";
    detail::put16be(out, 1);
    out += std::string(6, '\0');
    detail::put16be(out, 3);
    detail::put32be(out, height);
    detail::put32be(out, width);
    detail::put16be(out, depth);
    detail::put16be(out, 3);
    detail::put32be(out, 0);
    detail::put32be(out, 0);
    detail::put32be(out, 0);
    detail::put16be(out, compression);
    return out;
}

// Photoshop, RGB, 8 bits, uncompressed planes.
inline std::string psd()
{
    std::string out = psdHeader(SAMPLE_WIDTH, SAMPLE_HEIGHT, 8, 0);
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
    return psdHeader(width, height, 8, 0);
}

namespace detail
{

// Pixels encoded by libjpeg-turbo's encoder (through TurboJPEG) at quality `quality`.
inline std::string turboJpeg(const std::vector<std::uint8_t>& pixels, unsigned width, unsigned height, int format,
                             int subsampling, int quality, int flags)
{
    std::string out;
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(encoder, pixels.data(), static_cast<int>(width), 0, static_cast<int>(height), format, &jpeg, &size,
                    subsampling, quality, flags) == 0)
        out.assign(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return out;
}

} // namespace detail

// The sample in CMYK, as Adobe's programs store it: every channel inverted (255 is no ink).
inline std::vector<std::uint8_t> sampleCmyk()
{
    std::vector<std::uint8_t> cmyk;
    for (unsigned y = 0; y < SAMPLE_HEIGHT; ++y)
        for (unsigned x = 0; x < SAMPLE_WIDTH; ++x)
        {
            const sf::Color c = samplePixel(x, y);
            const unsigned k = std::max({c.r, c.g, c.b});
            auto ink = [&](unsigned v) { return static_cast<std::uint8_t>(k ? (v * 255 + k / 2) / k : 0); };
            cmyk.insert(cmyk.end(), {ink(c.r), ink(c.g), ink(c.b), static_cast<std::uint8_t>(k)});
        }
    return cmyk;
}

// The sample as a CMYK JPEG written by libjpeg-turbo, which marks it as Adobe's: every channel
// stored inverted (255 is no ink), as Adobe's programs write them.
inline std::string jpgCmyk()
{
    return detail::turboJpeg(sampleCmyk(), SAMPLE_WIDTH, SAMPLE_HEIGHT, TJPF_CMYK, TJSAMP_444, 95, 0);
}

// A 24-bit BMP whose negative height says its rows are stored top first (as many programs write
// them); pixel (x, y) is `topDownPixel(x, y)`.
inline sf::Color topDownPixel(unsigned x, unsigned y)
{
    return sf::Color(static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(40 * y), 200);
}

inline std::string bmpTopDown(unsigned width, unsigned height)
{
    const unsigned rowBytes = (width * 3 + 3) / 4 * 4;
    std::string out = "BM";
    detail::put32le(out, 54 + rowBytes * height);
    detail::put32le(out, 0);
    detail::put32le(out, 54);
    detail::put32le(out, 40);
    detail::put32le(out, width);
    detail::put32le(out, static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)));
    detail::put16le(out, 1);
    detail::put16le(out, 24);
    detail::put32le(out, 0);
    detail::put32le(out, rowBytes * height);
    out += std::string(16, '\0');
    for (unsigned y = 0; y < height; ++y)
    {
        std::string row;
        for (unsigned x = 0; x < width; ++x)
            row += detail::bytes({topDownPixel(x, y).b, topDownPixel(x, y).g, topDownPixel(x, y).r});
        row.resize(rowBytes, '\0');
        out += row;
    }
    return out;
}

// Radiance HDR files: the header the decoder needs (format line, empty line, resolution).
inline std::string hdrHeader(unsigned width, unsigned height)
{
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
}

// One run-length scanline (for widths 8 to 32767): its 4 bytes of start, then each channel in runs
// of 3 to 127 equal bytes (128 + length, byte) and literal spans of up to 128 bytes (length, bytes).
inline std::string hdrScanline(const std::vector<std::array<std::uint8_t, 4>>& rgbe)
{
    const std::size_t width = rgbe.size();
    std::string out = detail::bytes({2, 2, static_cast<int>(width >> 8), static_cast<int>(width & 0xff)});
    for (std::size_t channel = 0; channel < 4; ++channel)
    {
        auto at = [&](std::size_t i) { return rgbe[i][channel]; };
        for (std::size_t i = 0; i < width;)
        {
            std::size_t run = 1;
            while (i + run < width && run < 127 && at(i + run) == at(i))
                ++run;
            if (run >= 3)
            {
                out += static_cast<char>(128 + run);
                out += static_cast<char>(at(i));
                i += run;
                continue;
            }
            std::string span;
            while (i < width && span.size() < 128 && !(i + 2 < width && at(i) == at(i + 1) && at(i) == at(i + 2)))
                span += static_cast<char>(at(i++));
            out += static_cast<char>(span.size());
            out += span;
        }
    }
    return out;
}

// A run-length HDR picture of width x height: a gradient (literal spans) over the left half and
// one colour (runs) over the right half, so that both kinds of data are there. `solid` makes it
// all one colour.
inline std::string hdrRunLength(unsigned width, unsigned height, bool solid = false)
{
    std::string out = hdrHeader(width, height);
    std::vector<std::array<std::uint8_t, 4>> row(width);
    for (unsigned y = 0; y < height; ++y)
    {
        for (unsigned x = 0; x < width; ++x)
            row[x] = solid || x >= width / 2 ? std::array<std::uint8_t, 4>{160, 80, 40, 128}
                                             : std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(16 * x + y), 100,
                                                                           static_cast<std::uint8_t>(200 - 8 * x), 128};
        out += hdrScanline(row);
    }
    return out;
}

// The 16 x 4 run-length HDR with a literal span of length 0 before the first span of its first
// scanline: the same picture.
inline std::string hdrWithEmptySpan()
{
    std::string out = hdrRunLength(16, 4);
    out.insert(hdrHeader(16, 4).size() + 4, 1, '\0');
    return out;
}

// An HDR header followed by `data`: pixel bytes of any kind, too few for the size.
inline std::string hdrWith(unsigned width, unsigned height, const std::string& data)
{
    return hdrHeader(width, height) + data;
}

// A PNG of width x height, `depth` bits per sample of colour type `colourType`, whose filtered
// rows `raw` are deflated at zlib's best.
inline std::string pngFile(std::uint32_t width, std::uint32_t height, int depth, int colourType, const std::string& raw)
{
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        detail::put32be(out, static_cast<std::uint32_t>(data.size()));
        const std::string body = type + data;
        out += body;
        detail::put32be(out, static_cast<std::uint32_t>(
                                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string header;
    detail::put32be(header, width);
    detail::put32be(header, height);
    header += detail::bytes({depth, colourType, 0, 0, 0});
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(length, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &length, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    compressed.resize(length);
    std::string out = detail::bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", compressed);
    chunk(out, "IEND", "");
    return out;
}

// A white PNG of 1 bit a pixel: the most any PNG of that size can be compressed.
inline std::string pngSolid(std::uint32_t width, std::uint32_t height)
{
    std::string row = '\0' + std::string((width + 7) / 8, '\xff'), raw;
    raw.reserve(row.size() * height);
    for (std::uint32_t y = 0; y < height; ++y)
        raw += row;
    return pngFile(width, height, 1, 0, raw);
}

namespace detail
{

// LZW data of `pixels` pixels of colour index 1 (minimum code size 2), as an encoder writes it:
// strings of the colour one pixel longer each time, codes growing to 12 bits, the table cleared
// when full. Its sub-blocks and the empty one that ends them.
inline std::string gifSolidData(std::uint64_t pixels)
{
    const int clear = 4, end = 5;
    std::string data;
    std::uint32_t bits = 0;
    int count = 0;
    auto emit = [&](int code, int size) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += size;
        for (; count >= 8; count -= 8, bits >>= 8)
            data += static_cast<char>(bits & 0xff);
    };
    // The decoder's side: the next entry it makes and its code size.
    int size = 3, next = clear + 2, codes = 0;
    std::uint64_t left = pixels, length = 0;
    emit(clear, size);
    while (left > 0)
    {
        length = codes == 0 ? 1 : std::min<std::uint64_t>(length + 1, left);
        emit(length == 1 ? 1 : clear + static_cast<int>(length), size);
        left -= length;
        if (++codes >= 2)
            ++next;
        if ((next & ((1 << size) - 1)) == 0 && next <= 0xfff)
            ++size;
        if (next == 4096 && left > 0)
        {
            emit(clear, size);
            size = 3, next = clear + 2, codes = 0;
        }
    }
    emit(end, size);
    if (count > 0)
        data += static_cast<char>(bits & 0xff);
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += 255)
    {
        const std::string block = data.substr(at, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    return out + '\0';
}

// An image descriptor at (left, top) of width x height, without a local table, and its data of
// `pixels` pixels of colour index 1 (all of them at most).
inline std::string gifFrame(unsigned left, unsigned top, unsigned width, unsigned height, std::uint64_t pixels)
{
    std::string out = "\x2c";
    for (unsigned v : {left, top, width, height})
        put16le(out, v);
    out += bytes({0, 2}); // no local table; minimum code size 2
    return out + gifSolidData(std::min<std::uint64_t>(pixels, std::uint64_t(width) * height));
}

// A GIF header: its logical screen of width x height and a table of 2 colours, black and index 1.
// With a `background` index other than 0 (as gifsicle --background and GraphicsMagick -page
// write), the table has 4 colours, the last two pale yellow and white.
inline std::string gifScreen(unsigned width, unsigned height, unsigned background = 0)
{
    std::string out = "GIF89a";
    put16le(out, width);
    put16le(out, height);
    if (background == 0)
        return out + bytes({0x80, 0, 0, 0, 0, 0, 40, 80, 160});
    return out + bytes({0x81, static_cast<int>(background), 0, 0, 0, 0, 40, 80, 160, 255, 255, 126, 255, 255, 255});
}

} // namespace detail

// A GIF of width x height in one colour, its LZW codes as an encoder writes them. `pixels` (all
// of them by default) is how many pixels the data holds.
inline std::string gifSolid(unsigned width, unsigned height, std::uint64_t pixels = ~std::uint64_t(0))
{
    return detail::gifScreen(width, height) + detail::gifFrame(0, 0, width, height, pixels) + "\x3b";
}

// Where a frame of a GIF lies on its logical screen.
struct GifFrame
{
    unsigned left, top, width, height;
};

// A GIF as optimisers write one: a logical screen of width x height and frames that cover only
// what changes, each in colour index 1. With more than one frame it is an animation: a looping
// extension first, and a graphic control extension before each frame (it stays, a tenth of a
// second). `firstPixels` (all by default) is how many pixels the first frame's data holds;
// `background` is the screen's background index (see detail::gifScreen).
inline std::string gifOptimised(unsigned width, unsigned height, const std::vector<GifFrame>& frames,
                                std::uint64_t firstPixels = ~std::uint64_t(0), unsigned background = 0)
{
    std::string out = detail::gifScreen(width, height, background);
    const bool animated = frames.size() > 1;
    if (animated)
        out += detail::bytes({0x21, 0xff, 11}) + "NETSCAPE2.0" + detail::bytes({3, 1, 0, 0, 0});
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        if (animated)
            out += detail::bytes({0x21, 0xf9, 4, 0x04, 10, 0, 0, 0});
        const GifFrame& f = frames[i];
        out += detail::gifFrame(f.left, f.top, f.width, f.height, i == 0 ? firstPixels : ~std::uint64_t(0));
    }
    return out + "\x3b";
}

// A GIF whose header claims width x height with a 256-colour table and one frame of that size,
// whose data holds nothing but the clear and end codes.
inline std::string gifScreenOnly(unsigned width, unsigned height)
{
    std::string out = "GIF89a";
    detail::put16le(out, width);
    detail::put16le(out, height);
    out += detail::bytes({0xf7, 0, 0});
    for (int i = 0; i < 256; ++i)
        out += detail::bytes({i, i, i});
    out += detail::bytes({0x2c, 0, 0, 0, 0});
    detail::put16le(out, width);
    detail::put16le(out, height);
    out += detail::bytes({0, 8, 3, 0x00, 0x03, 0x02, 0, 0x3b}); // 9-bit codes 256 (clear), 257 (end)
    return out;
}

// A Softimage PIC of width x height in one colour: one mixed run-length packet of red, green and
// blue, each row one run. `rows` (all by default) is how many rows the data holds.
inline std::string picSolid(unsigned width, unsigned height, unsigned rows = ~0u)
{
    std::string out = pic().substr(0, 104);
    std::string size;
    detail::put16be(size, width);
    detail::put16be(size, height);
    out.replace(92, 4, size);
    out += detail::bytes({0, 8, 2, 0xe0});
    for (unsigned y = 0; y < std::min(rows, height); ++y)
    {
        out += static_cast<char>(0x80);
        detail::put16be(out, width);
        out += detail::bytes({30, 60, 90});
    }
    return out;
}

// A PIC claiming width x height whose one packet is uncompressed and of no channel: its rows take
// no bytes at all.
inline std::string picWithoutChannels(unsigned width, unsigned height)
{
    std::string out = picSolid(width, height, 2);
    out[104 + 2] = out[104 + 3] = '\0';
    return out;
}

// A JPEG of width x height in one colour, written by libjpeg-turbo (4:2:0, quality 90).
inline std::string jpgSolid(unsigned width, unsigned height)
{
    const std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3, 0x7c);
    return detail::turboJpeg(rgb, width, height, TJPF_RGB, TJSAMP_420, 90, 0);
}

// The sample JPEG with its frame claiming width x height: its scan holds the blocks of 3 x 2
// pixels only.
inline std::string jpgClaiming(std::uint16_t width, std::uint16_t height)
{
    std::string out = jpg();
    for (std::size_t at = 2; at + 9 < out.size();)
    {
        const auto marker = static_cast<std::uint8_t>(out[at + 1]);
        if (marker == 0xc0 || marker == 0xc2)
        {
            std::string size;
            detail::put16be(size, height);
            detail::put16be(size, width);
            out.replace(at + 5, 4, size);
            break;
        }
        at += 2 + (static_cast<std::uint8_t>(out[at + 2]) << 8 | static_cast<std::uint8_t>(out[at + 3]));
    }
    return out;
}

// An 8192 x 8192 JPEG in one colour with arithmetic coding (SOF9), as libjpeg-turbo's encoder
// writes it: 216 bytes, 12 of them coded data. Arithmetic coding needs next to nothing for a
// block like the one before, and this encoder leaves out the zero bytes its data ends with, which
// the decoder reads as zeros by design.
inline std::string jpgArithmeticSolid()
{
    const char* hex = "ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b0c1912"
                      "130f141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffdb0043010909"
                      "090c0b0c180d0d1832211c21323232323232323232323232323232323232323232323232323232323232323232323232"
                      "3232323232323232323232323232ffc90011082000200003012200021101031101ffcc000a0010100501101105ffda00"
                      "0c03010002110311003f00ff0054c54087a296f0cd40ffd9";
    std::string out;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    return out;
}


// Pixels of width x height whose colours change across the picture, as a photograph's do (so
// that the coded data of a JPEG of them holds bytes of every value), RGB.
inline std::vector<std::uint8_t> gradientRgb(unsigned width, unsigned height)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(width) * height * 3);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x * 255 / width), static_cast<std::uint8_t>(y * 255 / height),
                                   static_cast<std::uint8_t>((x * 7 + y * 13) % 256)});
    return rgb;
}

// Pixels as a progressive JPEG by libjpeg-turbo's encoder (quality 95), which writes its standard
// script: 6 scans for grey, 10 for colour, 18 for CMYK.
inline std::string jpgProgressive(const std::vector<std::uint8_t>& pixels, unsigned width, unsigned height, int format,
                                  int subsampling)
{
    return detail::turboJpeg(pixels, width, height, format, subsampling, 95, TJFLAG_PROGRESSIVE);
}

// A mid-grey (128) progressive JPEG of side x side pixels written here scan by scan, with `scans`
// scans (2 to 694), as libjpeg's encoder writes a script that asks for them: the DC coefficients
// first, then the 63 AC coefficients in bands of one (with fewer than 64 scans, the last band
// takes the rest); past 64 scans each AC coefficient is first sent without its low bits, which
// later scans refine one bit at a time. Every coefficient is zero: the DC scan takes a bit a
// block, an AC scan a few end-of-band runs whatever the size.
inline std::string jpgGreyScans(unsigned side, unsigned scans)
{
    using detail::bytes;
    std::string out = bytes({0xff, 0xd8});
    out += bytes({0xff, 0xdb, 0x00, 0x43, 0x00}) + std::string(64, '\x01');
    out += bytes({0xff, 0xc2, 0x00, 0x0b, 0x08});
    detail::put16be(out, side);
    detail::put16be(out, side);
    out += bytes({0x01, 0x01, 0x11, 0x00});
    // DC table 0: one code, "0", for a difference of 0. AC table 0: the end-of-band runs EOB0 to
    // EOB14 (symbols 0x00 to 0xe0), codes 0000 to 1110.
    out += bytes({0xff, 0xc4, 0x00, 0x14, 0x00, 0x01}) + std::string(15, '\0') + bytes({0x00});
    out += bytes({0xff, 0xc4, 0x00, 0x22, 0x10, 0, 0, 0, 15}) + std::string(12, '\0');
    for (int r = 0; r < 15; ++r)
        out += static_cast<char>(r << 4);

    struct Scan
    {
        int first, last, high, low;
    };
    std::vector<Scan> script = {{0, 0, 0, 0}};
    if (scans <= 64)
    {
        for (int k = 1; k + 1 < static_cast<int>(scans); ++k)
            script.push_back({k, k, 0, 0});
        script.push_back({static_cast<int>(scans) - 1, 63, 0, 0});
    }
    else
    {
        const int low = static_cast<int>((scans - 64 + 62) / 63);
        for (int k = 1; k <= 63; ++k)
            script.push_back({k, k, 0, low});
        for (int bit = low; bit > 0; --bit)
            for (int k = 1; k <= 63 && script.size() < scans; ++k)
                script.push_back({k, k, bit, bit - 1});
    }

    const std::uint64_t blocks = std::uint64_t((side + 7) / 8) * ((side + 7) / 8);
    for (const Scan& scan : script)
    {
        out += bytes({0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, scan.first, scan.last, scan.high << 4 | scan.low});
        std::string data;
        std::uint32_t bits = 0;
        int count = 0;
        auto put = [&](std::uint32_t code, int length) {
            for (int i = length - 1; i >= 0; --i)
            {
                bits = bits << 1 | (code >> i & 1);
                if (++count == 8)
                {
                    data += static_cast<char>(bits);
                    if ((bits & 0xff) == 0xff)
                        data += '\0'; // stuffed
                    bits = 0;
                    count = 0;
                }
            }
        };
        if (scan.first == 0)
        {
            data.append(blocks / 8, '\0');
            put(0, static_cast<int>(blocks % 8));
        }
        else
            for (std::uint64_t left = blocks; left > 0;)
            {
                const std::uint64_t run = std::min<std::uint64_t>(left, 32767);
                int r = 0;
                while ((run >> (r + 1)) != 0)
                    ++r;
                put(static_cast<std::uint32_t>(r), 4);
                put(static_cast<std::uint32_t>(run - (std::uint64_t(1) << r)), r);
                left -= run;
            }
        while (count != 0)
            put(1, 1);
        out += data;
    }
    return out + bytes({0xff, 0xd9});
}

// A JPEG with a segment (marker `marker`) holding `payload` right after its start.
inline std::string jpgWithSegment(const std::string& jpeg, int marker, const std::string& payload)
{
    std::string segment = detail::bytes({0xff, marker});
    detail::put16be(segment, static_cast<unsigned>(payload.size() + 2));
    return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

// The 40-byte header of a Photoshop file of width x height with no channel, raw (compression 0)
// or run-length (1), and nothing after it.
inline std::string psdWithoutChannels(std::uint32_t width, std::uint32_t height, unsigned compression)
{
    std::string out = psdHeaderOnly(width, height);
    out[12] = out[13] = '\0';
    out[39] = static_cast<char>(compression);
    return out;
}

// A 64 x 4 RGB Photoshop picture of 16 bits a channel, each row of each channel run-length coded
// as one literal span: red 0xff00, green rising across, blue 0x2000.
inline std::string psd16RunLength()
{
    const unsigned width = 64, height = 4;
    std::string out = psdHeader(width, height, 16, 1);
    for (unsigned row = 0; row < 3 * height; ++row)
        detail::put16be(out, 1 + 2 * width);
    for (unsigned channel = 0; channel < 3; ++channel)
        for (unsigned y = 0; y < height; ++y)
        {
            out += static_cast<char>(2 * width - 1);
            for (unsigned x = 0; x < width; ++x)
                detail::put16be(out, channel == 0 ? 0xff00 : channel == 1 ? 0x4000 + 16 * x + y : 0x2000);
        }
    return out;
}

// A PIC of width x height whose one packet is of mixed runs and of no channel: each row one run of
// `width` pixels in 3 bytes, with no value.
inline std::string picMixedWithoutChannels(unsigned width, unsigned height)
{
    std::string out = picSolid(width, height, 0);
    out[104 + 3] = '\0';
    for (unsigned y = 0; y < height; ++y)
    {
        out += static_cast<char>(0x80);
        detail::put16be(out, width);
    }
    return out;
}

// The sample as a BMP laid out as other programs write them, rows bottom first: a header of
// `headerSize` bytes (12 for OS/2's, 40, 108 for V4, 124 for V5) and `bits` a pixel: 4 and 8 with
// a palette of the six colours, 24, or 32 with bit masks (after a 40-byte header; in a V4 or V5
// one with alpha). `gap` bytes lie between the palette and the pixels (the header's pixel offset
// counts them), `trailing` bytes follow the pixels.
inline std::string bmpLayout(unsigned headerSize, unsigned bits, unsigned gap = 0, unsigned trailing = 0)
{
    using detail::put16le;
    using detail::put32le;
    const bool palette = bits <= 8, masks = bits == 32;
    std::string header;
    put32le(header, headerSize);
    if (headerSize == 12)
    {
        put16le(header, SAMPLE_WIDTH);
        put16le(header, SAMPLE_HEIGHT);
        put16le(header, 1);
        put16le(header, bits);
    }
    else
    {
        put32le(header, SAMPLE_WIDTH);
        put32le(header, SAMPLE_HEIGHT);
        put16le(header, 1);
        put16le(header, bits);
        put32le(header, masks ? 3 : 0);
        put32le(header, 0);
        put32le(header, 2835);
        put32le(header, 2835);
        put32le(header, palette ? 6 : 0);
        put32le(header, 0);
        const std::uint32_t red = 0xff0000, green = 0xff00, blue = 0xff, alpha = 0xff000000;
        if (masks && headerSize == 40)
            for (std::uint32_t mask : {red, green, blue})
                put32le(header, mask);
        if (headerSize >= 108)
        {
            for (std::uint32_t mask : {red, green, blue, alpha})
                put32le(header, masks ? mask : 0);
            put32le(header, 0x73524742); // sRGB
            header += std::string(48, '\0');
        }
        if (headerSize == 124)
        {
            put32le(header, 4); // rendering intent: images
            header += std::string(12, '\0');
        }
    }
    std::string colours;
    if (palette)
        for (unsigned i = 0; i < 6; ++i)
        {
            const sf::Color c = samplePixel(i % SAMPLE_WIDTH, i / SAMPLE_WIDTH);
            colours += detail::bytes({c.b, c.g, c.r, 0});
        }
    std::string pixels;
    for (unsigned y = SAMPLE_HEIGHT; y-- > 0;)
    {
        std::string row;
        for (unsigned x = 0; x < SAMPLE_WIDTH; ++x)
        {
            const sf::Color c = samplePixel(x, y);
            const unsigned index = y * SAMPLE_WIDTH + x;
            if (bits == 8)
                row += static_cast<char>(index);
            else if (bits == 4 && x % 2 == 0)
                row += static_cast<char>(index << 4);
            else if (bits == 4)
                row.back() = static_cast<char>(row.back() | index);
            else
                row += detail::bytes({c.b, c.g, c.r});
            if (bits == 32)
                row += '\xff';
        }
        row.resize((row.size() + 3) / 4 * 4, '\0');
        pixels += row;
    }
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + header.size() + colours.size() + gap);
    std::string out = "BM";
    put32le(out, static_cast<std::uint32_t>(offset + pixels.size() + trailing));
    put32le(out, 0);
    put32le(out, offset);
    return out + header + colours + std::string(gap, '\0') + pixels + std::string(trailing, '\x55');
}

// The sample as a TGA laid out as other programs write them: `type` 2 (true colour, `bits` 24 or
// 32 a pixel) or 1 (colour-mapped: 8-bit indices into a map of the six colours in 24-bit
// entries), plus 8 for run-length (here one literal packet a row); an image ID of `idLength`
// bytes; rows top first when `topFirst`; TGA 2.0's footer after the pixels when `footer`.
inline std::string tgaLayout(unsigned type, unsigned bits, unsigned idLength = 0, bool topFirst = false,
                             bool footer = false)
{
    const bool mapped = (type & 7) == 1, runs = type & 8;
    std::string out = detail::bytes({static_cast<int>(idLength), mapped ? 1 : 0, static_cast<int>(type)});
    detail::put16le(out, 0);
    detail::put16le(out, mapped ? 6 : 0);
    out += static_cast<char>(mapped ? 24 : 0);
    detail::put16le(out, 0);
    detail::put16le(out, 0);
    detail::put16le(out, SAMPLE_WIDTH);
    detail::put16le(out, SAMPLE_HEIGHT);
    out += static_cast<char>(mapped ? 8 : bits);
    out += static_cast<char>((topFirst ? 0x20 : 0) | (bits == 32 ? 8 : 0));
    for (unsigned i = 0; i < idLength; ++i)
        out += static_cast<char>('a' + i % 26);
    if (mapped)
        for (unsigned i = 0; i < 6; ++i)
        {
            const sf::Color c = samplePixel(i % SAMPLE_WIDTH, i / SAMPLE_WIDTH);
            out += detail::bytes({c.b, c.g, c.r});
        }
    for (unsigned row = 0; row < SAMPLE_HEIGHT; ++row)
    {
        const unsigned y = topFirst ? row : SAMPLE_HEIGHT - 1 - row;
        if (runs)
            out += static_cast<char>(SAMPLE_WIDTH - 1);
        for (unsigned x = 0; x < SAMPLE_WIDTH; ++x)
        {
            const sf::Color c = samplePixel(x, y);
            if (mapped)
                out += static_cast<char>(y * SAMPLE_WIDTH + x);
            else
                out += detail::bytes({c.b, c.g, c.r});
            if (!mapped && bits == 32)
                out += '\xff';
        }
    }
    if (footer)
        out += std::string(8, '\0') + std::string("TRUEVISION-XFILE.") + '\0';
    return out;
}

// A 2 x 1 BMP of 8 bits a pixel, run-length coded (compression 1): one run of colour 1, then the
// end of the picture.
inline std::string bmpRunLength()
{
    std::string out = "BM";
    detail::put32le(out, 14 + 40 + 8 + 4);
    detail::put32le(out, 0);
    detail::put32le(out, 14 + 40 + 8);
    detail::put32le(out, 40);
    detail::put32le(out, 2);
    detail::put32le(out, 1);
    detail::put16le(out, 1);
    detail::put16le(out, 8);
    detail::put32le(out, 1);
    detail::put32le(out, 4);
    out += std::string(16, '\0');
    return out + detail::bytes({0, 0, 0, 0, 40, 80, 160, 0, 2, 1, 0, 1});
}

// Colour i of the palettes of bmpOs2: every entry differs from the others in each channel it can.
inline sf::Color os2PaletteColour(unsigned i)
{
    return sf::Color(static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 37 + 11),
                     static_cast<std::uint8_t>(i * 101 + 200));
}

// Pixel (x, y) of bmpOs2(bits): palette index (y * 17 + x) modulo the palette's size, so that the
// 17 x 16 picture uses every entry.
inline unsigned os2PaletteIndex(unsigned x, unsigned y, unsigned bits)
{
    return (y * 17 + x) % (1u << bits);
}

// A 17 x 16 BMP with OS/2's 12-byte header, 1, 4 or 8 bits a pixel, and a palette of all 2^bits
// entries of 3 bytes (blue, green, red), as ppmtobmp -os2 and ImageMagick's BMP2 write them; rows
// bottom first, padded to 4 bytes. `entries` below 2^bits writes only that many (the pixel
// offset counts them).
inline std::string bmpOs2(unsigned bits, unsigned entries = ~0u)
{
    using detail::put16le;
    using detail::put32le;
    const unsigned width = 17, height = 16;
    entries = std::min(entries, 1u << bits);
    std::string colours;
    for (unsigned i = 0; i < entries; ++i)
    {
        const sf::Color c = os2PaletteColour(i);
        colours += detail::bytes({c.b, c.g, c.r});
    }
    std::string pixels;
    for (unsigned y = height; y-- > 0;)
    {
        std::string row((width * bits + 7) / 8, '\0');
        for (unsigned x = 0; x < width; ++x)
        {
            const unsigned bit = x * bits;
            row[bit / 8] = static_cast<char>(row[bit / 8] | os2PaletteIndex(x, y, bits) << (8 - bits - bit % 8));
        }
        row.resize((row.size() + 3) / 4 * 4, '\0');
        pixels += row;
    }
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + 12 + colours.size());
    std::string out = "BM";
    put32le(out, static_cast<std::uint32_t>(offset + pixels.size()));
    put32le(out, 0);
    put32le(out, offset);
    put32le(out, 12);
    put16le(out, width);
    put16le(out, height);
    put16le(out, 1);
    put16le(out, bits);
    return out + colours + pixels;
}

} // namespace imagefiles
