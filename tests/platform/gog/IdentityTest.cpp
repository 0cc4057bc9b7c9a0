#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/gog/Identity.hpp"

namespace
{

TEST(IdentityTest, LeadingDigitsSaturatingAtSixtyFourBits)
{
    struct Case
    {
        std::string text;
        bool skipBlanks;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"18000000000000000001", false, 18000000000000000001ull},
        {"18446744073709551615", false, 18446744073709551615ull},
        {"18446744073709551616", false, 18446744073709551615ull}, // one past: the largest
        {"99999999999999999999999", false, 18446744073709551615ull},
        {"42abc", false, 42},
        {"", false, 0},
        {"junk", false, 0},
        {"-5", false, 0},
        {" 7", false, 0},
        {" \t\n7", true, 7},
        {"  x", true, 0},
        {std::string("12\0" "34", 5), false, 12},
        // The printed form of a Lua number too large or not whole to print as plain digits.
        {"1.8e+19", false, 0},
        {"3E+16", false, 0},
        {" 2.5", true, 0},
        {"99999999999999999999.5", false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvn::gog::readIdentity(c.text, c.skipBlanks), c.expected) << '"' << c.text << '"';
}

} // namespace
