/*
 * Bridges the game's window calls to the client's gui3 interface: queries read its size, focus and
 * state; mode, maximize, title and cursor changes go to it; the frame-rate limit goes to its
 * application; desktop and full-screen modes come straight from SFML's video-mode queries.
 */
#include "app/SystemGameWindow.hpp"

#include <cstdint>
#include <unordered_set>

#include <SFML/System/String.hpp>
#include <SFML/Window/VideoMode.hpp>

#include "game/Numbers.hpp"
#include "gui3/Application.hpp"
#include "gui3/Interface.hpp"
#include "gui3/Window.hpp"

namespace kvn
{
    SystemGameWindow::SystemGameWindow(gui3::Widget* widget, gui3::Interface* interface)
        : VirtualGameWindow(widget), interface(interface)
    {
    }

    double SystemGameWindow::getWidth() { return interface->getSize().x; }

    double SystemGameWindow::getHeight() { return interface->getSize().y; }

    double SystemGameWindow::getWidthWindowed() { return interface->getWindowedSize().x; }

    double SystemGameWindow::getHeightWindowed() { return interface->getWindowedSize().y; }

    bool SystemGameWindow::isFullscreen() { return interface->isFullscreen(); }

    bool SystemGameWindow::isFocused() { return interface->hasFocus(); }

    bool SystemGameWindow::isMinimized() { return interface->isMinimized(); }

    void SystemGameWindow::setMaximized(bool maximized) { interface->setMaximized(maximized); }

    bool SystemGameWindow::isMaximized() { return interface->isMaximized(); }

    AbstractGameWindow::Size SystemGameWindow::getDesktopMode()
    {
        const sf::VideoMode mode = sf::VideoMode::getDesktopMode();
        // SFML's unsigned sides are cast to the signed pairs the game window uses.
        return {static_cast<std::int32_t>(mode.width), static_cast<std::int32_t>(mode.height)};
    }

    void SystemGameWindow::changeMode(Size size, bool fullscreen)
    {
        // A zero or negative side leaves the current mode unchanged, so the unsigned casts below
        // only see positive values.
        if (size.first > 0 && size.second > 0)
            interface->setMode(sf::Vector2u(static_cast<unsigned>(size.first), static_cast<unsigned>(size.second)),
                               fullscreen, "window.changeMode");
    }

    std::vector<AbstractGameWindow::Size> SystemGameWindow::distinctModes(const std::vector<Size>& modes)
    {
        std::vector<Size> kept;
        std::unordered_set<std::int64_t> seen;
        for (const Size& mode : modes)
        {
            // Height times 10000 plus width: 1920 by 1080 gives 10801920; with widths from 0 to
            // 9999 each pair has its own key.
            const std::int64_t key = static_cast<std::int64_t>(mode.second) * 10000 + mode.first;
            // insert reports false for a key already seen, so only the first of equal modes is
            // kept and the list order stays.
            if (seen.insert(key).second)
                kept.push_back(mode);
        }
        return kept;
    }

    std::vector<AbstractGameWindow::Size> SystemGameWindow::listVideoModes()
    {
        std::vector<Size> modes;
        for (const sf::VideoMode& mode : sf::VideoMode::getFullscreenModes())
            modes.emplace_back(static_cast<std::int32_t>(mode.width), static_cast<std::int32_t>(mode.height));
        // SFML can list one size several times, for instance at different bit depths; those
        // repeats are dropped here.
        return distinctModes(modes);
    }

    double SystemGameWindow::getFramerateLimit() { return interface->getApplication()->getFramerateLimit(); }

    void SystemGameWindow::setFramerateLimit(double limit)
    {
        interface->getApplication()->setFramerateLimit(saturatingCast<std::int32_t>(limit));
    }

    void SystemGameWindow::setTitle(const std::string& text)
    {
        // Stored before any window is updated, whether or not a toolkit window is found.
        title = text;
        if (gui3::Window* window = findToolkitWindow())
            window->setTitle(text);
        // SFML's locale conversion would turn every byte above 127 into an invalid character.
        interface->setTitle(sf::String::fromUtf8(text.begin(), text.end()));
    }

    void SystemGameWindow::setCursorVisible(bool visible) { interface->setMouseCursorVisible(visible); }
}
