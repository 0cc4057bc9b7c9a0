/*
 * Checks the float colour type: reading packed integers and SFML colours, converting back to bytes
 * with truncation and limits, and unclamped lerp with arithmetic done per channel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui3/FloatColor.hpp"

namespace
{

TEST(FloatColor, IntegerChannelsRunFromRedInTheLowestByte)
{
    // With red in the lowest byte, the top byte 0x80 is alpha, giving 128 / 255, and the byte
    // below it is blue at full.
    const FloatColor c = FloatColor::fromInteger(0x80FF0000u);
    EXPECT_FLOAT_EQ(c.r, 0);
    EXPECT_FLOAT_EQ(c.g, 0);
    EXPECT_FLOAT_EQ(c.b, 1);
    EXPECT_FLOAT_EQ(c.a, 128.f / 255.f);

    const FloatColor s = FloatColor::fromInteger(sf::Color(255, 0, 51, 128));
    EXPECT_FLOAT_EQ(s.r, 1);
    EXPECT_FLOAT_EQ(s.g, 0);
    EXPECT_FLOAT_EQ(s.b, 0.2f);
    EXPECT_FLOAT_EQ(s.a, 128.f / 255.f);
    EXPECT_EQ(s.toColor(), sf::Color(255, 0, 51, 128));
}

TEST(FloatColor, ConversionTruncatesAndLimitsEveryChannel)
{
    // Each channel is scaled by 255 and truncated. 0.999 gives 254.7, so 254, and 0.5 gives 127.5,
    // so 127. 1.5 is limited to 255 and -0.2 to 0.
    EXPECT_EQ(FloatColor(1.5f, -0.2f, 0.999f, 0.5f).toColor(), sf::Color(255, 0, 254, 127));
    // Far outside the byte range, and not a number at all: still a defined colour.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(FloatColor(1e30f, -1e30f, inf, -inf).toColor(), sf::Color(255, 0, 255, 0));
    // NaN becomes 0 in every channel.
    EXPECT_EQ(FloatColor(nan, nan, nan, nan).toColor(), sf::Color(0, 0, 0, 0));
}

TEST(FloatColor, LerpIsUnclampedAndArithmeticIsPerChannel)
{
    const FloatColor p(0.2f, 0.4f, 0.6f, 1), q(1, 0, 0.5f, 0);
    // At t = 2 the result runs past q: r = 0.2 + 2 * 0.8 = 1.8 and a = 1 + 2 * (-1) = -1.
    const FloatColor at0 = FloatColor::lerp(p, q, 0), at1 = FloatColor::lerp(p, q, 1), at2 = FloatColor::lerp(p, q, 2);
    EXPECT_FLOAT_EQ(at0.r, 0.2f);
    EXPECT_FLOAT_EQ(at0.a, 1);
    EXPECT_FLOAT_EQ(at1.g, 0);
    EXPECT_FLOAT_EQ(at1.b, 0.5f);
    EXPECT_FLOAT_EQ(at2.r, 1.8f);
    EXPECT_FLOAT_EQ(at2.a, -1);

    // For red, (0.2 + 1) * 0.5 - 0.2 / 2 = 0.5. The product's blue is 0.6 * 0.5 = 0.3.
    const FloatColor sum = (p + q) * 0.5f - p / 2.f;
    EXPECT_FLOAT_EQ(sum.r, 0.5f);
    EXPECT_FLOAT_EQ((p * q).b, 0.3f);
    // A default-constructed colour is opaque.
    EXPECT_FLOAT_EQ(FloatColor().a, 1);
}

} // namespace
