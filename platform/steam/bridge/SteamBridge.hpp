#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <variant>

#include "script/lua/AbstractBridge.hpp"

namespace kvn::steam
{
    class SteamHolder;
}

namespace lua
{
    // The `steam` table: the signed-in user, friends, overlay pages, cloud files and tickets.
    // Every function answers a neutral value (false, 0, "", nil) while the game has no Steam API
    // object, and none raises the missing-platform error. Ids travel as decimal text.
    class SteamBridge : public AbstractBridge
    {
    public:
        explicit SteamBridge(kvn::steam::SteamHolder* holder);

        void registerFunctions(StateHandle& state) override;

    private:
        // nil while waiting, false for a failure, else the ticket's bytes.
        using TicketPoll = std::variant<NilType, bool, std::string>;

        bool available() const;
        std::tuple<double, double, std::int32_t> getAvatar(const std::string& user) const;
        bool getAvatarData(std::int32_t image, std::int32_t context, std::int32_t array) const;
        Object listFriends(lua_State* L) const;
        bool openOverlayToUser(const char* dialog, const std::string& user) const;
        bool requestAppTicket(const std::string& data) const;
        TicketPoll pollAppTicket() const;
        TicketPoll pollAuthTicket(std::uint32_t handle) const;

        kvn::steam::SteamHolder* holder;
    };
}
