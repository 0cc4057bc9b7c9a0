// The engine's image decoder: JPEG files go to libjpeg-turbo, every other format to stb_image
// from the system's stb headers, compiled here rather than
// taken from the multimedia library (whose bundled copy aborts the process on some damaged JPEG
// files) or from the system's stb library (which the engine links for PNG writing only). Its
// functions are static to this file, so they cannot clash with that library's symbols; this file
// is kept out of unity batches so stb's macros and helpers stay here.

#include "gfx/ImageDecoder.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <turbojpeg.h>

#include "core/Logger.hpp"

namespace
{

// Set by a failed internal check of the decoder during the current decode on this thread.
thread_local bool decoderCheckFailed = false;

void onDecoderCheckFailed()
{
    decoderCheckFailed = true;
}

} // namespace

// stb checks its own invariants with assertions. Should damaged data reach one, it marks the
// decode as failed instead of ending the process, and the result is thrown away.
#define STBI_ASSERT(x) ((x) ? (void)0 : onDecoderCheckFailed())
// No side longer than the engine's whole pixel budget: a header that gets past the check below
// (or a path that never reads one, such as later GIF frames) still meets a limit inside stb.
#define STBI_MAX_DIMENSIONS static_cast<int>(kvn::MAX_IMAGE_PIXELS)
#define STBI_NO_STDIO
// This stb_image's JPEG reader reads outside its Huffman tables on damaged progressive files;
// JPEG files are decoded by libjpeg-turbo instead.
#define STBI_NO_JPEG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wsign-compare"
#pragma clang diagnostic ignored "-Wimplicit-fallthrough"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace kvn
{

namespace
{

Logger& decoderLogger()
{
    static Logger logger("ImageDecoder");
    return logger;
}

bool refuse(std::string_view name, std::string_view reason)
{
    decoderLogger().error("Cannot decode image '{}': {}", name, reason);
    return false;
}

const char* stbReason()
{
    const char* reason = stbi_failure_reason();
    return reason ? reason : "damaged data";
}

// This stb_image makes room for a PNG data chunk as long as the chunk claims to be before it
// reads it: a 100-byte file can ask for 2 GiB. The chunks are walked here, and false is the
// answer when one claims more bytes than the file has left (the decoder would fail on it anyway).
bool pngChunksFit(const std::uint8_t* p, std::size_t n)
{
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (n < 8 || std::memcmp(p, signature, 8) != 0)
        return true; // not a PNG
    for (std::size_t at = 8; at + 8 <= n;)
    {
        const std::uint32_t length = std::uint32_t(p[at]) << 24 | std::uint32_t(p[at + 1]) << 16 |
                                     std::uint32_t(p[at + 2]) << 8 | p[at + 3];
        if (length > n - at - 8)
            return false;
        if (std::memcmp(p + at + 4, "IEND", 4) == 0)
            break;
        at += 12 + std::size_t(length);
    }
    return true;
}

// This stb_image reads the numbers of a PNM header into an int without a bound, so ten digits
// overflow it. False when width, height or maximum value has more than nine digits.
bool pnmNumbersFit(const std::uint8_t* p, std::size_t n)
{
    if (n < 2 || p[0] != 'P' || (p[1] != '5' && p[1] != '6'))
        return true; // not a PNM the decoder reads
    auto space = [](std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t i = 2;
    for (int number = 0; number < 3; ++number)
    {
        for (;;)
        {
            while (i < n && space(p[i]))
                ++i;
            if (i >= n || p[i] != '#')
                break;
            while (i < n && p[i] != '\n' && p[i] != '\r')
                ++i;
        }
        std::size_t digits = 0;
        while (i < n && p[i] >= '0' && p[i] <= '9')
            ++i, ++digits;
        if (digits > 9)
            return false;
    }
    return true;
}

// Deflate (PNG) turns one byte into at most 1032: a match of 258 bytes takes at least two 1-bit
// codes.
constexpr std::uint64_t DEFLATE_MAX_RATIO = 1032;

std::uint64_t be32At(const std::uint8_t* p)
{
    return std::uint64_t(p[0]) << 24 | std::uint64_t(p[1]) << 16 | std::uint64_t(p[2]) << 8 | p[3];
}

// The compressed bytes of a PNG (its data chunks) against the rows they must inflate to. A file
// without a header chunk is left to the decoder, which refuses it.
bool pngHoldsItsPixels(const std::uint8_t* p, std::size_t n, std::uint64_t width, std::uint64_t height)
{
    std::uint64_t bitsPerPixel = 0, compressed = 0;
    for (std::size_t at = 8; at + 8 <= n;)
    {
        const std::uint64_t length = be32At(p + at);
        if (length > n - at - 8)
            break;
        const std::uint8_t* data = p + at + 8;
        if (std::memcmp(p + at + 4, "IHDR", 4) == 0 && length >= 13)
        {
            static const std::uint8_t channels[7] = {1, 0, 3, 1, 2, 0, 4};
            bitsPerPixel = std::uint64_t(data[9] < 7 ? channels[data[9]] : 0) * data[8];
        }
        else if (std::memcmp(p + at + 4, "IDAT", 4) == 0)
            compressed += length;
        else if (std::memcmp(p + at + 4, "IEND", 4) == 0)
            break;
        at += 12 + std::size_t(length);
    }
    if (bitsPerPixel == 0)
        return true;
    // The pixel bytes alone (an interlaced image has more rows, each with its filter byte).
    const std::uint64_t raw = (width * height * bitsPerPixel + 7) / 8;
    return raw <= DEFLATE_MAX_RATIO * (compressed + 1);
}

// Where the pixels of an HDR file start: the header's lines up to the empty one, then the
// resolution line, read with the decoder's own reader so that both agree.
std::size_t hdrPixelsStart(const stbi_uc* p, int length)
{
    stbi__context s;
    stbi__start_mem(&s, p, length);
    char buffer[STBI__HDR_BUFLEN];
    stbi__hdr_gettoken(&s, buffer);
    while (stbi__hdr_gettoken(&s, buffer)[0] != 0)
    {
    }
    stbi__hdr_gettoken(&s, buffer);
    return static_cast<std::size_t>(s.img_buffer - s.img_buffer_original);
}

// A Radiance HDR image is stored flat (4 bytes a pixel) when it is narrower than 8 or wider than
// 32767 pixels, or when a scanline does not start as a run-length one (the decoder then reads the
// rest of the file flat). Run-length scanlines hold each of their 4 channels as runs of up to 127
// equal bytes (2 bytes) and literal spans of up to 128 bytes (1 + their length), which are walked
// here as the decoder will read them. Past the end of the data this stb_image reads zeros: a
// span of length 0 that it reads again and again, forever. So every scanline must end within
// the file.
bool hdrHoldsItsPixels(const stbi_uc* p, int length, std::uint64_t width, std::uint64_t height)
{
    const std::size_t n = static_cast<std::size_t>(length);
    std::size_t at = hdrPixelsStart(p, length);
    auto flatFrom = [&](std::size_t from) { return from <= n && (n - from) / 4 >= width * height; };
    if (width < 8 || width >= 32768)
        return flatFrom(at);
    for (std::uint64_t row = 0; row < height; ++row)
    {
        if (n - at < 4)
            return false;
        if (p[at] != 2 || p[at + 1] != 2 || (p[at + 2] & 0x80))
            return flatFrom(at);
        if ((std::uint64_t(p[at + 2]) << 8 | p[at + 3]) != width)
            return true; // refused by the decoder as it is
        at += 4;
        for (int channel = 0; channel < 4; ++channel)
        {
            for (std::uint64_t left = width; left > 0;)
            {
                if (at >= n)
                    return false;
                // A span of length 0 is read as such (the decoder reads the next count).
                const unsigned count = p[at++];
                const std::uint64_t pixels = count > 128 ? count - 128 : count;
                if (pixels > left)
                    return true; // refused by the decoder as it is
                const std::size_t bytes = count > 128 ? 1 : count;
                if (n - at < bytes)
                    return false;
                at += bytes;
                left -= pixels;
            }
        }
    }
    return true;
}

// A Softimage PIC image is a chain of packets, each giving some channels of every row:
// uncompressed (every pixel's bytes), in runs of up to 255 pixels (a count and a value) or mixed
// (a run of up to 65535 pixels in 3 bytes and a value). Every row of every packet takes at least
// one run; a file whose packets hold no channel, whatever their type, holds no pixels at all (its
// runs carry no value: 3 bytes made 65535 blank pixels).
bool picHoldsItsPixels(const std::uint8_t* p, std::size_t n, std::uint64_t width, std::uint64_t height)
{
    std::uint64_t perRow = 0;
    unsigned channels = 0;
    for (std::size_t at = 104; at + 4 <= n; at += 4)
    {
        const std::uint8_t type = p[at + 2], channel = p[at + 3];
        channels |= channel & 0xf0u;
        const std::uint64_t bytes = static_cast<std::uint64_t>(std::popcount(unsigned(channel & 0xf0)));
        if (type == 0)
            perRow += width * bytes;
        else if (type == 1)
            perRow += (width + 254) / 255 * (1 + bytes);
        else if (type == 2)
            perRow += 1 + bytes;
        if (!p[at]) // not chained: the last packet
            break;
    }
    if (channels == 0 || perRow == 0)
        return false;
    return n / perRow >= height;
}

// A GIF's logical screen is a canvas that the decoder fills whole; the pixels that coded data
// must give are those of the frame it decodes, the first, whose own image descriptor gives its
// size (optimisers write a large screen with small frames: 35 bytes make an 8192 x 8192 screen
// with a 1 x 1 frame, the rest a fill). The blocks before that frame are walked as the decoder
// reads them: extensions as chains of sub-blocks, except a graphic control extension of a length
// other than 4, which is just that many bytes. The frame's data sub-blocks present in the file
// bound its pixels: an LZW code stands for at most 4096 pixels (no string of its table of 4096
// entries is longer) and then takes 12 bits, 1.5 bytes for 4096 pixels at best. A file without
// a frame holds no pixels.
bool gifHoldsItsPixels(const std::uint8_t* p, std::size_t n, std::uint64_t width, std::uint64_t height)
{
    auto le16 = [&](std::size_t at) { return std::uint64_t(p[at]) | std::uint64_t(p[at + 1]) << 8; };
    if (n < 13)
        return false;
    std::size_t at = 13;
    if (p[10] & 0x80)
        at += 3 * (std::size_t(2) << (p[10] & 7));
    while (at < n)
    {
        const std::uint8_t tag = p[at++];
        if (tag == 0x21)
        {
            if (n - at < 2)
                return false;
            const std::uint8_t label = p[at++];
            if (label == 0xf9 && p[at] != 4)
            {
                at += 1 + std::size_t(p[at]);
                continue;
            }
            while (at < n && p[at] != 0)
                at += 1 + std::size_t(p[at]);
            ++at;
            continue;
        }
        if (tag != 0x2c)
            return tag != 0x3b; // the end before any frame; any other byte the decoder refuses as it is
        if (n - at < 9)
            return false;
        const std::uint64_t left = le16(at), top = le16(at + 2), frameWidth = le16(at + 4), frameHeight = le16(at + 6);
        const std::uint8_t flags = p[at + 8];
        if (left + frameWidth > width || top + frameHeight > height)
            return true; // refused by the decoder as it is
        at += 9;
        if (flags & 0x80)
            at += 3 * (std::size_t(2) << (flags & 7));
        ++at; // the LZW code size
        std::uint64_t data = 0;
        while (at < n && p[at] != 0)
        {
            data += std::min<std::size_t>(p[at], n - at - 1);
            at += 1 + std::size_t(p[at]);
        }
        return data >= frameWidth * frameHeight * 3 / 8192;
    }
    return false;
}

// Where the compression field of a Photoshop file is: after its header and three sections, each
// given with its length. Past the end of the file when the file is too short for it.
std::uint64_t psdCompressionAt(const std::uint8_t* p, std::size_t n)
{
    auto be32 = [&](std::uint64_t at) { return at + 4 <= n ? be32At(p + at) : 0; };
    std::uint64_t at = 26;
    for (int skipped = 0; skipped < 3 && at <= n; ++skipped)
        at += 4 + be32(at);
    return at;
}

// Whether the file, in the format the decoder will read it as (tested in the decoder's own
// order), can hold the width x height pixels its header claims. Uncompressed pixels must all be
// there; compressed ones cannot take fewer bytes than their coding's best ratio allows. Without
// this this stb_image decoded seconds of zeros for a short file's header, and accepted some such
// files as black images.
bool holdsItsPixels(const stbi_uc* p, int length, std::uint64_t width, std::uint64_t height)
{
    const std::size_t n = static_cast<std::size_t>(length);
    auto le16 = [&](std::size_t at) { return at + 2 <= n ? std::uint64_t(p[at]) | std::uint64_t(p[at + 1]) << 8 : 0; };
    auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
    auto be16 = [&](std::size_t at) { return at + 2 <= n ? std::uint64_t(p[at]) << 8 | p[at + 1] : 0; };
    auto atLeast = [&](std::uint64_t least) { return n >= least; };
    const std::uint64_t pixels = width * height;
    // Runs of at most 128 pixels.
    const std::uint64_t runs = (pixels + 127) / 128;
    stbi__context s;
    stbi__start_mem(&s, p, length);
    if (stbi__png_test(&s))
        return pngHoldsItsPixels(p, n, width, height);
    if (stbi__bmp_test(&s))
    {
        // Uncompressed rows padded to 4 bytes (the only BMP this decoder reads), from where the
        // header says the pixels start (after the headers and the palette, or a gap); the last
        // row's padding is never read.
        const std::uint64_t bits = le32(14) == 12 ? le16(24) : le16(28);
        const std::uint64_t row = (width * bits + 7) / 8, paddedRow = (width * bits + 31) / 32 * 4;
        return atLeast(le32(10) + paddedRow * (height - 1) + row);
    }
    if (stbi__gif_test(&s))
        return gifHoldsItsPixels(p, n, width, height);
    if (stbi__psd_test(&s))
    {
        // The decoder fills in every channel a file lacks: a file with no channel holds no pixels.
        if (be16(12) == 0)
            return false;
        const std::uint64_t channels = std::min<std::uint64_t>(be16(12), 4), depth = be16(22) / 8;
        const std::uint64_t at = psdCompressionAt(p, n);
        if (at + 2 > n)
            return false;
        return atLeast(be16(static_cast<std::size_t>(at)) == 0 ? pixels * channels * depth
                                                                : height * be16(12) * 2 + channels * runs * 2);
    }
    if (stbi__pic_test(&s))
        return picHoldsItsPixels(p, n, width, height);
    if (stbi__pnm_test(&s))
    {
        // The pixels follow the header's last number and the one white-space character after it.
        int x = 0, y = 0, channels = 0;
        stbi__pnm_info(&s, &x, &y, &channels);
        const auto start = static_cast<std::uint64_t>(s.img_buffer - s.img_buffer_original);
        return atLeast(start + pixels * static_cast<std::uint64_t>(channels));
    }
    if (stbi__hdr_test(&s))
        return hdrHoldsItsPixels(p, length, width, height);
    if (n >= 17 && stbi__tga_test(&s))
    {
        // The pixels follow the 18-byte header, the image ID and the colour map, if there is one
        // (entries of 15 or 16 bits take 2 bytes).
        const std::uint64_t start = 18 + p[0] + (p[1] == 1 ? le16(5) * ((p[7] + 7u) / 8) : 0);
        const std::uint64_t bytesPerPixel = (p[16] + 7u) / 8;
        return atLeast(start + ((p[2] & 8) ? runs * (1 + bytesPerPixel) : pixels * bytesPerPixel));
    }
    return true;
}

// Variants of the formats this stb_image takes that it does not read right, and why: run-length
// BMP (refused by the decoder as an unknown image type) and 16-bit run-length PSD (whose rows it
// reads as 8-bit ones, so that the colours come out wrong). Null for any other file.
const char* unreadVariant(const std::uint8_t* p, std::size_t n)
{
    stbi__context s;
    stbi__start_mem(&s, p, static_cast<int>(n));
    auto le32 = [&](std::size_t at) {
        return std::uint64_t(p[at]) | std::uint64_t(p[at + 1]) << 8 | std::uint64_t(p[at + 2]) << 16 |
               std::uint64_t(p[at + 3]) << 24;
    };
    // Compression 1 and 2: runs of 8 and of 4 bits a pixel (a header of 12 bytes has no such field).
    if (n >= 34 && stbi__bmp_test(&s) && le32(14) != 12 && (le32(30) == 1 || le32(30) == 2))
        return "run-length BMP images are not read";
    if (n >= 24 && stbi__psd_test(&s) && (p[22] << 8 | p[23]) == 16)
    {
        const std::uint64_t at = psdCompressionAt(p, n);
        if (at + 2 <= n && (p[at] << 8 | p[at + 1]) == 1)
            return "16-bit run-length PSD images are not read";
    }
    return nullptr;
}

// Where an OS/2 BMP (a 12-byte header) of 1, 4 or 8 bits a pixel keeps its palette: `entries` is
// every whole 3-byte entry between its header and its pixels, at most 2^bits.
struct Os2Palette
{
    std::uint32_t bits;
    std::size_t pixelOffset;
    int entries;
};

// The palette of an OS/2 BMP (see Os2Palette); none for any other file.
std::optional<Os2Palette> os2Palette(const std::uint8_t* p, std::size_t n)
{
    auto le16 = [&](std::size_t at) { return std::uint32_t(p[at]) | std::uint32_t(p[at + 1]) << 8; };
    auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
    if (n < 26 || p[0] != 'B' || p[1] != 'M' || le32(14) != 12)
        return std::nullopt;
    const std::uint32_t bits = le16(24);
    if (bits != 1 && bits != 4 && bits != 8)
        return std::nullopt;
    const std::size_t offset = std::min<std::size_t>(le32(10), n);
    const int entries =
        offset > 26 ? static_cast<int>(std::min<std::size_t>((offset - 26) / 3, std::size_t(1) << bits)) : 0;
    return Os2Palette{bits, offset, entries};
}

// An OS/2 BMP with a palette (see Os2Palette) as the same pixels behind a 40-byte header
// and a palette of 4-byte entries. This stb_image sizes an OS/2 palette as if its header were the
// 40-byte one: it reads four entries too few and leaves them unwritten (their pixels took
// whatever its stack held, different from run to run), and a 1-bit file got no palette at all
// and its rows were read from inside the palette. The palette written holds all 2^bits entries,
// those the file lacks black, so that every pixel is defined. False (and nothing written) for
// any other file.
bool os2PaletteAsWindows(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& out)
{
    const std::optional<Os2Palette> palette = os2Palette(p, n);
    if (!palette || palette->entries <= 0)
        return false;
    auto le16 = [&](std::size_t at) { return std::uint32_t(p[at]) | std::uint32_t(p[at + 1]) << 8; };
    const std::uint32_t bits = palette->bits;
    const std::size_t offset = palette->pixelOffset;
    const int given = palette->entries;
    const std::size_t entries = std::size_t(1) << bits;
    const std::size_t start = 14 + 40 + 4 * entries;
    out.assign(start, 0);
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        out[at] = static_cast<std::uint8_t>(v);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xffff);
        put16(at + 2, v >> 16);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<std::uint32_t>(start + (n - offset)));
    put32(10, static_cast<std::uint32_t>(start));
    put32(14, 40);
    put32(18, le16(18)); // width
    put32(22, le16(20)); // height: rows bottom first, as in every OS/2 file
    put16(26, le16(22)); // planes
    put16(28, bits);     // no compression, no sizes
    put32(46, static_cast<std::uint32_t>(entries)); // colours used
    for (std::size_t i = 0; i < static_cast<std::size_t>(given); ++i)
        std::memcpy(&out[54 + 4 * i], p + 26 + 3 * i, 3); // blue, green, red
    out.insert(out.end(), p + offset, p + n);
    return true;
}

// A GIF whose screen has a background index other than 0, with that index 0. This stb_image fills
// the part of the screen that the first frame leaves unwritten with the background colour when its
// index is not 0, with red and blue swapped; with index 0 it leaves that part clear. Clear is
// what browsers show (they do not paint the background colour) and what every file with index 0
// already gets, so one picture never comes out in two ways. False (and nothing written) for any
// other file.
bool gifWithoutBackground(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& out)
{
    stbi__context s;
    stbi__start_mem(&s, p, static_cast<int>(n));
    if (n < 13 || p[11] == 0 || !stbi__gif_test(&s))
        return false;
    out.assign(p, p + n);
    out[11] = 0;
    return true;
}

// The size a header claims, checked before anything is allocated for it.
bool sizeIsLoadable(std::string_view name, std::int64_t width, std::int64_t height, std::uint64_t pixelLimit,
                    std::uint64_t maxTextureSide)
{
    if (width <= 0 || height <= 0)
        return refuse(name, "the image is empty");
    if (!fitsImageLimit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), pixelLimit))
    {
        decoderLogger().error("Cannot decode image '{}': {} x {} pixels is over the limit of {} pixels", name, width,
                              height, pixelLimit);
        return false;
    }
    return fitsTextureSide(name, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), maxTextureSide);
}

