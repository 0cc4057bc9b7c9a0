#include "game/InputManager.hpp"

#include "gui3/Widget.hpp"

namespace kvn
{
    InputManager::InputManager(gui3::Widget* widget)
    {
        updateSubscription = widget->addUpdateListener([this] { resetFrame(); }, 100);
    }

    InputManager::~InputManager() = default;

    void InputManager::resetFrame() { ++frameResets; }
}
