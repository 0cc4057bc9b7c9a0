#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <SFML/System/Time.hpp>
#include <SFML/System/Vector2.hpp>

#include "core/CallbackManager.hpp"
#include "core/Logger.hpp"
#include "gui3/Container.hpp"
#include "gui3/Events.hpp"
#include "gui3/Key.hpp"

namespace kvn
{
    // The input state of one game, kept from the events the toolkit routes to the game's widget:
    // keys held and keys that went down this frame, timed key transitions, typed text, the mouse,
    // wheel movement and game controllers.
    //
    // Its event listeners run at priority -100, before any other listener of the widget. Its
    // per-frame reset runs at priority 100, after the frame's other callbacks of the widget
    // (audio clean-up, game update with the script tick, network pump), so the scripts see the
    // frame's input before it goes. Everything runs on the game's thread.
    class InputManager
    {
    public:
        struct TimedKeyEvent
        {
            gui3::Key key;
            bool released = false;
            sf::Time timestamp; // on the process clock, from the key event
        };

        static constexpr std::size_t AxisCount = 32;

        struct Controller
        {
            std::string name;
            std::uint32_t vendorId = 0;
            std::uint32_t productId = 0;
            std::uint32_t instanceId = 0; // nothing assigns it
            bool connected = false;
            std::set<std::uint32_t> buttonsDown;
            std::set<std::uint32_t> buttonsPressed; // went down this frame
            std::array<float, AxisCount> axes{};
        };

        // The widget must outlive the manager.
        explicit InputManager(gui3::Widget* widget);
        virtual ~InputManager();
        InputManager(const InputManager&) = delete;
        InputManager& operator=(const InputManager&) = delete;

        // Where a paste (Ctrl+V) reads its UTF-8 text; without one a paste adds nothing.
        void setClipboardReader(std::function<std::string()> reader) { clipboardReader = std::move(reader); }

        // Held keys united with the keys that went down this frame, so a key pressed and released
        // within one frame still reads as down for that frame.
        std::set<gui3::Key> getKeysDown() const;
        sf::Vector2f getMousePosition() const { return mouse.getPosition(); }
        bool isMouseOver() const { return mouse.isMouseOver(); }
        // 0 left, 1 right, 2 middle, 3 and 4 the extra buttons.
        bool isMouseButtonPressed(unsigned button) const { return mouse.isButtonPressed(button); }
        // Horizontal and vertical wheel movement summed over this frame.
        sf::Vector2f getWheelDelta() const { return wheel; }
        const std::vector<std::uint32_t>& getText() const { return text; }
        // Takes every key transition not yet taken; the reset does not clear them.
        std::vector<TimedKeyEvent> pollKeyEvents();
        const std::set<std::uint32_t>& getConnectedControllers() const { return connectedControllers; }
        // An id past the known records gives one shared empty record.
        const Controller& getController(std::uint32_t id) const;
        std::size_t getControllerRecordCount() const { return controllers.size(); }
        std::uint32_t getControllerSetupCounter() const { return controllerSetupCounter; }

        // How many per-frame resets have run.
        std::uint64_t getFrameResetCount() const { return frameResets; }

    private:
        void onMouseEvent(const gui3::MouseEvent& event);
        void onKeyEvent(const gui3::KeyEvent& event);
        void onControllerEvent(const gui3::ControllerEvent& event);
        void onStateEvent(const gui3::StateEvent& event);
        void resetFrame();
        void paste();
        void markConnected(std::uint32_t id);

        gui3::Widget* widget;
        gui3::MouseMonitor mouse;
        std::set<gui3::Key> keysDown;
        std::set<gui3::Key> keysPressed;
        std::vector<TimedKeyEvent> keyEvents;
        sf::Vector2f wheel;
        std::uint32_t controllerSetupCounter = 0;
        std::set<std::uint32_t> connectedControllers;
        std::vector<Controller> controllers;
        gui3::Widget::MouseChannel::ScopedSubscription mouseSubscription;
        gui3::Widget::KeyChannel::ScopedSubscription keySubscription;
        gui3::Widget::ControllerChannel::ScopedSubscription controllerSubscription;
        gui3::Widget::UpdateChannel::ScopedSubscription updateSubscription;
        gui3::Widget::StateChannel::ScopedSubscription stateSubscription;
        std::vector<std::uint32_t> text;
        std::uint32_t lastCharacter = 0;
        std::uint64_t frameResets = 0;
        std::function<std::string()> clipboardReader;
        Logger logger{"InputManager"};
    };
}
