#pragma once

#include <cstdint>

#include "core/CallbackManager.hpp"

namespace gui3
{
    class Widget;
}

namespace kvn
{
    // The input state of one game, kept from the events routed to the game's widget.
    //
    // For now the least the game object needs: the per-frame reset, which runs at priority 100
    // after the frame's other callbacks of the widget (audio clean-up, game update, network
    // pump), so the scripts see the frame's input before it goes. Keys, text, mouse and
    // controllers come with the input table.
    class InputManager
    {
    public:
        // The widget must outlive the manager.
        explicit InputManager(gui3::Widget* widget);
        virtual ~InputManager();
        InputManager(const InputManager&) = delete;
        InputManager& operator=(const InputManager&) = delete;

        // How many per-frame resets have run.
        std::uint64_t getFrameResetCount() const { return frameResets; }

    private:
        void resetFrame();

        std::uint64_t frameResets = 0;
        CallbackManager<>::ScopedSubscription updateSubscription;
    };
}
