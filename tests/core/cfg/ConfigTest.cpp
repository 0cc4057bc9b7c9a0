/*
 * Tests cfg::Config, which reads settings through a shared source and caches converted values per
 * key and per target type, and the Value type that pairs a type code with text. Most tests put a
 * FakeSource behind the Config so they can plant values, count reads per name, make reads throw or
 * drop writes. The read count is how a cache hit is told apart from a source read. Keys are made
 * from names no earlier test used, so each gets a fresh id. The last tests read JSONConfig layers
 * to cover the color, vector and list keys built from path names.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cfg/Config.hpp"
#include "core/cfg/support/FakeSource.hpp"

using cfg::Config;
using cfg::Key;
using cfg::Value;

namespace
{

// Appends a process-wide counter, so "cache" gives "test.config.cache0" and then
// "test.config.cache1". The key registry is static (KeyRegistry::find needs no object), so reusing
// a name would give a key an id that an earlier test already registered.
std::string uniqueConfigName(const std::string& stem)
{
    static int counter = 0;
    return "test.config." + stem + std::to_string(counter++);
}

struct ConfigFixture : ::testing::Test
{
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    Config config;
    // The source is attached in the constructor so every TEST_F reads through it. The fixture
    // keeps its own pointer to the source so tests can plant values after the Config holds it.
    ConfigFixture() { config.setSource(source); }
};

} // namespace

TEST(ConfigValue, MadeFromTypedValues)
{
    struct Case
    {
        Value value;
        Value::Type type;
        const char* text;
    };
    // Text is the Value's stored string. Doubles print with at most six decimals and trailing
    // zeros trimmed, but one decimal is kept: 0.1234567 gives "0.123457", 2.0 gives "2.0", and
    // 1e-7 rounds to "0.000000", which trims to "0.0". The integer rows cover both ends of int64
    // and uint64.
    const Case cases[] = {
        {Value(), Value::Undefined, ""},
        {Value(std::string("abc")), Value::String, "abc"},
        {Value("lit"), Value::String, "lit"},
        {Value(true), Value::Bool, "true"},
        {Value(false), Value::Bool, "false"},
        {Value(std::int32_t(-5)), Value::Integer, "-5"},
        {Value(std::int64_t(-9223372036854775807LL - 1)), Value::Integer, "-9223372036854775808"},
        {Value(std::uint64_t(18446744073709551615ULL)), Value::Integer, "18446744073709551615"},
        {Value(1.5), Value::Double, "1.5"},
        {Value(2.0), Value::Double, "2.0"},
        {Value(100.0), Value::Double, "100.0"},
        {Value(0.1234567), Value::Double, "0.123457"},
        {Value(1e-7), Value::Double, "0.0"},
        {Value(1e-9), Value::Double, "0.0"},
        {Value(-3.25), Value::Double, "-3.25"},
        {Value(0.1), Value::Double, "0.1"},
        {Value(std::numeric_limits<double>::infinity()), Value::Double, "inf"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.value.type, c.type) << c.text;
        EXPECT_EQ(c.value.text, c.text);
    }
    // Doubles near the maximum print over 300 digits; nothing is cut.
    EXPECT_EQ(cfg::formatDouble(1e300).size(), 301u + 2u);
}

TEST_F(ConfigFixture, ConvertsTextWhateverItsType)
{
    struct Case
    {
        const char* text;
        bool asBool;
        std::uint64_t asUInt;
        double asDouble;
    };
    // These rows pin the parsing. Bool is true only for exactly lowercase "true" or for text whose
    // leading integer is nonzero, so "0.5" is false but "1.5" is true. Integers skip leading
    // spaces and stop at the first other character, so "42abc" gives 42. Negatives wrap into
    // uint64, so "-5" gives 2^64 - 5 = 18446744073709551611.
    const Case cases[] = {
        {"true", true, 0, 0.0},
        {"True", false, 0, 0.0},
        {"TRUE", false, 0, 0.0},
        {"false", false, 0, 0.0},
        {"", false, 0, 0.0},
        {"1", true, 1, 1.0},
        {"2", true, 2, 2.0},
        {"-1", true, 18446744073709551615ULL, -1.0},
        {" 1", true, 1, 1.0},
        {"0", false, 0, 0.0},
        {"no", false, 0, 0.0},
        {"0.5", false, 0, 0.5},
        {"1.5", true, 1, 1.5},
        {"2.9", true, 2, 2.9},
        {"42abc", true, 42, 42.0},
        {"-5", true, 18446744073709551611ULL, -5.0},
        {"abc", false, 0, 0.0},
    };
    for (const auto& c : cases)
    {
        // Conversions ignore the type code: store the text under every type.
        for (auto type : {Value::String, Value::Bool, Value::Integer, Value::Double})
        {
            // A new name for each type keeps an iteration from hitting a value that the previous
            // iteration cached under the same key.
            std::string name = uniqueConfigName("conv");
            source->values[name] = Value(type, c.text);
            EXPECT_EQ(config.getString(name), c.text);
            EXPECT_EQ(config.getBool(name), c.asBool) << '"' << c.text << '"';
            EXPECT_EQ(config.getUInt64(name), c.asUInt) << '"' << c.text << '"';
            EXPECT_DOUBLE_EQ(config.getDouble(name), c.asDouble) << '"' << c.text << '"';
            // The cached getters convert the same way.
            Key key(name);
            EXPECT_EQ(config.getString(key), c.text);
            EXPECT_EQ(config.getBool(key), c.asBool);
            EXPECT_EQ(config.getUInt64(key), c.asUInt);
            EXPECT_DOUBLE_EQ(config.getDouble(key), c.asDouble);
        }
    }
}

TEST_F(ConfigFixture, CachesPerKeyAndType)
{
    Key key(uniqueConfigName("cache"));
    source->values[key.getName()] = Value("7");

    EXPECT_EQ(config.getUInt64(key), 7u);
    EXPECT_EQ(config.getUInt64(key), 7u);
    // Two cached reads but only one source read: the second getUInt64 was answered from the cache.
    EXPECT_EQ(source->getCount(key.getName()), 1);
    // Each type has its own cache.
    EXPECT_DOUBLE_EQ(config.getDouble(key), 7.0);
    EXPECT_EQ(source->getCount(key.getName()), 2);
    // A second key object of the same name shares the cached value.
    Key same(key.getName());
    // Both Key objects of one name map to the same cached entry, so the source count stays at 2.
    EXPECT_EQ(config.getUInt64(same), 7u);
    EXPECT_EQ(source->getCount(key.getName()), 2);

    // Changes behind the Config's back are not seen until the key is invalidated.
    source->values[key.getName()] = Value("8");
    EXPECT_EQ(config.getUInt64(key), 7u);
    // invalidate drops that id from every type's cache: both the UInt64 read and the Double read
    // now see 8.
    config.invalidate(key.getId());
    EXPECT_EQ(config.getUInt64(key), 8u);
    EXPECT_DOUBLE_EQ(config.getDouble(key), 8.0);

    // Reads by name never consult or fill the cache.
    source->values[key.getName()] = Value("9");
    EXPECT_EQ(config.getUInt64(key.getName()), 9u);
    // The key path still answers the 8 it cached earlier, although the by-name read just saw 9.
    EXPECT_EQ(config.getUInt64(key), 8u);
    config.clearCache();
    EXPECT_EQ(config.getUInt64(key), 9u);

    config.invalidate(cfg::NoKeyId); // ignored
}

TEST_F(ConfigFixture, AbsentSettingReadsZeroAndStaysCached)
{
    Key key(uniqueConfigName("absent"));
    EXPECT_EQ(config.getString(key), "");
    EXPECT_FALSE(config.getBool(key));
    EXPECT_EQ(config.getUInt64(key), 0u);
    EXPECT_EQ(config.getDouble(key), 0.0);

    source->values[key.getName()] = Value("5");
    // An absent setting is cached as empty, so planting "5" changes nothing until clearCache.
    EXPECT_EQ(config.getUInt64(key), 0u);
    EXPECT_EQ(config.getString(key), "");
    config.clearCache();
    EXPECT_EQ(config.getUInt64(key), 5u);
}

TEST_F(ConfigFixture, WritesDropCachedValues)
{
    Key key(uniqueConfigName("write"));
    source->values[key.getName()] = Value("1");
    EXPECT_TRUE(config.getBool(key));
    EXPECT_EQ(config.getUInt64(key), 1u);

    // By name: the cache is dropped and not filled.
    config.setInt(key.getName(), -5);
    // The write reaches the source with its type code and the integer formatted as text.
    EXPECT_EQ(source->values[key.getName()], Value(Value::Integer, "-5"));
    int before = source->getCount(key.getName());
    // The cached 1 was dropped, so this read goes to the source (count + 1) and wraps -5 into
    // uint64.
    EXPECT_EQ(config.getUInt64(key), 18446744073709551611ULL);
    EXPECT_EQ(source->getCount(key.getName()), before + 1);

    config.setBool(key.getName(), false);
    EXPECT_EQ(source->values[key.getName()], Value(Value::Bool, "false"));
    EXPECT_FALSE(config.getBool(key));

    config.setDouble(key.getName(), 1e-9);
    // setDouble formats like Value(double): 1e-9 is stored as "0.0".
    EXPECT_EQ(source->values[key.getName()], Value(Value::Double, "0.0"));
    config.setDouble(key.getName(), 0.1);
    EXPECT_EQ(source->values[key.getName()], Value(Value::Double, "0.1"));
    EXPECT_DOUBLE_EQ(config.getDouble(key), 0.1);

    config.setString(key.getName(), "text");
    EXPECT_EQ(source->values[key.getName()], Value(Value::String, "text"));

    config.unset(key.getName());
    EXPECT_EQ(source->values[key.getName()], Value());

    // Writing a name no key was made for registers nothing.
    std::string fresh = uniqueConfigName("fresh");
    config.setString(fresh, "x");
    EXPECT_EQ(cfg::KeyRegistry::find(fresh), cfg::NoKeyId);
}

TEST_F(ConfigFixture, WriteByKeyFillsOnlyTheStringCache)
{
    Key key(uniqueConfigName("bykey"));
    source->values[key.getName()] = Value("3");
    EXPECT_EQ(config.getUInt64(key), 3u);

    // A source that keeps no writes: the string read still answers the written text.
    struct Dropping : FakeSource
    {
        // Discards every write, so anything read back afterwards must come from the Config's own
        // cache.
        void set(const std::string&, Value) override {}
    };
    auto dropping = std::make_shared<Dropping>();
    dropping->values[key.getName()] = Value("3");
    config.setSource(dropping);

    // Writing by key puts the text straight into the string cache. The string read therefore needs
    // no source read (count 0), even though the source kept nothing.
    config.setString(key, "12");
    EXPECT_EQ(config.getString(key), "12");
    EXPECT_EQ(dropping->getCount(key.getName()), 0);
    // The other types were dropped and read through the source again.
    EXPECT_EQ(config.getUInt64(key), 3u);
    EXPECT_EQ(dropping->getCount(key.getName()), 1);
}

TEST_F(ConfigFixture, FailedReadLeavesEntryNotValid)
{
    Key key(uniqueConfigName("throw"));
    source->values[key.getName()] = Value("4");
    source->throwOnGet = true;
    // The throwing read must leave nothing cached; the next read goes to the source and finds 4
    // rather than a stale or empty entry.
    EXPECT_THROW(config.getUInt64(key), std::runtime_error);
    source->throwOnGet = false;
    EXPECT_EQ(config.getUInt64(key), 4u);
}

TEST(Config, WithoutSourceAnswersEmptyAndSkipsFallback)
{
    Config config;
    EXPECT_EQ(config.getSource(), nullptr);
    int fallbackCalls = 0;
    // Counts calls so the test can show that the fallback runs only when a source exists and
    // answers Undefined.
    config.setFallback([&](const std::string&) {
        ++fallbackCalls;
        return Value("99");
    });
    Key key(uniqueConfigName("nosource"));
    EXPECT_EQ(config.getUInt64(key), 0u);
    EXPECT_EQ(config.getString(key.getName()), "");
    EXPECT_EQ(fallbackCalls, 0);
    config.setString(key.getName(), "lost"); // discarded by the null source
    config.clearCache();
    EXPECT_EQ(config.getString(key), "");

    // With a source that answers Undefined, the fallback is asked.
    auto source = std::make_shared<FakeSource>();
    config.setSource(source);
    EXPECT_EQ(config.getSource(), source);
    config.clearCache();
    // clearCache dropped the empty entry cached while there was no source. This read therefore
    // reaches the source, gets Undefined, and takes "99" from the fallback.
    EXPECT_EQ(config.getUInt64(key), 99u);
    EXPECT_EQ(fallbackCalls, 1);
    config.setSource(nullptr);
    EXPECT_EQ(config.getSource(), nullptr);
}

TEST_F(ConfigFixture, DenseModeKeepsEntriesAndGrowsByIndex)
{
    Key a(uniqueConfigName("dense"));
    source->values[a.getName()] = Value("1");
    EXPECT_EQ(config.getUInt64(a), 1u);

    // Switching moves the cached entries: no new source reads.
    config.setDenseMode(true);
    EXPECT_TRUE(config.getUInt64Cache().isDenseMode());
    EXPECT_EQ(config.getUInt64(a), 1u);
    EXPECT_EQ(source->getCount(a.getName()), 1);
    // In dense mode the cache is a vector indexed by key id, so caching id a gives size a + 1.
    EXPECT_EQ(config.getUInt64Cache().size(), std::size_t(a.getId()) + 1);

    // A key whose id is far beyond the vector grows it to id + 1.
    for (int i = 0; i < 50; ++i)
        Key(uniqueConfigName("filler"));
    // The 50 temporary keys above each took an id, so this key's id lies past the end of the
    // vector.
    Key far(uniqueConfigName("far"));
    EXPECT_FALSE(config.getBool(far));
    EXPECT_EQ(config.getBoolCache().size(), std::size_t(far.getId()) + 1);

    config.invalidate(a.getId());
    source->values[a.getName()] = Value("2");
    EXPECT_EQ(config.getUInt64(a), 2u);

    config.setDenseMode(false);
    // Switching back moves the entries as well: 2 is still answered with no third source read.
    EXPECT_EQ(config.getUInt64(a), 2u);
    EXPECT_EQ(source->getCount(a.getName()), 2);

    config.setDenseMode(true);
    config.clearCache();
    EXPECT_TRUE(config.getStringCache().isDenseMode());
    // clearCache keeps dense mode but empties the vectors, so the next read goes to the source
    // (count 3).
    EXPECT_EQ(config.getDoubleCache().size(), 0u);
    EXPECT_EQ(config.getUInt64(a), 2u);
    EXPECT_EQ(source->getCount(a.getName()), 3);
}

TEST(ConfigColor, ReadsThreeOrFourComponents)
{
    struct Case
    {
        const char* json; // the setting's JSON, or null for absent
        sf::Color expected;
    };
    // Only 3 or 4 elements count, and 3 means alpha 255. Other lengths, an absent setting or a
    // non-array all give opaque black. Components wrap to 8 bits: 300 - 256 = 44.
    const Case cases[] = {
        {"[255, 128, 0]", sf::Color(255, 128, 0, 255)},
        {"[10, 20, 30, 40]", sf::Color(10, 20, 30, 40)},
        {nullptr, sf::Color(0, 0, 0, 255)},
        {"[1, 2]", sf::Color(0, 0, 0, 255)},
        {"[1, 2, 3, 4, 5]", sf::Color(0, 0, 0, 255)},
        {"[300, 2, 3]", sf::Color(44, 2, 3, 255)},
        {"\"red\"", sf::Color(0, 0, 0, 255)},
    };
    for (const auto& c : cases)
    {
        auto layer = std::make_shared<cfg::JSONConfig>();
        layer->loadText(c.json ? std::string("{\"style\": {\"color\": ") + c.json + "}}" : "{}");
        Config config;
        config.setSource(layer);
        cfg::ColorKey key("style.color");
        EXPECT_EQ(config.getColor(key), c.expected) << (c.json ? c.json : "absent");
    }
}

TEST(ConfigVector, ReadsOnlyPairs)
{
    struct Case
    {
        const char* json;
        sf::Vector2f expected;
    };
    const Case cases[] = {
        {"[16, 9]", sf::Vector2f(16, 9)},
        {"[1.5, -2.25]", sf::Vector2f(1.5f, -2.25f)},
        {"[16]", sf::Vector2f(0, 0)},
        {"[16, 16, 16]", sf::Vector2f(0, 0)},
        {nullptr, sf::Vector2f(0, 0)},
    };
    for (const auto& c : cases)
    {
        auto layer = std::make_shared<cfg::JSONConfig>();
        layer->loadText(c.json ? std::string("{\"size\": ") + c.json + "}" : "{}");
        Config config;
        config.setSource(layer);
        cfg::Vector2fKey key("size");
        // The vector key is built from sub-keys named in the path syntax: one [length] check and
        // one key per index.
        EXPECT_EQ(key.length.getName(), "size[length]");
        EXPECT_EQ(key.y.getName(), "size[1]");
        // Only an array of exactly two elements reads; one or three elements give (0, 0).
        EXPECT_EQ(config.getVector2f(key), c.expected) << (c.json ? c.json : "absent");
    }
}

TEST(ConfigList, ReadsTextsAndRecordFields)
{
    auto layer = std::make_shared<cfg::JSONConfig>();
    layer->loadText(R"({"a": {"packages": ["one.pkg", "two.pkg", 3],
                           "mounts": [{"source": "s0", "target": "t0", "liveReload": true},
                                      {"source": "s1", "liveReload": false}]}})");
    Config config;
    config.setSource(layer);

    cfg::ListKey packages("a.packages");
    EXPECT_EQ(packages.getLengthKey().getName(), "a.packages[length]");
    // Elements are read as text whatever their JSON type, so the number 3 comes back as "3".
    EXPECT_EQ(packages.getStrings(config), (std::vector<std::string>{"one.pkg", "two.pkg", "3"}));
    EXPECT_EQ(packages.getElementKey(1).getName(), "a.packages[1]");
    // The list key keeps its element keys and returns them by reference, so repeated calls give
    // the same object.
    EXPECT_EQ(&packages.getElementKey(1), &packages.getElementKey(1));

    cfg::ListKey mounts("a.mounts");
    ASSERT_EQ(mounts.getLength(config), 2u);
    EXPECT_EQ(mounts.getFieldKey(1, "source").getName(), "a.mounts[1].source");
    EXPECT_EQ(config.getString(mounts.getFieldKey(0, "target")), "t0");
    EXPECT_TRUE(config.getBool(mounts.getFieldKey(0, "liveReload")));
    // A missing field reads as empty text and as false.
    EXPECT_EQ(config.getString(mounts.getFieldKey(1, "target")), "");
    EXPECT_FALSE(config.getBool(mounts.getFieldKey(1, "liveReload")));

    cfg::ListKey missing("a.none");
    // An absent list reads as empty, not as an error.
    EXPECT_TRUE(missing.getStrings(config).empty());
}
