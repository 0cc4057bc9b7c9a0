#pragma once

#include <cstdint>
#include <string>

#include "script/lua/AbstractBridge.hpp"

namespace kvn::steam
{
    class SteamHolder;
    class SteamWorkshop;
}

namespace lua
{
    // The `steam.workshop` table: Workshop items, their details, the user's publications and
    // publishing. Item ids, user ids and update handles travel as decimal text. Without a Steam
    // API object every function answers its neutral value and raises nothing.
    class SteamWorkshopBridge : public AbstractBridge
    {
    public:
        explicit SteamWorkshopBridge(kvn::steam::SteamHolder* holder);

        void registerFunctions(StateHandle& state) override;

    private:
        // The game's workshop, or null when the game has no Steam API object.
        kvn::steam::SteamWorkshop* workshop() const;
        Object getMetadata(lua_State* L, const std::string& id);
        Table pollUpdateProgress(lua_State* L, const std::string& handle);
        void trackPlaytime(lua_State* L, const Object& items, bool start);

        kvn::steam::SteamHolder* holder;
    };
}
