#pragma once

#include <array>
#include <cstdint>

#include "ffi/kvn_sys.h" // kvnC_noise_gen3

// Deterministic noise: a 3-D integer hash for scripts (kvnC_noise_gen3) and a ridged
// multi-octave 2-D value noise for the noise viewer. Results never change between runs,
// processes or machines.
namespace noise
{
    // The doubled permutation (512 bytes) and the fade table (256 entries of fade(i/256) x 4096),
    // zero until the first Noise::instance() fills them.
    extern std::array<std::uint8_t, 512> doubledPermutation;
    extern std::array<std::int32_t, 256> fadeTable;

    class Noise
    {
    public:
        // The process-wide instance; the first call (from any thread) fills the tables.
        static const Noise& instance();

        // 0 to 2147483647; a cyclic rotation of the arguments gives the same value.
        std::int32_t hash3(std::int32_t x, std::int32_t y, std::int32_t z) const;

    private:
        Noise();
    };

    // Smoothed value noise at the lattice point (whole-number coordinates, truncated).
    float smoothedNoise2D(float x, float y, std::int32_t seed);
    // Linear blend of the smoothed noise of the four lattice points around (x, y).
    float interpolatedNoise2D(float x, float y, std::int32_t seed);
    // Ridged fractal: octaves of (offset - |noise|)^2, each weighted by the previous one.
    float ridgedFractal2D(std::int32_t x, std::int32_t y, std::int32_t seed, float lacunarity, float gain, float offset,
                          std::int32_t octaves, float scaleX, float scaleY);
}
