#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/System/String.hpp>
#include <SFML/System/Vector2.hpp>
#include <SFML/Window/Event.hpp>
#include <SFML/Window/VideoMode.hpp>

#include "gui3/Panel.hpp"
#include "gui3/render/RenderTarget.hpp"
#include "gui3/window/WindowManager.hpp"
#include "gui3/window/X11KeyReader.hpp"

namespace gui3
{

class Application;

// One operating-system window of the application and the widget tree shown in it. Once per
// frame update() polls the window, turns each event into a gui3 event fired on the root
// container (which routes it on), fires the tree's update channel, rebuilds changed geometry
// and draws the whole tree.
class Interface
{
public:
    // The root of the widget tree: a panel that knows its interface.
    class RootContainer : public Panel
    {
    public:
        explicit RootContainer(Interface* interface);
        ~RootContainer() override;
        Interface* getInterface() const override;

    private:
        Interface* interface;
    };

    explicit Interface(Application* application);
    virtual ~Interface();
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    // (Re)creates the window with the stored size, mode and title.
    void createWindow();
    bool isOpen() const { return window && window->isOpen(); }
    // InterfaceClosing on the tree and the application's last-window check, then the window
    // closes. Nothing when it is not open.
    void close();
    void update();
    // Draws the current tree once: no events, no update channel, no rebuild.
    void redraw();

    // A windowed size beyond what the screen and the GL driver can hold (which X or the driver
    // answer with an abort, a hang or a protocol error that ends the process) is reduced to what
    // they hold when the window opens or is resized, with a warning naming `origin`: the setting
    // or script function the size came from.
    void setMode(sf::Vector2u size, bool fullscreen, std::string origin = "the window size");
    void setMaximized(bool maximized);
    bool isMaximized();
    bool isMinimized();
    bool isFullscreen() const { return fullscreen; }
    bool hasFocus() const { return focused; }
    bool isMouseCursorVisible() const { return cursorVisible; }
    bool isVerticalSyncEnabled() const { return verticalSync; }
    sf::Vector2u getSize() const { return size; }
    sf::Vector2u getWindowedSize() const { return windowedSize; }
    sf::Vector2i getPosition() const { return position; }
    void setTitle(const sf::String& title);
    sf::String getTitle() const { return title; }
    // Not kept: a window re-created by setMode has no icon until it is set again.
    void setIcon(const sf::Image& icon);
    void setMouseCursorVisible(bool visible);
    // Only the application's vertical-sync rule calls it.
    void setVerticalSyncEnabled(bool enabled);

    Application* getApplication() const { return application; }
    RootContainer& getRootContainer() { return *root; }
    const RootContainer& getRootContainer() const { return *root; }
    sf::RenderTarget& getRenderTarget() { return renderWindow(); }
    const sf::RenderTarget& getRenderTarget() const { return renderWindow(); }

    // Among the full-screen modes, the closest to the size (more bits per pixel preferred);
    // the desktop mode when none is listed.
    static sf::VideoMode findFullscreenMode(sf::Vector2u size);
    // The size itself when both sides lie between 1 and the largest window the screen and the GL
    // driver hold (the desktop's size, the largest texture where the driver names one);
    // otherwise each side clamped into that range, with a warning that names `origin`. Needs
    // the display.
    static sf::Vector2u fitWindowSize(sf::Vector2u size, const std::string& origin);
    // SFML's buttons 0 to 4 keep their number; any other becomes 5.
    static std::int32_t toMouseButton(std::int32_t button);

    // Where maximize and minimize are asked (the X11 window manager unless replaced).
    void setWindowManager(std::shared_ptr<WindowManager> manager);

    // Turns one window event into the gui3 event fired on the root.
    void dispatchEvent(const sf::Event& event);

protected:
    // After every dispatched window event, whatever its type.
    virtual void onEvent(const sf::Event& event);
    // Before every drawing of the interface.
    virtual void onUpdate();

private:
    KeyEvent makeKeyEvent(const sf::Event::KeyEvent& event, std::uint32_t kind, bool pressed);
    sf::RenderWindow& renderWindow() const;
    void resizeRoot();
    void draw();

    mutable std::unique_ptr<sf::RenderWindow> window;
    bool fullscreen = false;
    bool cursorVisible = true;
    bool focused = true;
    bool verticalSync = false;
    bool maximizeRequest = false;
    // A maximize or restore was asked of the window manager, which answers with a Resized
    // event: that size becomes the windowed size too. Only a resize after which the manager
    // shows the requested state is the answer; with no window manager there is none.
    bool placementPending = false;
    bool placementMaximized = false;
    sf::Vector2u sizeBeforePlacement;
    std::unique_ptr<RootContainer> root;
    Application* application;
    sf::Vector2i position;
    sf::Vector2u size{640, 480};
    sf::Vector2u windowedSize{640, 480};
    // Where the size stored for a window not yet open came from, for the warning of its clamp.
    std::string sizeOrigin = "the window size";
    sf::String title{"KVN Application"};
    mutable std::unique_ptr<kvn::RenderTarget> layer;
    X11KeyReader keyReader;
    std::shared_ptr<WindowManager> windowManager;
};

} // namespace gui3
