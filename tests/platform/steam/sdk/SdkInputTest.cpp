/*
 * Checks the controller-input section of a simulated Steam world. The first test parses JSON with
 * parseWorld and reads the InputWorld maps it fills. The second installs a world and asks
 * SteamAPI_SteamInput for a glyph path built from the glyph folder.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/sdk/World.hpp"
#include "platform/steam/support/SteamTestSupport.hpp"

using namespace kvn::steam::sdk;

namespace
{

TEST(SdkInputTest, WorldInputSection)
{
    std::string error;
    // Ids may be numbers or decimal strings. The second handle is given as a string because it is
    // beyond the range a JSON double holds exactly.
    const auto world = parseWorld(R"({"input": {
        "controllers": [{"handle": 101, "type": 3, "binding": [1, 2]}, {"handle": "18446744073709551614"}],
        "digitalActions": {"jump": 11, "fire": "12"}, "analogActions": {"move": 21}, "actionSets": {"ship": 31},
        "digital": [{"controller": 101, "action": 11, "state": true, "active": true}],
        "analog": [{"controller": 101, "action": 21, "x": 0.5, "y": -1, "active": true}],
        "origins": [{"controller": 101, "set": 31, "action": 11, "origins": [5, 6]}],
        "originNames": {"5": "A Button"}, "glyphFolder": "glyphs", "glyphs": {"153": "a.png"}}})",
                                  &error);
    ASSERT_TRUE(world) << error;
    const InputWorld& in = world->input;
    ASSERT_EQ(in.controllers.size(), 2u);
    EXPECT_EQ(in.controllers[0].inputType, 3);
    EXPECT_TRUE(in.controllers[0].bindingLoaded);
    // A two-element "binding" marks the binding as loaded, and its second element becomes
    // bindingMinor; a controller without a binding is not loaded.
    EXPECT_EQ(in.controllers[0].bindingMinor, 2);
    EXPECT_EQ(in.controllers[1].handle, 18446744073709551614ull);
    EXPECT_FALSE(in.controllers[1].bindingLoaded);
    EXPECT_EQ(in.digitalActions.at("fire"), 12u);
    // Digital and analog states are keyed by controller and action; origins are keyed by
    // controller, action set and action.
    EXPECT_TRUE(in.digital.at({101, 11}).active);
    EXPECT_EQ(in.analog.at({101, 21}).y, -1.f);
    EXPECT_EQ(in.origins.at({101, 31, 11}).size(), 2u);
    // originNames and glyphs turn the JSON object's text keys into numeric keys.
    EXPECT_EQ(in.originNames.at(5), "A Button");
    EXPECT_EQ(in.glyphs.at(153), "a.png");

    // Each text breaks one rule: input that is not an object, a controller without a handle or
    // with handle 0, a one-element binding, action id 0, actions given as an array, a digital
    // entry without an action, a non-numeric origin or origin-name key, or a glyph folder that is
    // not text.
    const char* refused[] = {
        R"({"input": []})",
        R"({"input": {"controllers": [{"type": 3}]}})",
        R"({"input": {"controllers": [{"handle": 0}]}})",
        R"({"input": {"controllers": [{"handle": 1, "binding": [1]}]}})",
        R"({"input": {"digitalActions": {"jump": 0}}})",
        R"({"input": {"digitalActions": ["jump"]}})",
        R"({"input": {"digital": [{"controller": 101}]}})",
        R"({"input": {"origins": [{"controller": 1, "set": 2, "action": 3, "origins": ["x"]}]}})",
        R"({"input": {"originNames": {"five": "A"}}})",
        R"({"input": {"glyphFolder": 5}})",
    };
    for (const char* text : refused)
    {
        error.clear();
        EXPECT_FALSE(parseWorld(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(SdkInputTest, ARelativeGlyphFolderIsTakenFromTheWorkingDirectory)
{
    kvntest::SteamEnvironment steam;
    WorldDescription world = kvntest::testWorld();
    world.input.glyphFolder = "glyphs";
    world.input.glyphs = {{153, "a.png"}};
    installWorld(world);
    ASSERT_TRUE(SteamAPI_Init());
    // The expected path joins the working directory, the relative folder and the glyph's file
    // name.
    const std::string expected = (std::filesystem::current_path() / "glyphs" / "a.png").string();
    const char* path = SteamAPI_ISteamInput_GetGlyphPNGForActionOrigin(SteamAPI_SteamInput(), 153, 0, 1);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), expected);
    // An origin with no glyph entry gives null rather than a path.
    EXPECT_EQ(SteamAPI_ISteamInput_GetGlyphPNGForActionOrigin(SteamAPI_SteamInput(), 154, 0, 1), nullptr);
}

} // namespace
