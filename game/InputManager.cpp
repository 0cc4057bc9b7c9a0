/*
 * Turns the toolkit's mouse, key, controller, focus and update callbacks on one widget into
 * per-game input state that the game reads through getters. The event listeners fill two layers:
 * lasting state (held keys, held buttons, axes, connected controllers, queued key transitions) and
 * per-frame state (keys and buttons that went down, typed text, wheel sums). resetFrame runs from
 * the widget's update callback and clears the per-frame layer, and it also clears the held layer
 * when the interface has lost focus. Controller records live in a vector indexed by controller id
 * that grows on demand. controllerSetupCounter rises whenever a controller becomes connected or a
 * disconnect arrives, so readers can notice a change.
 */
#include "game/InputManager.hpp"

#include <SFML/System/String.hpp>
#include <SFML/Window/Joystick.hpp>

#include "gui3/Interface.hpp"
#include "gui3/Widget.hpp"

namespace kvn
{
    namespace
    {
        constexpr std::int32_t KeyV = 21;
        constexpr std::uint32_t CR = 13;
        constexpr std::uint32_t LF = 10;
    }

    // The subscriptions are kept as members, tying each listener to the lifetime of the manager
    // its lambda captures; the mouse monitor attaches at -50, after this manager's key, mouse and
    // controller listeners.
    InputManager::InputManager(gui3::Widget* widget) : widget(widget), mouse(*widget, -50)
    {
        mouseSubscription = widget->addMouseListener([this](const gui3::MouseEvent& e) { onMouseEvent(e); },
                                                     gui3::AllKinds, -100);
        keySubscription = widget->addKeyListener([this](const gui3::KeyEvent& e) { onKeyEvent(e); }, gui3::AllKinds, -100);
        controllerSubscription = widget->addControllerListener(
            [this](const gui3::ControllerEvent& e) { onControllerEvent(e); }, gui3::AllKinds, -100);
        updateSubscription = widget->addUpdateListener([this] { resetFrame(); }, 100);
        stateSubscription = widget->addStateListener([this](const gui3::StateEvent& e) { onStateEvent(e); },
                                                     gui3::StateEvent::FocusGained | gui3::StateEvent::FocusLost, 0);
    }

    InputManager::~InputManager() = default;

    std::set<gui3::Key> InputManager::getKeysDown() const
    {
        // Example: a key pressed and released within one frame is gone from keysDown but still in
        // keysPressed, so the union reports it until the reset.
        std::set<gui3::Key> keys = keysDown;
        keys.insert(keysPressed.begin(), keysPressed.end());
        return keys;
    }

    std::vector<InputManager::TimedKeyEvent> InputManager::pollKeyEvents()
    {
        std::vector<TimedKeyEvent> taken;
        taken.swap(keyEvents);
        return taken;
    }

    const InputManager::Controller& InputManager::getController(std::uint32_t id) const
    {
        // One function-local instance, built on first use and shared by every manager:
        // disconnected, unnamed, no buttons, all axes 0.
        static const Controller empty;
        return id < controllers.size() ? controllers[id] : empty;
    }

    void InputManager::onMouseEvent(const gui3::MouseEvent& event)
    {
        // The mouse monitor follows the other kinds itself.
        if (event.kind == gui3::MouseEvent::HorizontalWheel)
            wheel.x += event.wheelDelta;
        else if (event.kind == gui3::MouseEvent::VerticalWheel)
            wheel.y += event.wheelDelta;
    }

    void InputManager::onKeyEvent(const gui3::KeyEvent& event)
    {
        switch (event.kind)
        {
        case gui3::KeyEvent::Pressed:
            // An auto-repeated press of a held key is no new transition.
            if (!keysDown.contains(event.key))
            {
                keysPressed.insert(event.key);
                keyEvents.push_back({event.key, false, event.timestamp});
                keysDown.insert(event.key);
            }
            // Ctrl+Alt+V is what AltGr+V gives on many layouts: that is typing, not a paste.
            if (event.key.getCode() == KeyV &&
                (keysDown.contains(gui3::Key(37)) || keysDown.contains(gui3::Key(41))) &&
                !keysDown.contains(gui3::Key(39)) && !keysDown.contains(gui3::Key(43)))
                paste();
            break;
        case gui3::KeyEvent::Released:
            keyEvents.push_back({event.key, true, event.timestamp});
            keysDown.erase(event.key);
            break;
        case gui3::KeyEvent::Text:
            // CR and CR LF both arrive as one LF.
            if (event.character == CR)
                text.push_back(LF);
            else if (!(event.character == LF && lastCharacter == CR))
                text.push_back(event.character);
            lastCharacter = event.character;
            break;
        default:
            break;
        }
    }

