#pragma once

#include <cstdint>

class ArrayContext;

// Per-pixel filters over raw RGBA images held in a game's byte arrays (a 12-byte header, then
// width x height pixels of red, green, blue, alpha). Each filter reads a region of an input image
// and writes a region of an output image, visiting output rows top to bottom and each row left
// to right; a source position outside the input's region reads as transparent (0, 0, 0, 0).
// Input and output may be the same array: pixels are read as they are when visited. Nothing is
// allocated and nothing is reported; an unusable image makes a filter do nothing.
//
// Colours are four bytes in memory order packed into an integer: red in the lowest byte.
namespace kvn::filters
{
    // An image as a script describes it; x2 and y2 below 0 stand for "absent" (width, height).
    struct ImageDescription
    {
        std::int32_t id = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t x1 = 0;
        std::int32_t y1 = 0;
        std::int32_t x2 = 0;
        std::int32_t y2 = 0;
        bool hasX2 = false;
        bool hasY2 = false;
    };

    // A description resolved against an array context: pixels is null when it is unusable (no
    // context, no such array, an empty size, or an array whose length is not exactly
    // width x height x 4 + 12, compared in 64 bits). The region is clamped to the image; the
    // origin keeps the region's first corner as given.
    struct Image
    {
        std::uint8_t* pixels = nullptr;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        std::int32_t originX = 0, originY = 0;
    };

    Image resolve(ArrayContext* context, const ImageDescription& description);

    // The hue, saturation and value of bytes, and one channel back from them; exposed for tests.
    struct HSV
    {
        float h = 0.f, s = 0.f, v = 0.f, c = 0.f;
    };
    HSV rgbToHsv(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    std::int32_t hsvChannel(float x, float s, float v);

    // An outline in the colour around the input's opaque pixels (the output may be one pixel
    // larger on each side), and where the eyes colour has alpha, the bright pixels of the band
    // of rows below the input region painted with it.
    void outline(const Image& in, const Image& out, std::uint32_t color, std::uint32_t eyes);
    void hsv(const Image& in, const Image& out, float h, float s, float v);
    void grayscale(const Image& in, const Image& out);
    // Strongly red pixels (hue above 0.95, saturation above 0.5) take the colour's hue.
    void trapBlood(const Image& in, const Image& out, std::uint32_t color);
    // Copy and source-over blending align the two images at their region origins.
    void copy(const Image& in, const Image& out);
    void alphaBlend(const Image& in, const Image& out);
    // Rows whose parity matches keep the source; the others become transparent.
    void interlace(const Image& in, const Image& out, std::int32_t parity);
}
