/*
 * Implements the deterministic noise functions. All integer mixing is done on unsigned 32-bit
 * values, so every overflow wraps by definition. The 2-D chain runs ridgedFractal2D, then
 * interpolatedNoise2D, then smoothedNoise2D, then latticeValue. hash3 stands apart and reaches
 * scripts through the single instance, whose construction also fills the shared tables from
 * kvn::noisePermutation.
 */
#include "script/ffi/Noise.hpp"

#include <cmath>

#include "core/Globals.hpp"

namespace noise
{
    std::array<std::uint8_t, 512> doubledPermutation{};
    std::array<std::int32_t, 256> fadeTable{};

    namespace
    {
        bool tablesFilled = false;

        constexpr std::uint32_t P2 = 0x85EBCA77u;
        constexpr std::uint32_t P3 = 0xC2B2AE3Du;
        constexpr std::uint32_t P4 = 0x27D4EB2Fu;
        constexpr std::uint32_t P5 = 0x165667B1u;

        // n must be 1 to 31, because a shift by 32 is undefined.
        constexpr std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

        constexpr std::uint32_t mix(std::uint32_t a, std::uint32_t b)
        {
            std::uint32_t h = P5 + a * P3;
            h = rotl(h, 17) * P4 + b * (P3 * P4);
            h ^= h >> 15;
            h *= P2;
            h ^= h >> 13;
            h *= P3;
            return h;
        }

        // This is 6t^5 - 15t^4 + 10t^3 in nested form: fade(0) = 0, fade(0.5) = 0.5 and fade(1) =
        // 1.
        double fade(double t) { return ((6 * t - 15) * t + 10) * t * t * t; }

        // Lattice value in -1..1; the integer steps wrap like 32-bit signed arithmetic.
        float latticeValue(std::int32_t i, std::int32_t j, std::int32_t seed)
        {
            std::uint32_t n = static_cast<std::uint32_t>(i) + 57u * static_cast<std::uint32_t>(j);
            n ^= (n << 13) + static_cast<std::uint32_t>(seed);
            const std::uint32_t k = (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
            // After the mask k is at most 2^31 - 1, and 0x1p-30f is 2^-30. So k * 2^-30 lies
            // between 0 and just under 2, and the result between just over -1 and 1. For example,
            // k = 0 gives 1 and k = 2^30 gives 0.
            return 1.0f - static_cast<float>(k) * 0x1p-30f;
        }

        // Float to int32 truncation that stays defined for values out of range.
        std::int32_t toInt(float v)
        {
            // The negated test also catches NaN, because every comparison with NaN is false. v !=
            // v then separates NaN (giving 0) from large negatives (giving INT32_MIN). Examples:
            // 3e9f gives INT32_MAX and -7.9f gives -7.
            if (!(v > -2147483648.0f))
                return v != v ? 0 : INT32_MIN;
            if (v >= 2147483648.0f)
                return INT32_MAX;
            return static_cast<std::int32_t>(v);
        }
    }

    Noise::Noise()
    {
        if (tablesFilled)
            return;
        for (int i = 0; i < 256; ++i)
        {
            doubledPermutation[i] = kvn::noisePermutation[i];
            doubledPermutation[i + 256] = kvn::noisePermutation[i];
            // fade(i / 256) scaled by 4096: i = 128 gives 2048.
            fadeTable[i] = static_cast<std::int32_t>(fade(i / 256.0) * 4096.0);
        }
        tablesFilled = true;
    }

    const Noise& Noise::instance()
    {
        static const Noise noise;
        return noise;
    }

    std::int32_t Noise::hash3(std::int32_t x, std::int32_t y, std::int32_t z) const
    {
        const auto ux = static_cast<std::uint32_t>(x);
        const auto uy = static_cast<std::uint32_t>(y);
        const auto uz = static_cast<std::uint32_t>(z);
        // Rotating (x, y, z) to (y, z, x) reorders the three mix terms without changing any of
        // them. XOR ignores order, which is why cyclic rotations give the same value.
        const std::uint32_t h = mix(ux, uy) ^ mix(uy, uz) ^ mix(uz, ux);
        // h >> 16 is below 2^16, so XORing it cannot set the top bit, and the result stays between
        // 0 and 2147483647.
        return static_cast<std::int32_t>((h & 0x7FFFFFFFu) ^ (h >> 16));
    }

    float smoothedNoise2D(float x, float y, std::int32_t seed)
    {
        const std::uint32_t i = static_cast<std::uint32_t>(toInt(x));
        const std::uint32_t j = static_cast<std::uint32_t>(toInt(y));
        // Neighbour coordinates wrap like the 32-bit lattice arithmetic.
        auto at = [seed](std::uint32_t a, std::uint32_t b) {
            return latticeValue(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), seed);
        };
        // The weights add up to 1 (four sides at 1/8, four corners at 1/16, centre at 1/4), so the
        // result keeps the lattice range.
        const float sides = (at(i + 1, j) + at(i - 1, j) + at(i, j - 1) + at(i, j + 1)) / 8.0f;
        const float corners = (at(i + 1, j - 1) + at(i - 1, j - 1) + at(i - 1, j + 1) + at(i + 1, j + 1)) / 16.0f;
        const float centre = at(i, j) / 4.0f;
        return sides + corners + centre;
    }

    float interpolatedNoise2D(float x, float y, std::int32_t seed)
    {
        const std::int32_t ix = toInt(x);
        const std::int32_t iy = toInt(y);
        const float fx = x - static_cast<float>(ix);
        const float fy = y - static_cast<float>(iy);
        const float fix = static_cast<float>(ix);
        const float fiy = static_cast<float>(iy);
        const float a = smoothedNoise2D(fix, fiy, seed);
        const float b = smoothedNoise2D(fix + 1.0f, fiy, seed);
        const float c = smoothedNoise2D(fix, fiy + 1.0f, seed);
        const float d = smoothedNoise2D(fix + 1.0f, fiy + 1.0f, seed);
        // Bilinear blend: with fx = 0.25 and fy = 0 it gives 0.75a + 0.25b.
        return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
    }

    float ridgedFractal2D(std::int32_t x, std::int32_t y, std::int32_t seed, float lacunarity, float gain, float offset,
                          std::int32_t octaves, float scaleX, float scaleY)
    {
        const float px = static_cast<float>(x) * scaleX;
        const float py = static_cast<float>(y) * scaleY;
        float frequency = 1.0f;
        float amplitude = 0.5f;
        float weight = 1.0f;
        float sum = 0.0f;
        // With octaves of 0 or less the result is 0. Each squared signal becomes the next pass's
        // weight, so low signals damp the finer octaves. For example, with offset 1 a noise of 0
        // gives signal 1 and adds 0.5 on the first pass.
        for (std::int32_t octave = 0; octave < octaves; ++octave)
        {
            const float n = interpolatedNoise2D(px * frequency, py * frequency, seed);
            frequency *= lacunarity;
            float signal = offset - std::fabs(n);
            signal *= signal;
            sum += signal * amplitude * weight;
            amplitude *= gain;
            weight = signal;
        }
        return sum;
    }
}

extern "C" KVNC_API std::int32_t kvnC_noise_gen3(std::int32_t x, std::int32_t y, std::int32_t z)
{
    // Nothing here throws: the one-time set-up only fills fixed tables.
    return noise::Noise::instance().hash3(x, y, z);
}
