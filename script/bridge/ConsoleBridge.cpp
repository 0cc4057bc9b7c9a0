/*
 * Registers console.getLineAsync as a function that takes no arguments and always returns Nil.
 */
#include "script/bridge/ConsoleBridge.hpp"

namespace lua
{
    ConsoleBridge::ConsoleBridge() = default;

    void ConsoleBridge::registerFunctions(StateHandle& state)
    {
        registerFunction(state, "console.getLineAsync", []() { return Nil; });
    }
}