bool refuseJpeg(std::string_view name, std::string_view reason)
{
    decoderLogger().error("Cannot decode image '{}': damaged data ({})", name, reason);
    return false;
}

// What a JPEG file's markers before its first scan tell: how its frame is coded, how many 8 x 8
// blocks its components take, and whether an Adobe marker is there (whose CMYK files store every
// channel inverted).
struct JpegFrame
{
    bool huffman = false; // baseline, extended or progressive Huffman coding, sampling understood
    std::uint64_t blocks = 0;
    bool adobe = false;
};

// One marker of a JPEG file: its code and its segment (null for the markers that have none).
struct JpegMarker
{
    std::uint8_t code = 0;
    const std::uint8_t* segment = nullptr;
    std::size_t length = 0;
};

// Reads the marker at or after `at` as the decoder does: anything before a marker and its fill
// bytes are stepped over, and its segment by the length it gives, leaving `at` after it. False at
// the end of the file, or at a segment that runs past it.
bool readJpegMarker(const std::uint8_t* p, std::size_t n, std::size_t& at, JpegMarker& marker)
{
    while (at < n && p[at] != 0xff)
        ++at;
    while (at < n && p[at] == 0xff)
        ++at;
    if (at >= n)
        return false;
    marker = JpegMarker{p[at++]};
    if (marker.code == 0 || marker.code == 0x01 || (marker.code >= 0xd0 && marker.code <= 0xd9)) // no segment
        return true;
    if (n - at < 2)
        return false;
    const std::size_t length = std::size_t(p[at]) << 8 | p[at + 1];
    if (length < 2 || n - at < length)
        return false;
    marker.segment = p + at + 2;
    marker.length = length - 2;
    at += length;
    return true;
}