    void InputManager::paste()
    {
        if (!clipboardReader)
            return;
        const std::string utf8 = clipboardReader();
        const sf::String decoded = sf::String::fromUtf8(utf8.begin(), utf8.end());
        // Pasted text goes in as it is: no CR folding, and lastCharacter stays.
        for (const sf::Uint32 c : decoded)
            text.push_back(c);
    }

    void InputManager::onControllerEvent(const gui3::ControllerEvent& event)
    {
        const std::uint32_t id = event.controller;
        // Any event for an unseen id grows the vector: id 3 with one record resizes to four, and
        // the new records are default and disconnected.
        if (controllers.size() <= id)
            controllers.resize(static_cast<std::size_t>(id) + 1);
        Controller& record = controllers[id];
        switch (event.kind)
        {
        case gui3::ControllerEvent::Connected:
            markConnected(id);
            break;
        case gui3::ControllerEvent::Disconnected:
            // Counted on every disconnect event, even for a controller already marked
            // disconnected, unlike markConnected, which counts only a change.
            ++controllerSetupCounter;
            connectedControllers.erase(id);
            record.connected = false;
            // The name and the vendor and product ids are kept, so a disconnected record still
            // reports the last device seen.
            record.axes.fill(0.f);
            record.buttonsDown.clear();
            record.buttonsPressed.clear();
            break;
        case gui3::ControllerEvent::ButtonPressed:
            markConnected(id);
            record.buttonsDown.insert(event.index);
            record.buttonsPressed.insert(event.index);
            break;
        case gui3::ControllerEvent::ButtonReleased:
            markConnected(id);
            record.buttonsDown.erase(event.index);
            break;
        case gui3::ControllerEvent::Moved:
            markConnected(id);
            // An axis index of AxisCount or more is dropped, though the event has still marked the
            // controller connected.
            if (event.index < AxisCount)
                record.axes[event.index] = event.position;
            break;
        default:
            break;
        }
    }

    // A controller whose connect event was missed becomes connected on its first button or axis
    // event.
    void InputManager::markConnected(std::uint32_t id)
    {
        Controller& record = controllers[id];
        // An already connected controller keeps its held buttons and axes; only the switch from
        // disconnected resets them.
        if (record.connected)
            return;
        record.axes.fill(0.f);
        record.buttonsDown.clear();
        record.buttonsPressed.clear();
        connectedControllers.insert(id);
        record.connected = true;
        ++controllerSetupCounter;
        // The library keeps a fixed number of joystick slots and does not check the id itself.
        if (id < sf::Joystick::Count)
        {
            // Read only on the switch to connected; ids at or above the slot count keep their
            // earlier or default name and ids.
            const sf::Joystick::Identification identification = sf::Joystick::getIdentification(id);
            record.name = identification.name.toAnsiString();
            record.vendorId = identification.vendorId;
            record.productId = identification.productId;
        }
    }

    void InputManager::onStateEvent(const gui3::StateEvent& event)
    {
        if (event.kind == gui3::StateEvent::FocusGained)
            logger.trace("Keyboard focus gained");
        else
            logger.trace("Keyboard focus lost");
    }

    void InputManager::resetFrame()
    {
        ++frameResets;
        keysPressed.clear();
        for (Controller& controller : controllers)
            controller.buttonsPressed.clear();
        text.clear();
        // Releases are not delivered while the window is not focused: treat every held key,
        // button and axis as let go. A widget outside any interface (an extra instance's game)
        // has no window focus to lose.
        const gui3::Interface* interface = widget->getInterface();
        if (interface && !interface->hasFocus())
        {
            keysDown.clear();
            for (Controller& controller : controllers)
            {
                controller.buttonsDown.clear();
                controller.axes.fill(0.f);
            }
        }
        // The wheel sums start from zero for the next frame whether or not the interface has
        // focus.
        wheel = sf::Vector2f();
    }
}
