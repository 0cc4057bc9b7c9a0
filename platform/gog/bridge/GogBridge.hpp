#pragma once

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn::gog
{
    class GogAPI;
}

namespace lua
{
    // The `gog` table: sign-in, the user's identity, name and token, and the friends list with
    // invitations. Identities cross as unsigned decimal text; an argument that does not begin
    // with a digit reads as 0. A missing Galaxy interface gives neutral results, never an error.
    class GogBridge : public AbstractBridge
    {
    public:
        explicit GogBridge(kvn::gog::GogAPI* api);

        void registerFunctions(StateHandle& state) override;

    private:
        // A table of the columns "id", "userName", "status" and "inGame"; nil without the
        // friends interface or when reading the list fails.
        Object listFriends(lua_State* L);

        kvn::gog::GogAPI* api;
        Logger logger{"GogBridge"};
    };
}
