#pragma once

#include "script/lua/AbstractBridge.hpp"

class ArrayContext;

namespace lua
{
    // The `array` table: array.getContext gives scripts their game's array context id, which
    // they pass to the kvnC_array_ functions.
    class ArrayBridge : public AbstractBridge
    {
    public:
        explicit ArrayBridge(ArrayContext* context);

        void registerFunctions(StateHandle& state) override;

    private:
        ArrayContext* context;
    };
}
