// The engine's image decoder: JPEG files go to libjpeg-turbo, every other format to stb_image
// from the system's stb headers, compiled here rather than
// taken from the multimedia library (whose bundled copy aborts the process on some damaged JPEG
// files) or from the system's stb library (which the engine links for PNG writing only). Its
// functions are static to this file, so they cannot clash with that library's symbols; this file
// is kept out of unity batches so stb's macros and helpers stay here.

#include "gfx/ImageDecoder.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// BMP, TGA and PSD pixels are stored as they are or in runs of at most 128, and this stb_image
// decodes zeros for as long as a short file's header claims: a 54-byte BMP header of 8192 x 8192
// pixels took seconds. False when the file is shorter than the least its pixels can take (no
// complete file is), for an image of width x height as the header gives it.
bool holdsItsPixels(const std::uint8_t* p, std::size_t n, std::uint64_t width, std::uint64_t height)
{
    auto le16 = [&](std::size_t at) { return at + 2 <= n ? std::uint64_t(p[at]) | std::uint64_t(p[at + 1]) << 8 : 0; };
    auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
    auto be16 = [&](std::size_t at) { return at + 2 <= n ? std::uint64_t(p[at]) << 8 | p[at + 1] : 0; };
    auto be32 = [&](std::size_t at) { return be16(at) << 16 | be16(at + 2); };
    const std::uint64_t pixels = width * height;
    const std::uint64_t runs = (pixels + 127) / 128;
    std::uint64_t least = 0;
    if (n >= 2 && p[0] == 'B' && p[1] == 'M')
    {
        // Uncompressed rows padded to 4 bytes (the only BMP this decoder reads).
        const std::uint64_t bits = le32(14) == 12 ? le16(24) : le16(28);
        least = (width * bits + 31) / 32 * 4 * height;
    }
    else if (n >= 4 && std::memcmp(p, "8BPS", 4) == 0)
    {
        const std::uint64_t channels = std::min<std::uint64_t>(be16(12), 4), depth = be16(22) / 8;
        std::uint64_t at = 26;
        for (int skipped = 0; skipped < 3 && at <= n; ++skipped)
            at += 4 + be32(static_cast<std::size_t>(at));
        if (at + 2 > n)
            return false;
        least = be16(static_cast<std::size_t>(at)) == 0 ? pixels * channels * depth
                                                         : height * be16(12) * 2 + channels * runs * 2;
    }
    else if (n >= 17 && p[1] <= 1)
    {
        // Only a TGA has a colour map type (0 or 1) in its second byte.
        const std::uint64_t bytesPerPixel = (p[16] + 7u) / 8;
        least = (p[2] & 8) ? runs * (1 + bytesPerPixel) : pixels * bytesPerPixel;
    }
    return n >= least;
}

// The size a header claims, checked before anything is allocated for it.
bool sizeIsLoadable(std::string_view name, int width, int height, std::uint64_t pixelLimit)
{
    if (width <= 0 || height <= 0)
        return refuse(name, "the image is empty");
    if (!fitsImageLimit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), pixelLimit))
    {
        decoderLogger().error("Cannot decode image '{}': {} x {} pixels is over the limit of {} pixels", name, width,
                              height, pixelLimit);
        return false;
    }
    return true;
}

bool refuseJpeg(std::string_view name, std::string_view reason)
{
    decoderLogger().error("Cannot decode image '{}': damaged data ({})", name, reason);
    return false;
}

// A JPEG file, decoded by libjpeg-turbo. Its header is read first, and an image over the limit
// is refused before any pixel is decoded. A file the decoder only warns about (corrupt data it
// could step over, or a file that ends early, whose missing rows it would fill in) is refused as
// well: the stb decoder before it refused those too, truncated files included, so no game loads
// one today, and a damaged picture should not reach the screen as if it were whole.
bool decodeJpeg(const unsigned char* bytes, std::size_t size, sf::Image& image, std::string_view name,
                std::uint64_t pixelLimit)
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
    if (!sizeIsLoadable(name, width, height, pixelLimit))
        return false;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // A damaged progressive file can hold thousands of scans, each a pass over the whole image;
    // no real file holds more than a few dozen, so such a file is refused rather than decoded for
    // minutes. Stopping at the first warning spares decoding the rest of a file that is refused
    // anyway.
    if (tjDecompress2(decoder.handle, bytes, length, pixels.data(), width, 0, height, TJPF_RGBA,
                      TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0)
        return refuseJpeg(name, tjGetErrorStr2(decoder.handle));
    image.create(static_cast<unsigned>(width), static_cast<unsigned>(height), pixels.data());
    return true;
}

} // namespace

bool decodeImage(const void* data, std::size_t size, sf::Image& image, std::string_view name, std::uint64_t pixelLimit)
{
    if (!data || size == 0)
        return refuse(name, "no data");
    if (size > static_cast<std::size_t>(INT_MAX))
        return refuse(name, "file too large for the decoder");
    const auto* bytes = static_cast<const stbi_uc*>(data);
    const int length = static_cast<int>(size);
    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xd8)
        return decodeJpeg(bytes, size, image, name, pixelLimit);
    if (!pngChunksFit(bytes, size))
        return refuse(name, "a PNG chunk is longer than the rest of the file");
    if (!pnmNumbersFit(bytes, size))
        return refuse(name, "a PNM header number is too long");
    // This stb_image converts the channels of a 16-bit PNM as if they were 8 bits and then reads
    // twice the bytes it made. Such files never loaded before (the multimedia library's decoder
    // read 8-bit PNM only).
    if (size >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6') && stbi_is_16_bit_from_memory(bytes, length))
        return refuse(name, "16-bit PNM images are not read");

    // The header alone: a size nobody could load is refused before anything is allocated.
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, length, &width, &height, &channels))
        return refuse(name, stbReason());
    if (!sizeIsLoadable(name, width, height, pixelLimit))
        return false;

    if (!holdsItsPixels(bytes, size, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
    {
        decoderLogger().error("Cannot decode image '{}': {} bytes cannot hold {} x {} pixels", name, size, width,
                              height);
        return false;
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
