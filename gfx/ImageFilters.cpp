/*
 * Applies pixel filters to RGBA images held in script arrays, each array being a 12-byte header
 * followed by rows of 4-byte pixels. resolve turns a script's description into an Image: a region
 * clamped to the image bounds, the unclamped region start kept as the origin, and a pixel pointer
 * set only when the array's size matches the stated dimensions. Each filter walks the output
 * region and reads the source, so in and out may be different arrays. A source read outside its
 * region gives transparent black, and a missing pixel pointer on either side makes a filter do
 * nothing. Colours arrive packed in 32 bits with red in the low byte.
 */
#include "gfx/ImageFilters.hpp"

#include <algorithm>
#include <cmath>

#include "script/ffi/ArrayContext.hpp"

namespace kvn::filters
{
    namespace
    {
        // Bytes in front of the pixels in every image array; resolve skips them and counts them in
        // the expected size.
        constexpr std::uint64_t HEADER = 12;
        // Hue offsets that fromHsv adds to get the green and blue channels; red uses an offset of
        // 1.
        constexpr float TWO_THIRDS = 0.6666667f;
        constexpr float ONE_THIRD = 0.33333334f;

        struct Pixel
        {
            std::uint8_t r = 0, g = 0, b = 0, a = 0;
        };

        Pixel unpack(std::uint32_t color)
        {
            return {static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                    static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 24)};
        }

        bool inRegion(const Image& image, std::int64_t x, std::int64_t y)
        {
            return x >= image.x1 && x < image.x2 && y >= image.y1 && y < image.y2;
        }