JpegFrame readJpegFrame(const std::uint8_t* p, std::size_t n)
{
    JpegFrame frame;
    bool seenFrame = false;
    JpegMarker marker;
    for (std::size_t at = 2; readJpegMarker(p, n, at, marker);)
    {
        const std::uint8_t code = marker.code;
        if (code == 0xda || code == 0xd9) // the first scan, or the end
            break;
        if (!marker.segment)
            continue;
        const std::uint8_t* segment = marker.segment;
        const std::size_t segmentLength = marker.length;
        if (code == 0xee && segmentLength >= 5 && std::memcmp(segment, "Adobe", 5) == 0)
            frame.adobe = true;
        const bool isFrame = code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
        if (!isFrame || seenFrame)
            continue;
        seenFrame = true;
        if ((code != 0xc0 && code != 0xc1 && code != 0xc2) || segmentLength < 6)
            continue; // arithmetic coding (or a coding the decoder refuses)
        const std::uint64_t height = std::uint64_t(segment[1]) << 8 | segment[2];
        const std::uint64_t width = std::uint64_t(segment[3]) << 8 | segment[4];
        const std::size_t components = segment[5];
        if (components == 0 || segmentLength < 6 + 3 * components)
            continue;
        std::uint64_t hMax = 0, vMax = 0;
        bool sampled = true;
        for (std::size_t c = 0; c < components; ++c)
        {
            const unsigned h = segment[7 + 3 * c] >> 4, v = segment[7 + 3 * c] & 15;
            sampled = sampled && h >= 1 && h <= 4 && v >= 1 && v <= 4;
            hMax = std::max<std::uint64_t>(hMax, h);
            vMax = std::max<std::uint64_t>(vMax, v);
        }
        if (!sampled)
            continue;
        for (std::size_t c = 0; c < components; ++c)
        {
            const std::uint64_t h = segment[7 + 3 * c] >> 4, v = segment[7 + 3 * c] & 15;
            const std::uint64_t componentWidth = (width * h + hMax - 1) / hMax;
            const std::uint64_t componentHeight = (height * v + vMax - 1) / vMax;
            frame.blocks += (componentWidth + 7) / 8 * ((componentHeight + 7) / 8);
        }
        frame.huffman = true;
    }
    return frame;
}

