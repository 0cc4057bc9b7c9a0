#pragma once

#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class InputManager;
}

namespace lua
{
    // The `input` table over the game's input manager; its functions come with the input table
    // itself.
    class InputBridge : public AbstractBridge
    {
    public:
        explicit InputBridge(kvn::InputManager* input) : input(input) {}
        void registerFunctions(StateHandle&) override {}

    private:
        kvn::InputManager* input;
    };
}
