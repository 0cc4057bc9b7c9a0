#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/cfg/Key.hpp"

using cfg::Key;
using cfg::KeyRegistry;

namespace
{
// Names no other code in the process registers.
std::string uniqueKeyName(const std::string& stem)
{
    static int counter = 0;
    return "test.key." + stem + std::to_string(counter++);
}
} // namespace

TEST(KeyRegistry, HandsOutDenseIdsInOrderOfFirstUse)
{
    std::uint32_t next = KeyRegistry::size();
    std::string a = uniqueKeyName("a"), b = uniqueKeyName("b"), c = uniqueKeyName("c");

    // find neither registers nor changes the next id.
    EXPECT_EQ(KeyRegistry::find(a), cfg::NoKeyId);
    EXPECT_EQ(KeyRegistry::size(), next);

    Key ka(a);
    Key kb(b);
    Key ka2(a);
    Key kc(c);
    EXPECT_EQ(ka.getId(), next);
    EXPECT_EQ(kb.getId(), next + 1);
    EXPECT_EQ(ka2.getId(), next);
    EXPECT_EQ(kc.getId(), next + 2);
    EXPECT_EQ(KeyRegistry::size(), next + 3);

    EXPECT_EQ(KeyRegistry::find(b), next + 1);
    EXPECT_EQ(KeyRegistry::nameOf(next + 2), c);
    EXPECT_EQ(KeyRegistry::nameOf(next + 3), "");
    EXPECT_EQ(ka.getName(), a);
}

TEST(KeyRegistry, NamesDifferingInAnyByteAreDifferentKeys)
{
    std::string base = uniqueKeyName("x");
    Key plain(base);
    Key dotted(base + ".");
    Key upper(base + "X");
    EXPECT_NE(plain.getId(), dotted.getId());
    EXPECT_NE(plain.getId(), upper.getId());
    EXPECT_EQ(dotted.getName(), base + ".");
}

TEST(KeyRegistry, ThreadsRegisteringTheSameNamesAgreeOnIds)
{
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i)
        names.push_back(uniqueKeyName("t"));
    std::uint32_t before = KeyRegistry::size();

    const int threads = 4;
    std::vector<std::vector<std::uint32_t>> ids(threads);
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (const auto& n : names)
                ids[t].push_back(Key(n).getId());
        });
    go = true;
    for (auto& w : workers)
        w.join();

    for (int t = 1; t < threads; ++t)
        EXPECT_EQ(ids[t], ids[0]);
    std::set<std::uint32_t> distinct(ids[0].begin(), ids[0].end());
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_EQ(KeyRegistry::size(), before + names.size());
}
