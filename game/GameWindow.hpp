#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gui3
{
    class Widget;
    class Window;
}

namespace kvn
{
    // The window as a game's scripts see it: size, mode, focus, frame-rate limit, title, cursor
    // and the clipboard. Used on the thread of the game that owns it.
    class AbstractGameWindow
    {
    public:
        using Size = std::pair<std::int32_t, std::int32_t>;

        virtual ~AbstractGameWindow() = default;

        virtual double getWidth() = 0;
        virtual double getHeight() = 0;
        virtual double getWidthWindowed() = 0;
        virtual double getHeightWindowed() = 0;
        virtual bool isFullscreen() = 0;
        virtual bool isFocused() = 0;
        virtual bool isMinimized() = 0;
        virtual void setMaximized(bool maximized) = 0;
        virtual bool isMaximized() = 0;
        virtual Size getDesktopMode() = 0;
        virtual void changeMode(Size size, bool fullscreen) = 0;
        virtual std::vector<Size> listVideoModes() = 0;
        virtual double getFramerateLimit() = 0;
        virtual void setFramerateLimit(double limit) = 0;
        // 0 or less switches aspect keeping off.
        virtual void setAspectRatio(double ratio) = 0;
        virtual void setTitle(const std::string& title) = 0;
        virtual void setCursorVisible(bool visible) = 0;
        virtual void setClipboard(const std::string& utf8) = 0;
        virtual std::string getClipboard() = 0;
    };

    // A window emulated on the game's own widget: what a game drawn inside another game's view
    // (an extra instance) has instead of an operating-system window. Its size is the widget's; it
    // is never full-screen, minimised or maximised; it keeps the frame-rate limit (60 at first)
    // and the title the scripts set, for whoever paces or shows the game.
    class VirtualGameWindow : public AbstractGameWindow
    {
    public:
        // The widget must outlive the window.
        explicit VirtualGameWindow(gui3::Widget* widget);

        double getWidth() override;
        double getHeight() override;
        double getWidthWindowed() override;
        double getHeightWindowed() override;
        bool isFullscreen() override;
        bool isFocused() override;
        bool isMinimized() override;
        void setMaximized(bool maximized) override;
        bool isMaximized() override;
        // The widget's size, each part truncated.
        Size getDesktopMode() override;
        void changeMode(Size size, bool fullscreen) override;
        std::vector<Size> listVideoModes() override;
        double getFramerateLimit() override;
        void setFramerateLimit(double limit) override;
        // On the first toolkit window around the game's widget (the widget itself included):
        // above 0 it keeps that ratio, otherwise it stops keeping one. Nothing without such a
        // window.
        void setAspectRatio(double ratio) override;
        void setTitle(const std::string& title) override;
        void setCursorVisible(bool visible) override;
        // The process-wide system clipboard, in UTF-8.
        void setClipboard(const std::string& utf8) override;
        std::string getClipboard() override;

        const std::string& getTitle() const { return title; }
        gui3::Widget* getWidget() const { return widget; }

    protected:
        // The first toolkit window from the widget up through its parents, or null.
        gui3::Window* findToolkitWindow() const;

        gui3::Widget* widget;
        double framerateLimit = 60.0;
        std::string title;
    };
}
