#pragma once

#include <memory>

#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class AbstractGameWindow;
}

namespace lua
{
    // The `window` table: one function per operation of the game window it was built over.
    class WindowBridge : public AbstractBridge
    {
    public:
        explicit WindowBridge(std::shared_ptr<kvn::AbstractGameWindow> window);

        void registerFunctions(StateHandle& state) override;

        const std::shared_ptr<kvn::AbstractGameWindow>& getWindow() const { return window; }

    private:
        std::shared_ptr<kvn::AbstractGameWindow> window;
    };
}