// The most scans a JPEG file may hold. Each scan of a progressive file is a pass over every block
// of the image, so a file of hundreds of small scans costs several times a genuine image of its
// size. Encoders write few: libjpeg's standard progressive scripts (which its tools, TurboJPEG
// and most programs use) write 6 scans for grey, 10 for colour and 18 for CMYK; mozjpeg picks
// its scans from a set of 64 candidates; a sequential file holds one scan per component at most.
// libjpeg's own tools also write a script their user gives (cjpeg and jpegtran -scans), of up to
// 100 scans: 100 keeps every file they can write, which costs a few times a genuine image of its
// size at most. libjpeg's own limit for damaged files (TJFLAG_LIMITSCANS) is 500.
constexpr std::size_t MAX_JPEG_SCANS = 100;

// How many scans (start-of-scan markers) a JPEG file holds, up to its end marker. Marker segments
// are stepped over by their length, and the coded data after each scan's header up to the next
// marker: a 0xff byte there is followed by a stuffed zero or a restart marker's code (or by more
// 0xff fill bytes before a marker).
std::size_t countJpegScans(const std::uint8_t* p, std::size_t n)
{
    std::size_t scans = 0;
    JpegMarker marker;
    for (std::size_t at = 2; readJpegMarker(p, n, at, marker);)
    {
        if (marker.code == 0xd9) // the end
            break;
        if (marker.code != 0xda)
            continue;
        ++scans;
        while (at < n)
        {
            if (p[at] != 0xff)
            {
                ++at;
                continue;
            }
            std::size_t next = at + 1;
            while (next < n && p[next] == 0xff)
                ++next;
            if (next >= n || (p[next] != 0 && (p[next] < 0xd0 || p[next] > 0xd7)))
                break; // the marker that ends the scan's data (read by the loop above)
            at = next + 1;
        }
    }
    return scans;
}

