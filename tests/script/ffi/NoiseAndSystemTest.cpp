/*
 * Checks the noise and system functions that scripts reach through the FFI: a three-argument
 * integer hash, the lookup tables filled on first use, value noise with its interpolation and
 * ridged fractal, the byte hash, and the microsecond clock and sleep. Each test pins exact
 * reference outputs or edge-case behaviour, so any change that alters an output or a refusal shows
 * up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/Clock.hpp"
#include "core/Strings.hpp"
#include "script/ffi/Noise.hpp"
#include "script/support/ScriptTestGame.hpp"

using kvn::test::LogCapture;

namespace
{

TEST(NoiseTest, Gen3IsAFixedHashThatIgnoresRotation)
{
    EXPECT_EQ(kvnC_noise_gen3(0, 0, 0), 878055299);
    // Rotating the three arguments keeps the hash; swapping two of them, as on the line after,
    // changes it.
    EXPECT_EQ(kvnC_noise_gen3(1, 2, 3), 1350614992);
    EXPECT_EQ(kvnC_noise_gen3(2, 3, 1), 1350614992);
    EXPECT_EQ(kvnC_noise_gen3(3, 1, 2), 1350614992);
    EXPECT_EQ(kvnC_noise_gen3(2, 1, 3), 696014932);
    EXPECT_EQ(kvnC_noise_gen3(-1, -7, 100000), 1983811570);
    // Inputs near the int32 minimum and products up to 7919000 must still give non-negative
    // results.
    for (std::int32_t i = -1000; i < 1000; ++i)
        ASSERT_GE(kvnC_noise_gen3(i, i * 7919, std::numeric_limits<std::int32_t>::min() + 1000 + i), 0);
}

TEST(NoiseTest, TablesAreFilledOnFirstUse)
{
    // instance() is called first because the tables are only filled on first use.
    noise::Noise::instance();
    EXPECT_EQ(noise::fadeTable[0], 0);
    EXPECT_EQ(noise::fadeTable[128], 2048);
    EXPECT_EQ(noise::fadeTable[255], 4095);
    EXPECT_EQ(noise::doubledPermutation[0], 151);
    // Entry 256 repeating entry 0 shows the second half of the doubled table copies the first.
    EXPECT_EQ(noise::doubledPermutation[256], 151);
    EXPECT_EQ(noise::doubledPermutation[511], 180);
}

TEST(NoiseTest, ValueNoise)
{
    // Reference values worked out apart from the engine (single precision throughout).
    EXPECT_FLOAT_EQ(noise::smoothedNoise2D(3, 7, 42), 0.20054379105567932f);
    EXPECT_FLOAT_EQ(noise::smoothedNoise2D(-5, 2, 0), -0.1594761610031128f);

    // Linear blend between lattice points: exact at them, the mean in the middle.
    EXPECT_EQ(noise::interpolatedNoise2D(3, 7, 42), noise::smoothedNoise2D(3, 7, 42));
    // The mean of the four surrounding lattice values; the 1e-6 tolerance allows for float
    // rounding in the blend.
    const float mean = (noise::smoothedNoise2D(3, 7, 1) + noise::smoothedNoise2D(4, 7, 1) +
                        noise::smoothedNoise2D(3, 8, 1) + noise::smoothedNoise2D(4, 8, 1)) /
                       4;
    EXPECT_NEAR(noise::interpolatedNoise2D(3.5f, 7.5f, 1), mean, 1e-6);

    // Zero or negative octave counts add nothing and give exactly 0.
    EXPECT_EQ(noise::ridgedFractal2D(1000, 500, 3, 2.0f, 0.5f, 1.0f, 0, 0.01f, 0.01f), 0.0f);
    EXPECT_EQ(noise::ridgedFractal2D(1000, 500, 3, 2.0f, 0.5f, 1.0f, -4, 0.01f, 0.01f), 0.0f);
    // One octave at a lattice point: (offset - |n|)^2 / 2.
    const float n = noise::smoothedNoise2D(3, 7, 42);
    EXPECT_FLOAT_EQ(noise::ridgedFractal2D(3, 7, 42, 2.0f, 0.5f, 1.0f, 1, 1.0f, 1.0f), (1 - std::fabs(n)) * (1 - std::fabs(n)) / 2);
    // Five octaves: repeated calls must agree bit for bit, and the result is positive.
    const float a = noise::ridgedFractal2D(1010, 520, 7, 2.0f, 0.5f, 1.0f, 5, 0.01f, 0.01f);
    EXPECT_EQ(a, noise::ridgedFractal2D(1010, 520, 7, 2.0f, 0.5f, 1.0f, 5, 0.01f, 0.01f));
    EXPECT_GT(a, 0.0f);
}

TEST(SystemFunctionsTest, HashIsTheEngineByteHash)
{
    const std::string bytes = "ab\xFF\x80z";
    // Bytes at or above 0x80 must hash as hashBytes32 hashes them, and the length limits how many
    // bytes are read.
    EXPECT_EQ(kvnC_sys_getHash(bytes.data(), 5), hashBytes32(bytes));
    EXPECT_EQ(kvnC_sys_getHash(bytes.data(), 2), hashBytes32(std::string("ab")));
    // A zero or negative length, and a null pointer with zero length, all give the same
    // empty-input value.
    EXPECT_EQ(kvnC_sys_getHash(bytes.data(), 0), 0x9E3779B9u);
    EXPECT_EQ(kvnC_sys_getHash(bytes.data(), -3), 0x9E3779B9u);
    EXPECT_EQ(kvnC_sys_getHash(nullptr, 0), 0x9E3779B9u);

    LogCapture log({"FFI"});
    // Only a null pointer with a positive length is refused: it answers 0 and logs.
    EXPECT_EQ(kvnC_sys_getHash(nullptr, 4), 0u);
    EXPECT_TRUE(log.has("kvnC_sys_getHash: Null string pointer"));
}

TEST(SystemFunctionsTest, ClockAndSleep)
{
    const double before = kvnC_sys_getClockMicroseconds();
    // The clock answers whole microseconds and never runs ahead of a process time read after it.
    EXPECT_EQ(before, std::floor(before));
    EXPECT_LE(before, static_cast<double>(getProcessTime().asMicroseconds()));

    // Durations that must not sleep at all (a NaN or negative count would otherwise be
    // undefined or enormous).
    kvnC_sys_sleep(-5);
    kvnC_sys_sleep(std::numeric_limits<double>::quiet_NaN());
    kvnC_sys_sleep(-std::numeric_limits<double>::infinity());
    kvnC_sys_sleep(0.9);

    const double start = kvnC_sys_getClockMicroseconds();
    // A fractional count must still sleep at least its whole part; only 1500 is demanded.
    kvnC_sys_sleep(1500.9);
    const double slept = kvnC_sys_getClockMicroseconds() - start;
    EXPECT_GE(slept, 1500.0);

    double last = kvnC_sys_getClockMicroseconds();
    // Ten thousand back-to-back reads must never go backwards.
    for (int i = 0; i < 10000; ++i)
    {
        const double now = kvnC_sys_getClockMicroseconds();
        ASSERT_GE(now, last);
        last = now;
    }
}

} // namespace
