/*
 * Checks the process-wide key registry. Each new name gets the next dense id on its first Key
 * construction, and later constructions of that name share that id. The registry answers lookups
 * by name and by id, keeps the types that typed keys declare, and gives threads racing on the same
 * names one id each. The registry is shared by the whole test binary, so each test measures from
 * the current size and uses names built by uniqueKeyName.
 */
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/cfg/CompositeKeys.hpp"
#include "core/cfg/Key.hpp"

using cfg::Key;
using cfg::KeyRegistry;

namespace
{
// Names no other code in the process registers.
std::string uniqueKeyName(const std::string& stem)
{
    // The counter is a plain static, so names must be made on one thread; the threaded test builds
    // all 200 before starting its workers. Each call gives a new suffix, e.g. "test.key.a0" then
    // "test.key.b1".
    static int counter = 0;
    return "test.key." + stem + std::to_string(counter++);
}
} // namespace

TEST(KeyRegistry, HandsOutDenseIdsInOrderOfFirstUse)
{
    // The id the next unseen name will get, since ids run densely from zero.
    std::uint32_t next = KeyRegistry::size();
    std::string a = uniqueKeyName("a"), b = uniqueKeyName("b"), c = uniqueKeyName("c");

    // find neither registers nor changes the next id.
    EXPECT_EQ(KeyRegistry::find(a), cfg::NoKeyId);
    EXPECT_EQ(KeyRegistry::size(), next);

    Key ka(a);
    Key kb(b);
    // A repeated name takes its existing id and uses up none, which is why c gets next + 2 and not
    // next + 3.
    Key ka2(a);
    Key kc(c);
    EXPECT_EQ(ka.getId(), next);
    EXPECT_EQ(kb.getId(), next + 1);
    EXPECT_EQ(ka2.getId(), next);
    EXPECT_EQ(kc.getId(), next + 2);
    EXPECT_EQ(KeyRegistry::size(), next + 3);

    EXPECT_EQ(KeyRegistry::find(b), next + 1);
    EXPECT_EQ(KeyRegistry::nameOf(next + 2), c);
    // An id not yet handed out answers an empty name.
    EXPECT_EQ(KeyRegistry::nameOf(next + 3), "");
    EXPECT_EQ(ka.getName(), a);
}

TEST(KeyRegistry, NamesDifferingInAnyByteAreDifferentKeys)
{
    // Names are compared as raw bytes: neither a trailing dot nor a change of case makes two of
    // them one key.
    std::string base = uniqueKeyName("x");
    Key plain(base);
    Key dotted(base + ".");
    Key upper(base + "X");
    EXPECT_NE(plain.getId(), dotted.getId());
    EXPECT_NE(plain.getId(), upper.getId());
    EXPECT_EQ(dotted.getName(), base + ".");
}

// Each typed or composite key declares the type its setting is read as; a name read as two types
// keeps both (the settings reference test reports it), a repeated declaration counts once.
TEST(KeyRegistry, KeysDeclareTheTypeTheirSettingIsReadAs)
{
    const std::string text = uniqueKeyName("text"), flag = uniqueKeyName("flag"), count = uniqueKeyName("count"),
                      ratio = uniqueKeyName("ratio"), colour = uniqueKeyName("colour"), size = uniqueKeyName("size"),
                      list = uniqueKeyName("list"), plain = uniqueKeyName("plain");
    cfg::TypedKey<std::string> textKey(text);
    cfg::TypedKey<bool> flagKey(flag);
    cfg::TypedKey<std::uint64_t> countKey(count);
    // Declaring "number" twice for one name still lists it once.
    cfg::TypedKey<double> ratioKey(ratio), ratioAgain(ratio);
    cfg::ColorKey colourKey(colour);
    cfg::Vector2fKey sizeKey(size);
    cfg::ListKey listKey(list);
    Key plainKey(plain);
    // A second type for text is appended after the first, giving the order checked below.
    cfg::TypedKey<bool> twice(text);

    using Types = std::vector<std::string>;
    EXPECT_EQ(KeyRegistry::typesOf(text), (Types{"string", "boolean"}));
    EXPECT_EQ(KeyRegistry::typesOf(flag), Types{"boolean"});
    EXPECT_EQ(KeyRegistry::typesOf(count), Types{"integer"});
    EXPECT_EQ(KeyRegistry::typesOf(ratio), Types{"number"});
    EXPECT_EQ(KeyRegistry::typesOf(colour), Types{"colour"});
    EXPECT_EQ(KeyRegistry::typesOf(size), Types{"[x, y]"});
    EXPECT_EQ(KeyRegistry::typesOf(list), Types{"list"});
    // A plain Key declares no type, the same as a name never registered.
    EXPECT_EQ(KeyRegistry::typesOf(plain), Types{});
    EXPECT_EQ(KeyRegistry::typesOf(uniqueKeyName("never")), Types{});
}

TEST(KeyRegistry, ThreadsRegisteringTheSameNamesAgreeOnIds)
{
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i)
        names.push_back(uniqueKeyName("t"));
    std::uint32_t before = KeyRegistry::size();

    const int threads = 4;
    std::vector<std::vector<std::uint32_t>> ids(threads);
    // Workers spin until go is set so their registrations overlap; each records ids in the order
    // of names.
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
    // 200 distinct ids and a growth of exactly 200 mean no name was registered twice under the
    // race.
    std::set<std::uint32_t> distinct(ids[0].begin(), ids[0].end());
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_EQ(KeyRegistry::size(), before + names.size());
}
