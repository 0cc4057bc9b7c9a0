/*
 * Registers the `window` functions. Each is a lambda over a shared handle to the game window that
 * forwards the call and converts the result for Lua: sizes are clamped to 64-bit integers,
 * optional arguments get defaults, and the video mode list becomes a table of tables.
 */
#include "game/bridge/WindowBridge.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/Logger.hpp"
#include "game/GameWindow.hpp"
#include "game/Numbers.hpp"
#include "script/lua/Lua.hpp"

namespace lua
{
    // Takes shared ownership of the window; registerFunctions copies this handle into every
    // function.
    WindowBridge::WindowBridge(std::shared_ptr<kvn::AbstractGameWindow> window) : window(std::move(window)) {}

    void WindowBridge::registerFunctions(StateHandle& state)
    {
        using kvn::saturatingCast;
        // Each function holds the window: after the game replaces its window, the functions of
        // the running state keep working on the old one until the next reset.
        const std::shared_ptr<kvn::AbstractGameWindow> w = window;
        // The size passes through saturatingCast, so it is truncated toward zero and a NaN gives 0
        // instead of an undefined conversion.
        registerFunction(state, "window.getWidth", [w]() { return saturatingCast<std::int64_t>(w->getWidth()); });
        registerFunction(state, "window.getHeight", [w]() { return saturatingCast<std::int64_t>(w->getHeight()); });
        registerFunction(state, "window.getWidthWindowed",
                         [w]() { return saturatingCast<std::int64_t>(w->getWidthWindowed()); });
        registerFunction(state, "window.getHeightWindowed",
                         [w]() { return saturatingCast<std::int64_t>(w->getHeightWindowed()); });
        registerFunction(state, "window.isFullscreen", [w]() { return w->isFullscreen(); });
        registerFunction(state, "window.setMaximized", [w](bool maximized) { w->setMaximized(maximized); });
        registerFunction(state, "window.isMaximized", [w]() { return w->isMaximized(); });
        registerFunction(state, "window.isFocused", [w]() { return w->isFocused(); });
        registerFunction(state, "window.isMinimized", [w]() { return w->isMinimized(); });
        registerFunction(state, "window.getDesktopMode", [w]() { return w->getDesktopMode(); });
        // Width and height arrive as 32-bit integers and go to the window as one pair.
        registerFunction(state, "window.changeMode", [w](std::int32_t width, std::int32_t height, std::optional<bool> fullscreen) {
            // Without the third argument, the mode is windowed.
            w->changeMode({width, height}, fullscreen.value_or(false));
        });
        registerFunction(state, "window.listVideoModes", [w](ThisState L) -> Object {
            try
            {
                const auto modes = w->listVideoModes();
                // Each mode pair becomes {width = first, height = second}, at indices from 1.
                Table list = Table::create(L, static_cast<int>(modes.size()), 0);
                for (std::size_t i = 0; i < modes.size(); ++i)
                {
                    Table mode = Table::create(L, 0, 2);
                    mode.rawSet("width", modes[i].first);
                    mode.rawSet("height", modes[i].second);
                    list.rawSet(static_cast<std::int64_t>(i + 1), mode);
                }
                return list;
            }
            catch (const std::exception& e)
            {
                // A failure is logged under the bridge's name, and the script gets nil, not an
                // error.
                Logger("WindowBridge").error("Error listing video modes: {}", e.what());
                return Object();
            }
        });
        registerFunction(state, "window.getFramerateLimit", [w]() { return w->getFramerateLimit(); });
        // The limit is passed through as given; no check happens here.
        registerFunction(state, "window.setFramerateLimit", [w](double limit) { w->setFramerateLimit(limit); });
        // A nil ratio reaches the window as -1.0.
        registerFunction(state, "window.setAspectRatio",
                         [w](std::optional<double> ratio) { w->setAspectRatio(ratio ? *ratio : -1.0); });
        // The title and the clipboard text are taken by value from Lua strings.
        registerFunction(state, "window.setTitle", [w](std::string title) { w->setTitle(title); });
        registerFunction(state, "window.setClipboard", [w](std::string text) { w->setClipboard(text); });
        registerFunction(state, "window.getClipboard", [w]() { return w->getClipboard(); });
        registerFunction(state, "window.setCursorVisible", [w](bool visible) { w->setCursorVisible(visible); });
    }
}
