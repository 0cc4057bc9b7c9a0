#pragma once

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class AbstractGame;
}

namespace lua
{
    // The `userStats` table: the signed-in user's statistics and achievements on whatever
    // platform the game answers with (the null statistics read 0 and false and refuse writes).
    // Refused writes are no script errors.
    class UserStatsBridge : public AbstractBridge
    {
    public:
        explicit UserStatsBridge(kvn::AbstractGame* game);

        void registerFunctions(StateHandle& state) override;

    private:
        kvn::AbstractGame* game;
        Logger logger{"UserStatsBridge"};
    };
}
