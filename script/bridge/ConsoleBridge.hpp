#pragma once

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace lua
{
    // The `console` table of the headless server. Its one function reads nothing and answers nil.
    class ConsoleBridge : public AbstractBridge
    {
    public:
        ConsoleBridge();

        void registerFunctions(StateHandle& state) override;

    private:
        Logger logger{"ConsoleBridge"};
    };
}
