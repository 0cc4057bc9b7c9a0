#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <SFML/Graphics/Image.hpp>

namespace kvn
{

// The largest image the engine makes, in pixels: 8192 x 8192 (the largest shared atlas page),
// or any other shape of the same area. It bounds what a file's header or a script's size can
// make the engine allocate: 256 MiB of RGBA pixels, and at most 12 bytes per pixel in the
// decoder's working buffers (floating-point HDR); sf::Image's 32-bit byte count stays far off.
constexpr std::uint64_t MAX_IMAGE_PIXELS = std::uint64_t(1) << 26;

// Whether an image of width x height pixels stays within the limit (an empty one does),
// computed without any product that could wrap around.
constexpr bool fitsImageLimit(std::uint64_t width, std::uint64_t height, std::uint64_t limit = MAX_IMAGE_PIXELS)
{
    return width == 0 || height <= limit / width;
}

// Decodes encoded image bytes (PNG, JPEG, BMP, TGA, GIF's first frame, PSD, HDR, PIC, PNM) into
// RGBA pixels (JPEG with libjpeg-turbo, the rest with the decoder compiled into the engine). The
// header is read first: an image over the pixel limit, one with a side over `maxTextureSide`
// (when not 0), a file too short for the pixels its header claims (at the best ratio of its
// coding) or a JPEG of more scans than libjpeg's tools write is refused before any pixel is
// decoded. On failure (no bytes, an unknown format or a variant of one that is not read, damaged
// data, too large) one error line names `name` and the reason, the image is left as it was, and
// the answer is false. Never throws; any thread. The engine always uses MAX_IMAGE_PIXELS; the
// fuzz target passes a lower limit, as decoding time grows with the pixels a header claims and
// not with anything the fuzzer learns from. `maxTextureSide` is for callers that make a texture
// of the image: the GPU's largest texture side, which the decoder cannot ask for itself (that
// needs a graphics context); 0 for pixels that make no texture.
bool decodeImage(const void* data, std::size_t size, sf::Image& image, std::string_view name,
                 std::uint64_t pixelLimit = MAX_IMAGE_PIXELS, std::uint64_t maxTextureSide = 0);

// Whether width x height is within the texture side limit (see decodeImage), and if not, the error
// line naming `name`, its size and the limit. Any thread.
bool fitsTextureSide(std::string_view name, std::uint64_t width, std::uint64_t height, std::uint64_t maxTextureSide);

} // namespace kvn