// CMYK as the decoder gives it to RGBA, in place. Adobe's files (nearly all CMYK files) store
// every channel inverted: 255 is no ink.
void cmykToRgba(std::uint8_t* pixels, std::size_t size, bool inverted)
{
    for (std::size_t i = 0; i + 4 <= size; i += 4)
    {
        unsigned c = pixels[i], m = pixels[i + 1], y = pixels[i + 2], k = pixels[i + 3];
        if (!inverted)
            c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        pixels[i] = static_cast<std::uint8_t>((c * k + 127) / 255);
        pixels[i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        pixels[i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
        pixels[i + 3] = 255;
    }
}

// A JPEG file, decoded by libjpeg-turbo. Its header is read first, and an image over the limit
// is refused before any pixel is decoded, as is a Huffman-coded file too short for the blocks
// its frame claims and a file of more scans than encoders write. A file the decoder only warns
// about (corrupt data it could step over, or a file that ends early, whose missing rows it would
// fill in) is refused as well: the stb decoder before it refused those too, truncated files
// included, so no game loads one today, and a damaged picture should not reach the screen as if
// it were whole.
//
// Arithmetic coding has no such bound: a scan of one colour takes a few bytes whatever its size
// (the library's own encoder writes a plain 8192 x 8192 picture in 216 bytes), and its decoder
// reads the end of a scan's data as zeros by design. A file cut short is still refused: its data
// ends without the marker that closes a scan, which the decoder warns about.
bool decodeJpeg(const unsigned char* bytes, std::size_t size, sf::Image& image, std::string_view name,
                std::uint64_t pixelLimit, std::uint64_t maxTextureSide)
{
    struct Handle
    {
        tjhandle handle = tjInitDecompress();
        ~Handle()
        {
            if (handle)
                tjDestroy(handle);
        }
    } decoder;
    if (!decoder.handle)
        return refuse(name, "the JPEG decoder could not start");
    const auto length = static_cast<unsigned long>(size);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(decoder.handle, bytes, length, &width, &height, &subsampling, &colourspace) != 0)
        return refuseJpeg(name, tjGetErrorStr2(decoder.handle));
    if (!sizeIsLoadable(name, width, height, pixelLimit, maxTextureSide))
        return false;
    // Huffman coding takes at least one bit for each 8 x 8 block of each component: the DC
    // difference of a sequential block, or of a progressive file's first scan.
    const JpegFrame frame = readJpegFrame(bytes, size);
    if (frame.huffman && frame.blocks / 8 > size)
    {
        decoderLogger().error("Cannot decode image '{}': {} bytes cannot hold {} x {} pixels", name, size, width,
                              height);
        return false;
    }
    const std::size_t scans = countJpegScans(bytes, size);
    if (scans > MAX_JPEG_SCANS)
    {
        decoderLogger().error("Cannot decode image '{}': JPEG images of more than {} scans are not read (this one has {})",
                              name, MAX_JPEG_SCANS, scans);
        return false;
    }
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    // Not cleared first: a decode that succeeds writes every pixel, and one that stops early (a
    // file cut short stops at its first missing byte) touches no more of it than it decoded.
    const std::size_t bytesOfPixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    const std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[bytesOfPixels]);
    // The library's own limit on scans stays as a second guard should its reading of the markers
    // ever find more scans than the count above. Stopping at the first warning spares decoding the
    // rest of a file that is refused anyway.
    if (tjDecompress2(decoder.handle, bytes, length, pixels.get(), width, 0, height, cmyk ? TJPF_CMYK : TJPF_RGBA,
                      TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0)
        return refuseJpeg(name, tjGetErrorStr2(decoder.handle));
    if (cmyk)
        cmykToRgba(pixels.get(), bytesOfPixels, frame.adobe);
    image.create(static_cast<unsigned>(width), static_cast<unsigned>(height), pixels.get());
    return true;
}

} // namespace

