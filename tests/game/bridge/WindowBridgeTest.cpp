/*
 * Checks that the Lua window bridge converts script arguments into calls on a game window and
 * converts window answers back into script values. RecordingWindow returns values the test sets or
 * fixes, logs each setter call as a line, and throws from listVideoModes when failListing is set,
 * which lets the tests compare the exact conversions and the error path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/GameWindow.hpp"
#include "game/bridge/WindowBridge.hpp"
#include "script/support/LuaFixture.hpp"
#include "support/LogCapture.hpp"

namespace
{

// A window that answers what the test sets and notes what it is asked to do.
class RecordingWindow : public kvn::AbstractGameWindow
{
public:
    double getWidth() override { return width; }
    double getHeight() override { return height; }
    // Half the set size, so the windowed answers differ from the full ones: 1280.9 / 2 = 640.45
    // and 720.2 / 2 = 360.1.
    double getWidthWindowed() override { return width / 2; }
    double getHeightWindowed() override { return height / 2; }
    bool isFullscreen() override { return true; }
    bool isFocused() override { return true; }
    bool isMinimized() override { return false; }
    void setMaximized(bool maximized) override { calls.push_back(std::string("maximized ") + (maximized ? "on" : "off")); }
    bool isMaximized() override { return true; }
    Size getDesktopMode() override { return {1920, 1080}; }
    void changeMode(Size size, bool fullscreen) override
    {
        calls.push_back("mode " + std::to_string(size.first) + "x" + std::to_string(size.second) + (fullscreen ? " full" : ""));
    }
    std::vector<Size> listVideoModes() override
    {
        if (failListing)
            throw std::runtime_error("no display");
        return {{1920, 1080}, {1280, 720}};
    }
    double getFramerateLimit() override { return limit; }
    void setFramerateLimit(double value) override { limit = value; }
    void setAspectRatio(double ratio) override { calls.push_back("ratio " + std::to_string(ratio)); }
    void setTitle(const std::string& title) override { calls.push_back("title " + title); }
    void setCursorVisible(bool visible) override { calls.push_back(std::string("cursor ") + (visible ? "on" : "off")); }
    void setClipboard(const std::string& text) override { clipboard = text; }
    std::string getClipboard() override { return clipboard; }

    // Fractional sizes show how the bridge converts results: 1280.9 comes back as 1280, so results
    // are truncated, not rounded.
    double width = 1280.9;
    double height = 720.2;
    double limit = 60;
    bool failListing = false;
    std::string clipboard;
    std::vector<std::string> calls;
};

class WindowBridgeTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        bridge.registerWith(&holder);
    }

    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    // The bridge shares ownership of the window; window is declared first so it exists when the
    // bridge is built.
    lua::WindowBridge bridge{window};
};

// Arguments are converted loosely: mode sizes are rounded (1919.6 gives 1920), a missing
// fullscreen flag means windowed, a missing or non-numeric aspect ratio becomes -1, 1 counts as
// true and nil as false, and a number title becomes its text.
TEST_F(WindowBridgeTest, ArgumentsAndResultsAreMappedAsScriptsExpect)
{
    lua::CallResult result = expectRuns(R"(
        local w = bridge.window
        w.changeMode(1919.6, 1080.4, true)
        w.changeMode(0, -5)
        w.setAspectRatio()
        w.setAspectRatio("wide")
        w.setAspectRatio(16 / 9)
        w.setMaximized(1)
        w.setCursorVisible(nil)
        w.setTitle(42)
        w.setFramerateLimit(144.5)
        w.setClipboard("ünï")
        local dw, dh = w.getDesktopMode()
        return w.getWidth(), w.getHeight(), w.getWidthWindowed(), w.getHeightWindowed(), dw, dh,
               w.getFramerateLimit(), w.getClipboard(), w.isFullscreen(), w.isMaximized()
    )");
    // The ratio lines use std::to_string's six decimals, so 16 / 9 shows as 1.777778;
    // changeMode(0, -5) passes negative sizes through unchanged.
    EXPECT_EQ(window->calls, (std::vector<std::string>{"mode 1920x1080 full", "mode 0x-5", "ratio -1.000000",
                                                        "ratio -1.000000", "ratio 1.777778", "maximized on",
                                                        "cursor off", "title 42"}));
    EXPECT_EQ(result.get<double>(0), 1280);
    EXPECT_EQ(result.get<double>(1), 720);
    EXPECT_EQ(result.get<double>(2), 640);
    EXPECT_EQ(result.get<double>(3), 360);
    EXPECT_EQ(result.get<int>(4), 1920);
    EXPECT_EQ(result.get<int>(5), 1080);
    // The framerate limit keeps its fraction, unlike the window sizes.
    EXPECT_EQ(result.get<double>(6), 144.5);
    // The clipboard text round-trips its non-ASCII bytes unchanged.
    EXPECT_EQ(result.get<std::string>(7), "ünï");
    EXPECT_TRUE(result.get<bool>(8));
    EXPECT_TRUE(result.get<bool>(9));
}

// Window sizes are saturated into the 64-bit integer range: NaN becomes 0 and 1e300 becomes
// INT64_MAX, returned as a double.
TEST_F(WindowBridgeTest, SizesBeyondTheIntegerRangeSaturate)
{
    window->width = std::numeric_limits<double>::quiet_NaN();
    window->height = 1e300;
    lua::CallResult result = expectRuns("return bridge.window.getWidth(), bridge.window.getHeight()");
    EXPECT_EQ(result.get<double>(0), 0);
    EXPECT_EQ(result.get<double>(1), static_cast<double>(std::numeric_limits<std::int64_t>::max()));
}

// Video modes come back as a Lua array of tables with width and height fields, in the window's
// order.
TEST_F(WindowBridgeTest, VideoModesAreAListOfTablesOrNilWhenListingFails)
{
    lua::CallResult modes = expectRuns(R"(
        local m = bridge.window.listVideoModes()
        return #m, m[1].width, m[1].height, m[2].width, m[2].height
    )");
    EXPECT_EQ(modes.get<int>(0), 2);
    EXPECT_EQ(modes.get<int>(1), 1920);
    EXPECT_EQ(modes.get<int>(2), 1080);
    EXPECT_EQ(modes.get<int>(3), 1280);
    EXPECT_EQ(modes.get<int>(4), 720);

    kvntest::LogCapture log({"WindowBridge"});
    window->failListing = true;
    // When the window throws, the bridge returns nil and logs the exception message at error level
    // rather than raising a script error.
    lua::CallResult failed = expectRuns("return bridge.window.listVideoModes() == nil");
    EXPECT_TRUE(failed.get<bool>(0));
    EXPECT_TRUE(log.has("[error] Error listing video modes: no display"));
}

} // namespace
