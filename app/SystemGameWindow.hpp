#pragma once

#include <string>
#include <vector>

#include "game/GameWindow.hpp"

namespace gui3
{
    class Interface;
}

namespace kvn
{
    // The window the primary game's scripts see in the client: the operating-system window of
    // the client's main interface. Sizes, mode, focus, placement, frame-rate limit, title and
    // cursor go to the interface and its application; aspect ratio and clipboard behave as for
    // every game window. Main thread only.
    class SystemGameWindow : public VirtualGameWindow
    {
    public:
        // Both must outlive the window.
        SystemGameWindow(gui3::Widget* widget, gui3::Interface* interface);

        double getWidth() override;
        double getHeight() override;
        double getWidthWindowed() override;
        double getHeightWindowed() override;
        bool isFullscreen() override;
        bool isFocused() override;
        bool isMinimized() override;
        void setMaximized(bool maximized) override;
        bool isMaximized() override;
        Size getDesktopMode() override;
        // Nothing unless both sides are above 0.
        void changeMode(Size size, bool fullscreen) override;
        std::vector<Size> listVideoModes() override;
        double getFramerateLimit() override;
        void setFramerateLimit(double limit) override;
        // The title is UTF-8 text: it reaches the system window decoded as such.
        void setTitle(const std::string& title) override;
        void setCursorVisible(bool visible) override;

        // Full-screen modes in the given order, each (width, height) once.
        static std::vector<Size> distinctModes(const std::vector<Size>& modes);

    private:
        gui3::Interface* interface;
    };
}
