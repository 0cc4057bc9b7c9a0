// A Lua test game draws through the exported graphics functions, declared by the C header kept
// with its scripts; the harness draws the draw list as the game widget would and reads the
// pixels back.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "gfx/bridge/GraphicsFilterBridge.hpp"
#include "gfx/support/GraphicsHarness.hpp"
#include "script/ffi/support/FFITestGame.hpp"

namespace
{

// Hands the scripts their context index.
class ContextBridge : public lua::AbstractBridge
{
public:
    explicit ContextBridge(kvn::GraphicsManager* graphics) : graphics(graphics) {}
    void registerFunctions(lua::StateHandle& state) override
    {
        registerFunction(state, "gfx.getID", [this]() { return graphics->getID(); });
    }

private:
    kvn::GraphicsManager* graphics;
};

class ScriptGraphicsGame : public gfxtest::GraphicsGame
{
public:
    ScriptGraphicsGame()
    {
        auto bridges = manager.getBridges();
        bridges.push_back(std::make_shared<ContextBridge>(&graphics));
        bridges.push_back(std::make_shared<lua::GraphicsFilterBridge>(&graphics));
        manager.setBridges(std::move(bridges));
        const std::filesystem::path root(KVN_SOURCE_DIR);
        source().setFile("ffi/kvn_array.h", kvn::test::readSourceFile(root / "ffi/kvn_array.h"));
        source().setFile("ffi/kvn_gfx.h", kvn::test::readSourceFile(root / "tests/gfx/games/graphics/ffi/kvn_gfx.h"));
        setScript("init", kvn::test::readSourceFile(root / "tests/gfx/games/graphics/scripts/init.lua"));
    }

    sf::Image scene(const std::string& call)
    {
        graphics.clear();
        auto result = run(call);
        EXPECT_TRUE(result.valid()) << result.getErrorText();
        return drawFrame();
    }
};

TEST(GraphicsScript, ScenesDrawnThroughTheExportedFunctions)
{
    ScriptGraphicsGame game;
    game.addTexture(3, sf::Color::Red);
    game.addTexture(4, sf::Color::Blue);
    game.reset();
    ASSERT_TRUE(game.manager.hasInitSucceeded()) << game.manager.getError();

    // Sorted by z-order: red (3) over blue (2) over green (1), although written red first.
    sf::Image image = game.scene("sceneZOrder()");
    EXPECT_EQ(image.getPixel(120, 120), sf::Color::Red);
    EXPECT_EQ(image.getPixel(80, 80), sf::Color::Blue);
    EXPECT_EQ(image.getPixel(60, 60), sf::Color::Green);
    EXPECT_EQ(image.getPixel(40, 40), sf::Color::Black);

    // The clip lights only its pixel rectangle of the 640 x 360 view.
    image = game.scene("sceneClip(0.25, 0.5, 0.5, 0.25)");
    EXPECT_EQ(test::boundsOf(image, sf::Color::White), sf::IntRect(160, 180, 320, 90));
    EXPECT_EQ(test::countOf(image, sf::Color::White), 320u * 90u);
    image = game.scene("sceneClip(0, 0, 1, 0.999)");
    EXPECT_EQ(test::boundsOf(image, sf::Color::White), sf::IntRect(0, 0, 640, 360));
    // Scaled by 2 and moved: the rectangle follows the widget's transform into target pixels.
    game.graphics.clear();
    ASSERT_TRUE(game.run("sceneClip(0.25, 0.5, 0.25, 0.25)").valid());
    sf::RenderStates states;
    states.transform.translate(10, 0).scale(0.5f, 0.5f);
    image = game.drawFrame(states);
    EXPECT_EQ(test::boundsOf(image, sf::Color::White), sf::IntRect(90, 90, 80, 45));

    // One draw call per run of equal texture IDs.
    image = game.scene("sceneRuns(3, 3)");
    EXPECT_EQ(game.application.lookups, (std::map<std::size_t, int>{{3, 1}}));
    EXPECT_EQ(image.getPixel(150, 50), sf::Color::Red);
    image = game.scene("sceneRuns(3, 4)");
    EXPECT_EQ(game.application.lookups, (std::map<std::size_t, int>{{3, 1}, {4, 1}}));
    EXPECT_EQ(image.getPixel(50, 50), sf::Color::Red);
    EXPECT_EQ(image.getPixel(150, 50), sf::Color::Blue);

    game.graphics.clear();
    auto result = game.run("return checks()");
    ASSERT_TRUE(result.valid()) << result.getErrorText();
    EXPECT_EQ(result.get<int>(1), 0) << result.get<std::string>(2);
    EXPECT_EQ(result.get<int>(0), 17);
}

TEST(GraphicsScript, AFilterArgumentThatCannotBeIndexedIsAScriptError)
{
    ScriptGraphicsGame game;
    game.reset();
    auto result = game.run("bridge.gfx.filter.copy(5)");
    EXPECT_FALSE(result.valid());
    EXPECT_NE(result.getErrorText().find("index"), std::string::npos) << result.getErrorText();
}

// The clip's pixel edges: half-way edges move outward.
TEST(GraphicsScript, ClipEdgesRoundOutward)
{
    struct Case
    {
        float left, width;
        int x0, x1;
    };
    for (const Case& c : {Case{10.5f, 0.f, 10, 11}, Case{10.6f, 1.f, 11, 12}, Case{5.f, 5.4f, 5, 10}})
    {
        sf::IntRect r = kvn::GraphicsManager::clipToPixels({c.left / 100.f, 0.f, c.width / 100.f, 1.f},
                                                           {100.f, 100.f}, sf::Transform());
        EXPECT_EQ(r.left, c.x0);
        EXPECT_EQ(r.left + r.width, c.x1);
    }
}

} // namespace