bool fitsTextureSide(std::string_view name, std::uint64_t width, std::uint64_t height, std::uint64_t maxTextureSide)
{
    if (maxTextureSide == 0 || (width <= maxTextureSide && height <= maxTextureSide))
        return true;
    decoderLogger().error("Cannot decode image '{}': {} x {} pixels is over the texture limit of {} pixels a side", name,
                          width, height, maxTextureSide);
    return false;
}

bool decodeImage(const void* data, std::size_t size, sf::Image& image, std::string_view name, std::uint64_t pixelLimit,
                 std::uint64_t maxTextureSide)
{
    if (!data || size == 0)
        return refuse(name, "no data");
    if (size > static_cast<std::size_t>(INT_MAX))
        return refuse(name, "file too large for the decoder");
    const auto* bytes = static_cast<const stbi_uc*>(data);
    int length = static_cast<int>(size);
    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xd8)
        return decodeJpeg(bytes, size, image, name, pixelLimit, maxTextureSide);
    if (!pngChunksFit(bytes, size))
        return refuse(name, "a PNG chunk is longer than the rest of the file");
    if (!pnmNumbersFit(bytes, size))
        return refuse(name, "a PNM header number is too long");
    // This stb_image converts the channels of a 16-bit PNM as if they were 8 bits and then reads
    // twice the bytes it made. Such files never loaded before (the multimedia library's decoder
    // read 8-bit PNM only).
    if (size >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6') && stbi_is_16_bit_from_memory(bytes, length))
        return refuse(name, "16-bit PNM images are not read");
    if (const char* reason = unreadVariant(bytes, size))
        return refuse(name, reason);
    // Its pixels are indices into a palette that is not there: the decoder took its colours from
    // memory it never wrote.
    if (const std::optional<Os2Palette> palette = os2Palette(bytes, size); palette && palette->entries == 0)
        return refuse(name, "the BMP's palette is missing");

    // The header alone: a size nobody could load is refused before anything is allocated.
    int infoWidth = 0, infoHeight = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, length, &infoWidth, &infoHeight, &channels))
        return refuse(name, stbReason());
    std::int64_t width = infoWidth, height = infoHeight;
    // A BMP with its rows stored top first gives a negative height, which the decoder reads as
    // such.
    stbi__context context;
    stbi__start_mem(&context, bytes, length);
    if (height < 0 && stbi__bmp_test(&context))
        height = -height;
    if (!sizeIsLoadable(name, width, height, pixelLimit, maxTextureSide))
        return false;

    if (!holdsItsPixels(bytes, length, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
    {
        decoderLogger().error("Cannot decode image '{}': {} bytes cannot hold {} x {} pixels", name, size, width,
                              height);
        return false;
    }

    // A copy whose header is mended, for the variants this stb_image decodes wrong from theirs.
    std::vector<std::uint8_t> mended;
    if (os2PaletteAsWindows(bytes, size, mended) || gifWithoutBackground(bytes, size, mended))
    {
        if (mended.size() > static_cast<std::size_t>(INT_MAX))
            return refuse(name, "file too large for the decoder");
        bytes = mended.data();
        length = static_cast<int>(mended.size());
    }

    decoderCheckFailed = false;
    int decodedWidth = 0, decodedHeight = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes, length, &decodedWidth, &decodedHeight, &channels, STBI_rgb_alpha);
    if (!pixels)
        return refuse(name, stbReason());
    const bool checked = !decoderCheckFailed;
    decoderCheckFailed = false;
    // The size the pixels were decoded at is the one that counts, should it differ from the
    // header's.
    if (!checked || decodedWidth <= 0 || decodedHeight <= 0 ||
        !fitsImageLimit(static_cast<std::uint64_t>(decodedWidth), static_cast<std::uint64_t>(decodedHeight), pixelLimit))
    {
        stbi_image_free(pixels);
        return refuse(name, "damaged data");
    }
    image.create(static_cast<unsigned>(decodedWidth), static_cast<unsigned>(decodedHeight), pixels);
    stbi_image_free(pixels);
    return true;
}

} // namespace kvn
