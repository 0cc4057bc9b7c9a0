/*
 * Emulates an operating-system window on a toolkit widget, for a game shown inside another game's
 * view. Size and focus queries read the widget live, and mode, cursor and maximise requests are
 * accepted and ignored. The frame-rate limit and title are only stored, for the code that paces or
 * shows the game to read back. The aspect ratio is the one setting that reaches the toolkit,
 * through the nearest enclosing window widget.
 */
#include "game/GameWindow.hpp"

#include <SFML/System/String.hpp>
#include <SFML/Window/Clipboard.hpp>

#include "game/Numbers.hpp"
#include "gui3/Container.hpp"
#include "gui3/Widget.hpp"
#include "gui3/Window.hpp"

namespace kvn
{
    VirtualGameWindow::VirtualGameWindow(gui3::Widget* widget) : widget(widget) {}

    double VirtualGameWindow::getWidth() { return widget->getSize().x; }

    double VirtualGameWindow::getHeight() { return widget->getSize().y; }

    // With no full-screen mode, the windowed size is the widget's current size too.
    double VirtualGameWindow::getWidthWindowed() { return widget->getSize().x; }

    double VirtualGameWindow::getHeightWindowed() { return widget->getSize().y; }

    bool VirtualGameWindow::isFullscreen() { return false; }

    bool VirtualGameWindow::isFocused() { return widget->isFocused(); }

    bool VirtualGameWindow::isMinimized() { return false; }

    void VirtualGameWindow::setMaximized(bool) {}

    bool VirtualGameWindow::isMaximized() { return false; }

    AbstractGameWindow::Size VirtualGameWindow::getDesktopMode()
    {
        const sf::Vector2f size = widget->getSize();
        return {saturatingCast<std::int32_t>(size.x), saturatingCast<std::int32_t>(size.y)};
    }

    void VirtualGameWindow::changeMode(Size, bool) {}

    std::vector<AbstractGameWindow::Size> VirtualGameWindow::listVideoModes() { return {}; }

    double VirtualGameWindow::getFramerateLimit() { return framerateLimit; }

    void VirtualGameWindow::setFramerateLimit(double limit) { framerateLimit = limit; }

    void VirtualGameWindow::setAspectRatio(double ratio)
    {
        gui3::Window* frame = findToolkitWindow();
        if (!frame)
            return;
        // A NaN ratio also fails this test, so it turns keeping off the way 0 does.
        if (ratio > 0)
        {
            frame->setAspectRatio(static_cast<float>(ratio));
            frame->setKeepAspectRatio(true);
        }
        else
        {
            frame->setKeepAspectRatio(false);
        }
    }

    gui3::Window* VirtualGameWindow::findToolkitWindow() const
    {
        // The walk starts at the widget itself and climbs parent links until one is null, so a
        // widget outside any toolkit window yields null.
        for (gui3::Widget* at = widget; at != nullptr; at = at->getParent())
            if (auto* frame = dynamic_cast<gui3::Window*>(at))
                return frame;
        return nullptr;
    }

    void VirtualGameWindow::setTitle(const std::string& text) { title = text; }

    void VirtualGameWindow::setCursorVisible(bool) {}

    void VirtualGameWindow::setClipboard(const std::string& utf8)
    {
        sf::Clipboard::setString(sf::String::fromUtf8(utf8.begin(), utf8.end()));
    }

    std::string VirtualGameWindow::getClipboard()
    {
        // toUtf8 gives unsigned bytes, which are copied one by one, unchanged, into a char string.
        const std::basic_string<sf::Uint8> bytes = sf::Clipboard::getString().toUtf8();
        return std::string(bytes.begin(), bytes.end());
    }
}
