/*
 * Turns each Galaxy game-join callback into a single pending request that poll hands out once. A
 * connection string with the lobby prefix becomes a lobby identity, and any other string is kept
 * as text.
 */
#include "platform/gog/GogJoinRequestHandler.hpp"

#include <string_view>
#include <utility>

#include "platform/gog/Identity.hpp"

namespace kvn::gog
{
    namespace
    {
        constexpr std::string_view LobbyPrefix = "-connect-lobby-";
    }

    GogJoinRequestHandler::GogJoinRequestHandler(GogAPI* api)
        : Listener<galaxy::api::IGameJoinRequestedListener>(api, true), logger("GogJoinRequestHandler")
    {
    }

    bool GogJoinRequestHandler::poll(Request& request)
    {
        if (pending.type == NoRequest)
            return false;
        request = std::move(pending);
        pending = Request();
        return true;
    }

    void GogJoinRequestHandler::OnGameJoinRequested(galaxy::api::GalaxyID, const char* connectionString)
    {
        pending = Request();
        const std::string_view text = connectionString ? connectionString : "";
        // For example, "-connect-lobby-123" gives a Lobby request read from "123". A null string
        // counts as empty and becomes an OtherText request with empty text.
        if (text.substr(0, LobbyPrefix.size()) == LobbyPrefix)
        {
            pending.type = Lobby;
            pending.lobbyID = readIdentity(text.substr(LobbyPrefix.size()), true);
            return;
        }
        pending.type = OtherText;
        pending.text = std::string(text);
    }
}
