/*
 * Runs one window of the GUI. It owns the root container, creates the SFML window on first use,
 * and turns SFML events into the mouse, key, controller and state events that the root routes.
 * Each frame, update polls and dispatches events, resizes the root to the window, fires the update
 * channel, repaints if needed and draws the tree. Maximize and restore requests go through a
 * WindowManager; placementPending stays set until a Resized arrives that shows the requested
 * state. Window sizes are fitted to the screen and driver limits before creation.
 */
#include "gui3/Interface.hpp"

#include <algorithm>
#include <cstdlib>

#include <SFML/Graphics/Texture.hpp>
#include <SFML/Window/Mouse.hpp>

#include "core/Clock.hpp"
#include "core/Logger.hpp"
#include "gui3/Application.hpp"

namespace gui3
{

Interface::RootContainer::RootContainer(Interface* interface) : interface(interface) {}

Interface::RootContainer::~RootContainer() = default;

Interface* Interface::RootContainer::getInterface() const
{
    return interface;
}

Interface::Interface(Application* application)
    : root(std::make_unique<RootContainer>(this)), application(application),
      windowManager(std::make_shared<X11WindowManager>())
{
    // The root covers the whole window, so it draws without clipping.
    root->setClippingEnabled(false);
}

Interface::~Interface()
{
    // Does what close does, but only while the window is open, so a closed interface notifies
    // nothing twice.
    if (isOpen())
    {
        root->fireStateEvent(StateEvent::InterfaceClosing);
        application->notifyInterfaceClosing();
        renderWindow().close();
    }
}

sf::RenderWindow& Interface::renderWindow() const
{
    // SFML's windows need the display even before they open: made on first use, so an interface
    // that never opens a window works without one.
    if (!window)
    {
        window = std::make_unique<sf::RenderWindow>();
        // The layer is made with the window and wraps it; draw sets its view every frame.
        layer = std::make_unique<kvn::RenderTarget>(*window);
    }
    return *window;
}

void Interface::setWindowManager(std::shared_ptr<WindowManager> manager)
{
    windowManager = std::move(manager);
}

void Interface::createWindow()
{
    // SFML's defaults: no depth, stencil or anti-aliasing.
    const sf::ContextSettings settings;
    if (fullscreen)
    {
        // Fullscreen uses the closest mode the system lists, not the exact size requested.
        renderWindow().create(findFullscreenMode(size), title, sf::Style::Fullscreen, settings);
    }
    else
    {
        const sf::Vector2u fitted = fitWindowSize(size, sizeOrigin);
        if (fitted != size)
            size = windowedSize = fitted;
        renderWindow().create(sf::VideoMode(size.x, size.y, 32), title,
                              sf::Style::Titlebar | sf::Style::Resize | sf::Style::Close, settings);
        // A maximize requested while closed is applied here. Then, just as in setMaximized, the
        // interface waits for the window manager's Resized.
        if (maximizeRequest && isOpen())
        {
            if (!windowManager->isMaximized(renderWindow().getSystemHandle()))
            {
                windowManager->setMaximized(renderWindow().getSystemHandle(), true);
                placementPending = true;
                placementMaximized = true;
                sizeBeforePlacement = renderWindow().getSize();
                size = windowedSize = renderWindow().getSize();
                resizeRoot();
            }
        }
        // Cleared whether or not the request took effect.
        maximizeRequest = false;
    }
    // Handle 0 when creation failed and the window is not open.
    keyReader.attach(isOpen() ? renderWindow().getSystemHandle() : 0);
    position = renderWindow().getPosition();
    // Read back from the window, since the system may give a size other than the one asked for.
    size = renderWindow().getSize();
    renderWindow().setMouseCursorVisible(cursorVisible);
    renderWindow().setVerticalSyncEnabled(verticalSync);
}

void Interface::close()
{
    // Returns early when already closed, so a Closed event after close repeats no notification.
    if (!isOpen())
        return;
    root->fireStateEvent(StateEvent::InterfaceClosing);
    application->notifyInterfaceClosing();
    renderWindow().close();
}

void Interface::resizeRoot()
{
    root->setSize(static_cast<float>(size.x), static_cast<float>(size.y));
}

void Interface::update()
{
    position = renderWindow().getPosition();
    sf::Event event;
    while (renderWindow().pollEvent(event))
    {
        dispatchEvent(event);
        // A Closed event ends this interface's frame: no more events, no update, no drawing.
        if (!isOpen())
            return;
    }
    // Reset every frame, so the root stays unclipped whatever set it.
    root->setClippingEnabled(false);
    // Follows any Resized event handled above before the tree updates and draws.
    resizeRoot();
    root->fireUpdate();
    if (root->needsRepaint())
        root->repaint();
    onUpdate();
    draw();
}

void Interface::redraw()
{
    // Draws without polling events or firing the update channel.
    onUpdate();
    draw();
}

void Interface::draw()
{
    renderWindow().clear(sf::Color(0, 0, 0, 255));
    // One unit is one pixel; the view's scissor stays the default one.
    layer->setView(kvn::View(sf::FloatRect(0.f, 0.f, static_cast<float>(size.x), static_cast<float>(size.y))));
    sf::RenderStates states;
    // The application's texture 0 goes to the root's render in the render states.
    states.texture = application->getTexture(0);
    root->render(renderWindow(), states);
    renderWindow().display();
}

std::int32_t Interface::toMouseButton(std::int32_t button)
{
    // Example: 3 stays 3; 7 and -1 both become 5.
    return button >= 0 && button <= 4 ? button : 5;
}

KeyEvent Interface::makeKeyEvent(const sf::Event::KeyEvent& event, std::uint32_t kind, bool pressed)
{
    const sf::Time now = getProcessTime();
    // Taken for every key event, so the reader stays in step with SFML's queue.
    const int keycode = keyReader.takeKeycode(pressed);
    KeyEvent result{};
    result.kind = kind;
    // An SFML code of Unknown falls back to the native keycode, when the reader has one; otherwise
    // the SFML code number is the key.
    if (event.code == sf::Keyboard::Unknown && keycode >= 0)
        result.key = Key::fromNative(keycode);
    else
        result.key = Key(static_cast<std::int32_t>(event.code));
    result.character = 0;
    // SFML does not say when the key message was generated: the event is stamped when polled.
    result.timestamp = now;
    return result;
}

void Interface::dispatchEvent(const sf::Event& event)
{
    auto mouseEvent = [](std::uint32_t kind, float x, float y) {
        MouseEvent e{};
        e.kind = kind;
        e.x = x;
        e.y = y;
        return e;
    };
    auto fireController = [this](std::uint32_t kind, unsigned id, unsigned button, float position) {
        ControllerEvent e{};
        e.kind = kind;
        e.controller = id;
        e.index = button;
        e.position = position;
        root->fireControllerEvent(e);
    };

    switch (event.type)
    {
    case sf::Event::Closed:
        close();
        break;
    case sf::Event::Resized:
        // Stored for every Resized; the next update resizes the root to it.
        size = sf::Vector2u(event.size.width, event.size.height);
        // The window manager's answer to a maximize or restore request: a new size, with the
        // requested state shown. A Resized of the size the window already had (such as the one
        // of its mapping) is no answer, nor is an ordinary resize while the request waits (with
        // no window manager it waits for good).
        if (placementPending && size != sizeBeforePlacement &&
            windowManager->isMaximized(renderWindow().getSystemHandle()) == placementMaximized)
        {
            // In fullscreen the windowed size is kept for a later return to a window.
            if (!fullscreen)
                windowedSize = size;
            placementPending = false;
        }
        break;
    case sf::Event::LostFocus:
        focused = false;
        break;
    case sf::Event::GainedFocus:
        focused = true;
        break;
    case sf::Event::TextEntered:
    {
        KeyEvent e{};
        e.kind = KeyEvent::Text;
        e.key = Key::none();
        e.character = event.text.unicode;
        e.timestamp = getProcessTime();
        root->fireKeyEvent(e);
        break;
    }
    case sf::Event::KeyPressed:
        root->fireKeyEvent(makeKeyEvent(event.key, KeyEvent::Pressed, true));
        break;
    case sf::Event::KeyReleased:
        root->fireKeyEvent(makeKeyEvent(event.key, KeyEvent::Released, false));
        break;
    case sf::Event::MouseWheelScrolled:
    {
        // Any other wheel gives kind 0, which no listener's mask takes.
        std::uint32_t kind = 0;
        if (event.mouseWheelScroll.wheel == sf::Mouse::VerticalWheel)
            kind = MouseEvent::VerticalWheel;
        else if (event.mouseWheelScroll.wheel == sf::Mouse::HorizontalWheel)
            kind = MouseEvent::HorizontalWheel;
        MouseEvent e = mouseEvent(kind, static_cast<float>(event.mouseWheelScroll.x),
                                 static_cast<float>(event.mouseWheelScroll.y));
        // Written after the other fields, because wheelDelta shares storage with button.
        e.wheelDelta = event.mouseWheelScroll.delta;
        root->fireMouseEvent(e);
        break;
    }
    case sf::Event::MouseButtonPressed:
    case sf::Event::MouseButtonReleased:
    {
        MouseEvent e = mouseEvent(event.type == sf::Event::MouseButtonPressed ? MouseEvent::ButtonPressed
                                                                             : MouseEvent::ButtonReleased,
                                 static_cast<float>(event.mouseButton.x), static_cast<float>(event.mouseButton.y));
        // Buttons above 4, and any unknown ones, arrive as 5.
        e.button = toMouseButton(static_cast<std::int32_t>(event.mouseButton.button));
        root->fireMouseEvent(e);
        break;
    }
    case sf::Event::MouseMoved:
        root->fireMouseEvent(
            mouseEvent(MouseEvent::Moved, static_cast<float>(event.mouseMove.x), static_cast<float>(event.mouseMove.y)));
        break;
    case sf::Event::MouseEntered:
    case sf::Event::MouseLeft:
    {
        // SFML's enter and leave events carry no position, so the pointer position is asked for at
        // dispatch time.
        sf::Vector2i at = sf::Mouse::getPosition(renderWindow());
        root->fireMouseEvent(mouseEvent(event.type == sf::Event::MouseEntered ? MouseEvent::Entered : MouseEvent::Left,
                                       static_cast<float>(at.x), static_cast<float>(at.y)));
        break;
    }
    case sf::Event::JoystickButtonPressed:
        // Button events carry position 0.
        fireController(ControllerEvent::ButtonPressed, event.joystickButton.joystickId, event.joystickButton.button, 0.f);
        break;
    case sf::Event::JoystickButtonReleased:
        fireController(ControllerEvent::ButtonReleased, event.joystickButton.joystickId, event.joystickButton.button,
                       0.f);
        break;
    case sf::Event::JoystickMoved:
        fireController(ControllerEvent::Moved, event.joystickMove.joystickId,
                       static_cast<unsigned>(event.joystickMove.axis), event.joystickMove.position);
        break;
    case sf::Event::JoystickConnected:
        fireController(ControllerEvent::Connected, event.joystickConnect.joystickId, 0, 0.f);
        break;
    case sf::Event::JoystickDisconnected:
        fireController(ControllerEvent::Disconnected, event.joystickConnect.joystickId, 0, 0.f);
        break;
    default: // the old wheel event, touch and sensors
        break;
    }
    // Runs for every event, including a Closed one that has already closed the window.
    onEvent(event);
}

// Does nothing by default; the same holds for onUpdate.
void Interface::onEvent(const sf::Event&) {}

void Interface::onUpdate() {}

void Interface::setMode(sf::Vector2u newSize, bool newFullscreen, std::string origin)
{
    sizeOrigin = std::move(origin);
    // Switching into or out of fullscreen needs a new window, because the style is fixed at
    // creation.
    if (isOpen() && (fullscreen || newFullscreen))
    {
        // Re-created directly: no InterfaceClosing, no last-window check.
        renderWindow().close();
        size = newSize;
        // The new window is counted as focused until a LostFocus event says otherwise.
        focused = true;
        fullscreen = newFullscreen;
        createWindow();
        size = renderWindow().getSize();
        resizeRoot();
    }
    else if (isOpen())
    {
        // From windowed to windowed, the open window is resized in place to the fitted size.
        renderWindow().setSize(fitWindowSize(newSize, sizeOrigin));
        size = renderWindow().getSize();
        resizeRoot();
    }
    else
    {
        // While closed, the values are only stored; createWindow uses them when it next runs.
        size = newSize;
        fullscreen = newFullscreen;
    }
    // windowedSize keeps the last windowed size across fullscreen periods.
    if (!newFullscreen)
        windowedSize = size;
}

void Interface::setMaximized(bool maximized)
{
    if (!isOpen())
    {
        // Stored for createWindow to apply once the window exists.
        maximizeRequest = maximized;
        return;
    }
    // Does nothing in fullscreen, or when the window is already in the requested state.
    if (fullscreen || windowManager->isMaximized(renderWindow().getSystemHandle()) == maximized)
        return;
    windowManager->setMaximized(renderWindow().getSystemHandle(), maximized);
    placementPending = true;
    placementMaximized = maximized;
    // The size before the request, so that a Resized of this same size is not taken as the answer.
    sizeBeforePlacement = renderWindow().getSize();
    size = windowedSize = renderWindow().getSize();
    resizeRoot();
}

bool Interface::isMaximized()
{
    // While closed, reports the pending request.
    if (!isOpen())
        return maximizeRequest;
    return windowManager->isMaximized(renderWindow().getSystemHandle());
}

bool Interface::isMinimized()
{
    return isOpen() && windowManager->isMinimized(renderWindow().getSystemHandle());
}

void Interface::setTitle(const sf::String& newTitle)
{
    title = newTitle;
    if (isOpen())
        renderWindow().setTitle(title);
}

void Interface::setIcon(const sf::Image& icon)
{
    // While closed, the icon is dropped, not stored.
    if (isOpen())
        renderWindow().setIcon(icon.getSize().x, icon.getSize().y, icon.getPixelsPtr());
}

void Interface::setMouseCursorVisible(bool visible)
{
    // Returns early when the value is unchanged, so the window is not called again.
    if (visible == cursorVisible)
        return;
    cursorVisible = visible;
    if (isOpen())
        renderWindow().setMouseCursorVisible(visible);
}

void Interface::setVerticalSyncEnabled(bool enabled)
{
    if (enabled == verticalSync)
        return;
    verticalSync = enabled;
    if (isOpen())
        renderWindow().setVerticalSyncEnabled(enabled);
}

sf::Vector2u Interface::fitWindowSize(sf::Vector2u wanted, const std::string& origin)
{
    // X keeps sizes in 16 bits and its client library asserts on some sizes beyond 32,767; the
    // GL driver renders (and a screenshot copies) no more than its largest texture. A window
    // never needs more than the screen it shows on. Where neither screen nor driver answers,
    // 16,384 (well inside X's limits) bounds each side.
    const sf::VideoMode desktop = sf::VideoMode::getDesktopMode();
    const unsigned texture = sf::Texture::getMaximumSize();
    const auto largestSide = [texture](unsigned screen) {
        // Example: a desktop of 1920 with a texture limit of 16384 gives 1920; a desktop of 0 with
        // 8192 gives 8192; both 0 give 16384.
        unsigned side = screen > 0 ? screen : 16384u;
        return texture > 0 ? std::min(side, texture) : side;
    };
    const sf::Vector2u largest(largestSide(desktop.width), largestSide(desktop.height));
    // A zero side becomes 1. Example: asking for 0 x 5000 with a limit of 1920 x 1080 gives 1 x
    // 1080.
    const sf::Vector2u fitted(std::clamp(wanted.x, 1u, largest.x), std::clamp(wanted.y, 1u, largest.y));
    // A negative side from the settings arrives here as a huge unsigned one: shown as given.
    if (fitted != wanted)
        Logger("gui3").warn("{}: a window of {} x {} does not fit this screen and graphics driver; it opens as {} x {}",
                            origin, static_cast<std::int32_t>(wanted.x), static_cast<std::int32_t>(wanted.y),
                            fitted.x, fitted.y);
    return fitted;
}

sf::VideoMode Interface::findFullscreenMode(sf::Vector2u wanted)
{
    const std::vector<sf::VideoMode>& modes = sf::VideoMode::getFullscreenModes();
    // With no listed modes, the desktop mode is used as it is.
    if (modes.empty())
        return sf::VideoMode::getDesktopMode();
    const sf::VideoMode* best = nullptr;
    long long bestScore = 0;
    for (const sf::VideoMode& mode : modes)
    {
        // Distance in width plus height, less the bit depth, so deeper colour wins at equal
        // distance. Example: wanting 1280 x 720, a 1280 x 720 x 32 mode scores -32, and a 1366 x
        // 768 x 32 mode scores 86 + 48 - 32 = 102.
        long long score = std::llabs(static_cast<long long>(mode.width) - wanted.x) +
                          std::llabs(static_cast<long long>(mode.height) - wanted.y) - mode.bitsPerPixel;
        // The strict < keeps the first of equal scores.
        if (!best || score < bestScore)
        {
            best = &mode;
            bestScore = score;
        }
    }
    return *best;
}

} // namespace gui3