        // No bounds check: callers pass only positions inside a resolved region, which resolve
        // keeps within width and height.
        std::uint8_t* at(const Image& image, std::int64_t x, std::int64_t y)
        {
            return image.pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                   static_cast<std::size_t>(x)) * 4;
        }

        Pixel read(const Image& image, std::int64_t x, std::int64_t y)
        {
            if (!inRegion(image, x, y))
                return {};
            const std::uint8_t* p = at(image, x, y);
            return {p[0], p[1], p[2], p[3]};
        }

        // Writes unchecked, so it relies on the same in-bounds positions as at.
        void write(const Image& image, std::int64_t x, std::int64_t y, Pixel pixel)
        {
            std::uint8_t* p = at(image, x, y);
            p[0] = pixel.r;
            p[1] = pixel.g;
            p[2] = pixel.b;
            p[3] = pixel.a;
        }

        std::uint8_t toByte(std::int32_t value)
        {
            return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }

        // Truncation toward zero that stays defined for any float.
        std::int32_t trunc32(float value)
        {
            // NaN fails both comparisons and also yields 0.
            if (!(value > -2147483648.f && value < 2147483648.f))
                return 0;
            return static_cast<std::int32_t>(value);
        }

        // Visits the output region with the source pixel at the offset (dx, dy) from each output
        // position.
        template <class F> void visit(const Image& in, const Image& out, std::int64_t dx, std::int64_t dy, F&& f)
        {
            if (!in.pixels || !out.pixels)
                return;
            for (std::int64_t y = out.y1; y < out.y2; ++y)
                for (std::int64_t x = out.x1; x < out.x2; ++x)
                    f(x, y, read(in, x + dx, y + dy));
        }

        // Hue is a fraction of a turn. For h = 0, s = 1, v = 1, hsvChannel gives red 255 and green
        // and blue 0.
        Pixel fromHsv(float h, float s, float v, std::uint8_t alpha)
        {
            return {toByte(hsvChannel(h + 1.f, s, v)), toByte(hsvChannel(h + TWO_THIRDS, s, v)),
                    toByte(hsvChannel(h + ONE_THIRD, s, v)), alpha};
        }

        // The same test rgbToHsv uses to leave h and s unset, so their values mean nothing here.
        bool achromatic(const HSV& hsv)
        {
            return std::fabs(hsv.c) <= 0.00001f || std::fabs(hsv.v) <= 0.00001f;
        }
    }

    // The region is clamped to the image, but an end before its start leaves an empty region, and
    // then the filters visit nothing.
    Image resolve(ArrayContext* context, const ImageDescription& d)
    {
        Image image;
        image.width = d.width;
        image.height = d.height;
        image.originX = d.x1;
        image.originY = d.y1;
        image.x1 = std::max(d.x1, 0);
        image.y1 = std::max(d.y1, 0);
        image.x2 = std::min(d.hasX2 ? d.x2 : d.width, d.width);
        image.y2 = std::min(d.hasY2 ? d.y2 : d.height, d.height);
        // Without a valid array the image keeps its region but no pixels, so the filters treat it
        // as absent.
        if (!context || d.width <= 0 || d.height <= 0)
            return image;
        const ArrayInfo array = context->getArray(d.id);
        // In 64 bits: a size whose 32-bit product wraps around never matches a short array.
        const std::uint64_t expected = std::uint64_t(std::uint32_t(d.width)) * std::uint32_t(d.height) * 4 + HEADER;
        // Example: a 2 x 3 image must come in an array of exactly 2 * 3 * 4 + 12 = 36 bytes.
        if (!array.data || array.size < 0 || static_cast<std::uint64_t>(array.size) != expected)
            return image;
        image.pixels = array.data + HEADER;
        return image;
    }

    // Picks the largest and smallest channel without branches. Hue lands in [0, 1), s = chroma /
    // value, v = largest channel. Pure blue (0, 0, 255) gives h = 2/3, s = 1, v = 1.
    HSV rgbToHsv(std::uint8_t R, std::uint8_t G, std::uint8_t B)
    {
        const float r = R / 255.0f, g = G / 255.0f, b = B / 255.0f;
        // l is 1 when g >= b; hi and lo are then the larger and smaller of g and b.
        const float l = b > g ? 0.f : 1.f;
        const float hi = g * l + b * (1.f - l);
        const float lo = b * l + g * (1.f - l);
        // t is 1 when r is the largest; w is whichever of r and hi is not the maximum.
        const float t = hi > r ? 0.f : 1.f;
        const float v = r * t + hi * (1.f - t);
        const float w = hi * t + r * (1.f - t);
        const float c = v - (w <= lo ? w : lo);
        HSV result;
        result.v = v;
        result.c = c;
        if (std::fabs(c) <= 0.00001f || std::fabs(v) <= 0.00001f)
            return result;
        // The first group gives the hue sector's base, and the chroma term places the hue inside
        // it. For red largest and g >= b this is (g - b) / (6c).
        result.h = std::fabs(((TWO_THIRDS - l) - (t * 5.f) / 3.f + (l + l) * t) + (w - lo) / (c * 6.f));
        result.s = c / v;
        return result;
    }

    std::int32_t hsvChannel(float x, float s, float v)
    {
        float whole;
        // k is the standard hue-to-channel ramp on the fractional part of x, clamped to [0, 1]; k
        // = 1 keeps the full value, k = 0 gives v * (1 - s).
        float k = std::fabs(std::modf(x, &whole) * 6.f - 3.f) - 1.f;
        k = k >= 1.f ? 1.f : std::max(k, 0.f);
        return trunc32((k * s + (1.f - s)) * v * 255.f);
    }

    void outline(const Image& in, const Image& out, std::uint32_t color, std::uint32_t eyes)
    {
        if (!in.pixels || !out.pixels)
            return;
        const Pixel c = unpack(color);
        // The extra -1 shifts the source by one pixel, so an output one pixel larger on each side
        // leaves room for the outline around the sprite.
        const std::int64_t dx = std::int64_t(in.originX) - out.originX - 1;
        const std::int64_t dy = std::int64_t(in.originY) - out.originY - 1;
        auto alphaAt = [&in](std::int64_t x, std::int64_t y) -> std::int32_t { return read(in, x, y).a; };
        for (std::int64_t y = out.y1; y < out.y2; ++y)
            for (std::int64_t x = out.x1; x < out.x2; ++x)
            {
                const std::int64_t cx = x + dx, cy = y + dy;
                const std::int32_t m = std::max({alphaAt(cx, cy + 1), alphaAt(cx, cy - 1), alphaAt(cx + 1, cy),
                                                 alphaAt(cx - 1, cy)});
                // Strongest where an opaque neighbour meets a transparent pixel. Example:
                // neighbour alpha 255, own alpha 200, colour alpha 128 gives min(255, 55) * 128 /
                // 255 = 27.
                const std::int32_t alpha = std::min(m, 255 - alphaAt(cx, cy)) * c.a / 255;
                write(out, x, y, {c.r, c.g, c.b, static_cast<std::uint8_t>(alpha)});
            }

        const Pixel e = unpack(eyes);
        if (e.a == 0)
            return;
        // The band: as many rows as the region has, right below it, in the region's columns.
        const std::int64_t bandTop = in.y2, bandBottom = std::int64_t(in.y2) + (in.y2 - in.y1);
        // The band must lie inside the image, as its pixels are read unchecked.
        if (bandBottom > in.height)
            return;
        for (std::int64_t y = out.y1; y < out.y2; ++y)
            for (std::int64_t x = out.x1; x < out.x2; ++x)
            {
                const std::int64_t cx = x + dx, cy = y + dy;
                if (cx < in.x1 || cx >= in.x2 || cy < bandTop || cy >= bandBottom)
                    continue;
                // Uses at rather than read, because read would return zero for the band, which
                // lies outside the region.
                const std::uint8_t* p = at(in, cx, cy);
                const float brightest = std::max({p[0], p[1], p[2]}) / 255.0f;
                // Paints the eye colour wherever alpha times the brightest channel exceeds 0.1 of
                // full scale.
                if (p[3] * brightest / 255.0f > 0.1f)
                    write(out, x, y, e);
            }
    }

    void hsv(const Image& in, const Image& out, float h, float s, float v)
    {
        visit(in, out, 0, 0, [&](std::int64_t x, std::int64_t y, Pixel p) {
            const HSV source = rgbToHsv(p.r, p.g, p.b);
            // Saturation and value shift by s and v and are clamped to [0, 1]; the hue shift is
            // left to wrap in hsvChannel.
            const float s2 = std::clamp(source.s + s, 0.f, 1.f), v2 = std::clamp(source.v + v, 0.f, 1.f);
            const std::uint8_t alpha = toByte(trunc32(p.a / 255.0f * 255.f));
            write(out, x, y, fromHsv(source.h + h, s2, v2, alpha));
        });
    }

    void grayscale(const Image& in, const Image& out)
    {
        visit(in, out, 0, 0, [&](std::int64_t x, std::int64_t y, Pixel p) {
            // Luma weights from Rec. 709; the sum can exceed 255 by float rounding, hence the
            // clamp below.
            const std::int32_t grey = trunc32((p.g * 0.7152f + p.r * 0.2126f) + p.b * 0.0722f);
            const std::uint8_t g = grey >= 255 ? 255 : grey < 0 ? 0 : static_cast<std::uint8_t>(grey);
            write(out, x, y, {g, g, g, p.a});
        });
    }

    void trapBlood(const Image& in, const Image& out, std::uint32_t color)
    {
        const Pixel c = unpack(color);
        const HSV target = rgbToHsv(c.r, c.g, c.b);
        const float targetAlpha = c.a / 255.0f;
        visit(in, out, 0, 0, [&](std::int64_t x, std::int64_t y, Pixel p) {
            if (p.a == 0)
                return write(out, x, y, p);
            const HSV source = rgbToHsv(p.r, p.g, p.b);
            // Only strongly saturated pixels with hue above 0.95 are recoloured; transparent, grey
            // and other pixels pass through unchanged.
            if (achromatic(source) || source.h <= 0.95f || source.s <= 0.5f)
                return write(out, x, y, p);
            const std::uint8_t alpha = toByte(trunc32((p.a / 255.0f) * targetAlpha * 255.f));
            // Takes the target's hue and scales saturation, value and alpha by the target's. An
            // opaque pure red target keeps s and v as they were.
            write(out, x, y, fromHsv(target.h, source.s * target.s, source.v * target.v, alpha));
        });
    }

    void copy(const Image& in, const Image& out)
    {
        // The offset lines up the two regions' unclamped starts. Example: in.originX 10,
        // out.originX 4 reads in at x + 6.
        visit(in, out, std::int64_t(in.originX) - out.originX, std::int64_t(in.originY) - out.originY,
              [&](std::int64_t x, std::int64_t y, Pixel p) { write(out, x, y, p); });
    }

    void alphaBlend(const Image& in, const Image& out)
    {
        visit(in, out, std::int64_t(in.originX) - out.originX, std::int64_t(in.originY) - out.originY,
              [&](std::int64_t x, std::int64_t y, Pixel s) {
                  const std::uint8_t* d = at(out, x, y);
                  // Source-over coverage in integers: source alpha 128 over destination alpha 255
                  // gives 255.
                  const std::int32_t a = s.a + d[3] - (s.a * d[3] / 255);
                  // Both transparent: the destination is left untouched. A source outside its
                  // region has alpha 0, which leaves the destination as it is.
                  if (a <= 0)
                      return;
                  auto blend = [&](std::int32_t sc, std::int32_t dc) {
                      // Weights the source by its alpha and the destination by the rest of the
                      // coverage, e.g. (sc * 128 + dc * 127) / 255.
                      return toByte((sc * s.a + dc * (a - s.a)) / a);
                  };
                  write(out, x, y, {blend(s.r, d[0]), blend(s.g, d[1]), blend(s.b, d[2]), toByte(a)});
              });
    }

    void interlace(const Image& in, const Image& out, std::int32_t parity)
    {
        visit(in, out, 0, 0, [&](std::int64_t x, std::int64_t y, Pixel p) {
            // Rows whose low bit differs from parity become transparent black; a parity other than
            // 0 or 1 clears every row.
            write(out, x, y, (y & 1) == parity ? p : Pixel{});
        });
    }
}
