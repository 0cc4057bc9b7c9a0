#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "gui3/NamedFlags.hpp"

using gui3::NamedFlag;
using gui3::NamedFlagRegistry;
using gui3::NamedFlags;

namespace
{

std::vector<std::string> namesOf(const NamedFlags& set)
{
    std::vector<std::string> names;
    for (const NamedFlag& flag : set)
        names.push_back(flag.getName());
    return names;
}

void expectOutOfRange(const std::function<void()>& action)
{
    try
    {
        action();
        ADD_FAILURE() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid bitset position");
    }
}

} // namespace

// One process-wide registry: the whole story in one test, in the order names are first seen.
TEST(NamedFlagsTest, RegistryGivesPositionsInFirstSeenOrder)
{
    EXPECT_EQ(NamedFlagRegistry::intern("alpha"), 0u);
    EXPECT_EQ(NamedFlagRegistry::intern("beta"), 1u);
    EXPECT_EQ(NamedFlagRegistry::intern("gamma"), 2u);
    EXPECT_EQ(NamedFlagRegistry::intern("beta"), 1u);
    EXPECT_EQ(NamedFlagRegistry::intern("Beta"), 3u); // case-sensitive
    EXPECT_EQ(NamedFlagRegistry::lookup(2).getName(), "gamma");
    EXPECT_EQ(NamedFlagRegistry::lookup(4).getBit(), NamedFlag::NoBit);
    EXPECT_EQ(NamedFlagRegistry::lookup(4).getName(), "");

    for (int i = 4; i < 64; ++i)
        NamedFlagRegistry::intern("flag" + std::to_string(i));
    const NamedFlag last("flag63");
    EXPECT_EQ(last.getBit(), 63u);
    const NamedFlag beyond("flag64");
    EXPECT_EQ(beyond.getBit(), 64u);

    // Walks in ascending position order with the registered names, then equals end.
    const NamedFlags set = NamedFlag("alpha") | NamedFlag("flag5") | last;
    EXPECT_EQ(namesOf(set), (std::vector<std::string>{"alpha", "flag5", "flag63"}));
    auto it = set.begin();
    EXPECT_EQ((it++)->getBit(), 0u);
    EXPECT_EQ(it->getBit(), 5u);
    ++it;
    EXPECT_EQ((*it).getName(), "flag63");
    ++it;
    EXPECT_EQ(it, set.end());

    // A walk that does not start at position 0.
    EXPECT_EQ(namesOf(NamedFlags{NamedFlag("gamma"), NamedFlag("Beta")}), (std::vector<std::string>{"gamma", "Beta"}));
    EXPECT_EQ(NamedFlags().begin(), NamedFlags().end());

    // Positions past 63 and the no-flag value cannot be placed in a set.
    expectOutOfRange([&] { NamedFlags s(beyond); });
    expectOutOfRange([] { NamedFlags s{NamedFlag()}; });
    expectOutOfRange([&] { NamedFlags s; s |= beyond; });
    expectOutOfRange([&] { (void)(last | beyond); });
    expectOutOfRange([&] { NamedFlags s; s.add(NamedFlag()); });
}

TEST(NamedFlagsTest, UnionsOfSetsAndFlags)
{
    // Names of the first test: the registry is shared when both run in one process.
    const NamedFlag x("alpha"), y("beta"), z("gamma");
    EXPECT_EQ((x | x).getWord(), std::uint64_t(1) << x.getBit());
    NamedFlags a = x | y;
    NamedFlags b(z);
    EXPECT_EQ((a | b).getWord(), a.getWord() | b.getWord());
    EXPECT_EQ((z | a).getWord(), (a | z).getWord());
    a |= b;
    EXPECT_TRUE(a.test(z.getBit()) && a.test(x.getBit()) && a.test(y.getBit()));
    NamedFlags c;
    c |= x;
    c.add(y);
    EXPECT_EQ(namesOf(c), (std::vector<std::string>{"alpha", "beta"}));
}
