#pragma once

#include <cstdint>

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"
#include "script/lua/Reference.hpp"

namespace kvn
{
    class InputManager;
}

namespace lua
{
    // The `input` table over the game's input manager. Scripts see keys by lookup index (key
    // value + 2); keys with negative values never appear.
    class InputBridge : public AbstractBridge
    {
    public:
        explicit InputBridge(kvn::InputManager* input) : input(input) {}
        void registerFunctions(StateHandle& state) override;

        // The whole input state of the frame; takes the pending key events. Nil on failure.
        Object getInput(lua_State* L);
        // True when the controller set changed since the previous call (and on the first call).
        bool controllerSetupChanged();
        Object getConnectedControllers(lua_State* L);
        static Object getKeyboardLookupTable(lua_State* L);
        static std::string getNativeKeyName(std::int64_t index);

    private:
        kvn::InputManager* input;
        std::int64_t lastSetupCounter = -1;
        Logger logger{"InputBridge"};
    };
}
