#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/Error.hpp"
#include "core/cfg/Config.hpp"
#include "core/cfg/support/FakeSource.hpp"

using cfg::ConfigAggregator;
using cfg::JSONConfig;
using cfg::Value;

namespace
{

std::shared_ptr<JSONConfig> layerOf(const std::string& text)
{
    auto layer = std::make_shared<JSONConfig>();
    layer->loadText(text);
    return layer;
}

// The application's arrangement: command-line overrides (-3), the writable user layer (-2) and
// the base file (-1), added in the opposite order of asking.
struct Layers : ::testing::Test
{
    std::shared_ptr<JSONConfig> base = layerOf(R"({"s": {"a": "base", "b": "base", "c": "base", "d": "base",
                                                    "e": 5, "f": "base", "g": "base"}})");
    std::shared_ptr<JSONConfig> user = layerOf(R"({"s": {"b": "user", "c": "user", "d": "", "e": null,
                                                    "f": {"x": 1}, "g": [1]}})");
    std::shared_ptr<JSONConfig> overrides = layerOf("{}");
    std::shared_ptr<ConfigAggregator> aggregator = std::make_shared<ConfigAggregator>();
    cfg::Config config;

    Layers()
    {
        overrides->set("s.c", Value("override"));
        aggregator->addSource(base, -1);
        aggregator->addSource(user, -2);
        aggregator->setWritableSource(user.get());
        aggregator->addSource(overrides, -3);
        config.setSource(aggregator);
    }
};

} // namespace

TEST_F(Layers, LowestPriorityAnswersFirst)
{
    EXPECT_EQ(aggregator->indexOf(overrides.get()), 0u);
    EXPECT_EQ(aggregator->indexOf(user.get()), 1u);
    EXPECT_EQ(aggregator->indexOf(base.get()), 2u);

    struct Case
    {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"s.a", "base"},     // only the base holds it
        {"s.b", "user"},     // the user file beats the base
        {"s.c", "override"}, // the command line beats both
        {"s.d", ""},         // an empty string ends the search
        {"s.e", "5"},        // null, objects and arrays fall through
        {"s.f", "base"},
        {"s.g", "base"},
        {"s.z", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(config.getString(cfg::Key(c.name)), c.text) << c.name;
    EXPECT_EQ(aggregator->get("s.z"), Value());
    EXPECT_EQ(aggregator->get("s.d"), Value(""));
}

TEST_F(Layers, WritesGoToTheWritableLayerOnly)
{
    cfg::Key c("s.c");
    cfg::Key b("s.b");
    EXPECT_EQ(config.getString(b), "user");

    config.setString("s.b", "written");
    config.setString("s.c", "written");
    EXPECT_EQ(config.getString(b), "written");
    EXPECT_EQ(config.getString(c), "override"); // the override still wins
    EXPECT_EQ(user->get("s.c"), Value("written"));
    EXPECT_EQ(base->get("s.b"), Value("base"));
    EXPECT_EQ(overrides->get("s.b"), Value());

    // Unset stores null in the user layer, so the base answers again.
    config.unset("s.b");
    EXPECT_EQ(config.getString(b), "base");
    EXPECT_EQ(user->toText(true).find("\"b\":null") != std::string::npos, true);

    // A write by key answers from the string cache until invalidated.
    config.setString(c, "bykey");
    EXPECT_EQ(config.getString(c), "bykey");
    config.invalidate(c.getId());
    EXPECT_EQ(config.getString(c), "override");

    // Malformed names raise from the writable layer.
    EXPECT_THROW(config.setString("s..x", "v"), Error);
    EXPECT_THROW(config.getString("s.x-y"), Error);

    // Without a writable layer writes are lost.
    aggregator->setWritableSource(nullptr);
    config.setString("s.a", "lost");
    EXPECT_EQ(config.getString("s.a"), "base");
}

TEST_F(Layers, LayerBookkeeping)
{
    // Adding a layer again, or a null one, changes nothing.
    aggregator->addSource(base, -10);
    aggregator->addSource(nullptr, 0);
    EXPECT_EQ(aggregator->getPriority(base.get()), -1);
    EXPECT_EQ(aggregator->indexOf(base.get()), 2u);

    // A source that is not a layer cannot become writable.
    auto stranger = layerOf("{}");
    aggregator->setWritableSource(stranger.get());
    EXPECT_EQ(aggregator->getWritableSource(), user.get());
    EXPECT_FALSE(aggregator->hasSource(stranger.get()));
    EXPECT_EQ(aggregator->indexOf(stranger.get()), 3u);
    EXPECT_EQ(aggregator->getPriority(stranger.get()), 0);

    // Equal priorities keep the order of addition.
    auto second = layerOf(R"({"s": {"a": "second"}})");
    auto first = layerOf(R"({"s": {"a": "first"}})");
    ConfigAggregator equal;
    equal.addSource(first, 0);
    equal.addSource(second, 0);
    EXPECT_EQ(equal.get("s.a"), Value("first"));

    // Re-prioritising sorts again; removing the writable layer clears the choice.
    aggregator->setPriority(base.get(), -5);
    EXPECT_EQ(aggregator->indexOf(base.get()), 0u);
    EXPECT_EQ(config.getString("s.c"), "base");
    aggregator->removeSource(user.get());
    EXPECT_EQ(aggregator->getWritableSource(), nullptr);
    EXPECT_FALSE(aggregator->hasSource(user.get()));

    // A NullConfig layer ends every search with an empty answer.
    aggregator->addSource(std::make_shared<cfg::NullConfig>(), -100);
    EXPECT_EQ(aggregator->get("s.a"), Value(Value::Empty, ""));
    aggregator->clear();
    EXPECT_EQ(aggregator->get("s.a"), Value());
}

TEST(ConfigAggregator, ExceptionStopsTheSearch)
{
    auto failing = std::make_shared<FakeSource>();
    failing->throwOnGet = true;
    auto later = std::make_shared<FakeSource>();
    ConfigAggregator aggregator;
    aggregator.addSource(failing, 0);
    aggregator.addSource(later, 1);
    EXPECT_THROW(aggregator.get("x"), std::runtime_error);
    EXPECT_EQ(later->getCount("x"), 0);
}

TEST(ConfigAggregator, SavedUserLayerMatchesGoldenFile)
{
    auto user = layerOf("{\"keep\": {}, // kept as is\n \"list\": [], }");
    auto base = layerOf(R"({"kvn": {"game": {"title": "Base"}}})");
    auto aggregator = std::make_shared<ConfigAggregator>();
    aggregator->addSource(base, -1);
    aggregator->addSource(user, -2);
    aggregator->setWritableSource(user.get());
    cfg::Config config;
    config.setSource(aggregator);

    config.setString(cfg::Key("kvn.game.title"), "Demo");
    config.setBool("kvn.game.window.maximized", true);
    config.setInt("kvn.game.framerate", -60);
    config.setString("kvn.game.assets.packages[1]", "b.pkg");
    config.setDouble("kvn.audio.volume", 0.5);
    config.unset("gone");

    std::ifstream golden(std::string(KVN_SOURCE_DIR) + "/tests/core/cfg/data/user-golden.json", std::ios::binary);
    ASSERT_TRUE(golden.good());
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(user->toText(false), expected.str());
    // The base layer was not touched.
    EXPECT_EQ(base->toText(true), R"({"kvn":{"game":{"title":"Base"}}})");
}
