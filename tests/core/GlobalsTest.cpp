/*
 * Checks the engine's global tables and constants: the key name table and its two lookups, the
 * fixed noise permutation, the named setting keys and the null output stream. The key table maps
 * codes -1 to 100 onto names. keyNameOf and keyCodeOf must invert each other over that range,
 * including when the reverse map is first built by several threads at once.
 */
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Globals.hpp"
#include "core/Streams.hpp"

TEST(Globals, KeyNameTable)
{
    const auto& names = kvn::keyNameTable();
    // 102 entries cover codes -1 through 100, one per code, so a name's index is its code plus
    // one.
    ASSERT_EQ(names.size(), 102u);
    struct Case
    {
        int code;
        const char* name;
    };
    // Codes follow the multimedia library's key order.
    const Case cases[] = {
        {-1, "unknown"}, {0, "a"},         {25, "z"},      {26, "0"},         {35, "9"},        {36, "escape"},
        {45, "menu"},    {46, "lbracket"}, {56, "dash"},   {57, "space"},     {60, "tab"},      {61, "pageup"},
        {66, "delete"},  {67, "add"},      {70, "divide"}, {71, "left"},      {74, "down"},     {75, "numpad0"},
        {84, "numpad9"}, {85, "f1"},       {99, "f15"},    {100, "pause"},    {-2, ""},         {101, ""},
        {0x100BA, ""},
    };
    // Codes outside -1..100, such as -2, 101 and 0x100BA, answer an empty name. Only non-empty
    // names are looked up in reverse, since an empty name has no code.
    for (const auto& c : cases)
    {
        EXPECT_EQ(kvn::keyNameOf(c.code), c.name) << c.code;
        if (*c.name)
        {
            EXPECT_EQ(kvn::keyCodeOf(c.name), c.code) << c.name;
        }
    }
    // Index 86 holds code 85, the same f1 as in the cases above, which confirms the one-step
    // offset.
    EXPECT_EQ(names[86], "f1");
    // Unknown or empty names answer -2, not the -1 that belongs to the "unknown" key.
    EXPECT_EQ(kvn::keyCodeOf("esc"), -2);
    EXPECT_EQ(kvn::keyCodeOf(""), -2);
    // Every name is distinct and lower case.
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    for (const auto& n : names)
        EXPECT_TRUE(std::none_of(n.begin(), n.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << n;
}

TEST(Globals, ReverseKeyLookupFromManyThreads)
{
    // The first lookups race on a fresh process; every thread must see the complete map.
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Four threads spin on go so that their first lookups start together and contend over the
    // reverse map.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            for (int code = -1; code <= 100; ++code)
                if (kvn::keyCodeOf(kvn::keyNameOf(code)) != code)
                    ++wrong;
        });
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Globals, NoisePermutation)
{
    const auto& p = kvn::noisePermutation;
    EXPECT_EQ(std::vector<int>(p.begin(), p.begin() + 6), (std::vector<int>{151, 160, 137, 91, 90, 15}));
    EXPECT_EQ(p[254], 156);
    EXPECT_EQ(p[255], 180);
    // All 256 values must differ, so no entry repeats.
    std::set<int> values(p.begin(), p.end());
    EXPECT_EQ(values.size(), 256u);
}

TEST(Globals, SettingKeysAndConstants)
{
    // A key made elsewhere for the same name shares the global key's id.
    cfg::Key scripts("kvn.game.assets.scripts.path");
    EXPECT_EQ(scripts.getId(), kvn::settings::scriptsPath.getId());
    EXPECT_EQ(cfg::KeyRegistry::find("kvn.game.debug.editorCommandLine"), kvn::settings::debugEditorCommandLine.getId());
    EXPECT_EQ(kvn::settings::compressionDictionaryPath.getName(), "kvn.game.assets.compression.dictionaryPath");

    EXPECT_EQ(kvn::configFileName, "config.json");
    EXPECT_EQ(kvn::altUserConfigFileName, "config.cfg");
    EXPECT_EQ(kvn::packageHashName, "$packageHash");
    EXPECT_EQ(kvn::whitePixelName, "$white_pixel");
    EXPECT_EQ(kvn::framebufferPrefix, "$framebuffer:");

    // Writing to the null stream must leave it in a good state, so chained output never fails.
    kvn::nullOutputStream << "vanishes" << 42;
    EXPECT_TRUE(kvn::nullOutputStream.good());
}
