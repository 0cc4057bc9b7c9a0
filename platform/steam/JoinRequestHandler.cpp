/*
 * Turns the platform's two join notifications into one pending JoinRequest that the game fetches
 * by polling; each callback overwrites the pending request, and poll hands it over and resets it
 * to type 0.
 */
#include "platform/steam/JoinRequestHandler.hpp"

#include <cstddef>
#include <cstring>

#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::steam
{

JoinRequestHandler::JoinRequestHandler()
{
    logger.debug("Initializing Steam join request callbacks");
    // The handles are members, so both callbacks stay registered for the handler's lifetime; the
    // lambdas capture this.
    lobbyInviteCallback = priv::makeCallbackHandle([this](void* data, bool) { onLobbyInvite(data); },
                                                   SteamLobbyInviteAcceptedCallback, sizeof(SteamLobbyInviteAccepted));
    richPresenceCallback = priv::makeCallbackHandle([this](void* data, bool) { onRichPresenceJoin(data); },
                                                    SteamRichPresenceJoinCallback, sizeof(SteamRichPresenceJoin));
}

bool JoinRequestHandler::poll(JoinRequest& out)
{
    if (pending.type == 0)
        return false;
    out = std::move(pending);
    // Reset after the move, since a moved-from string is left in a valid but unspecified state.
    pending = JoinRequest();
    return true;
}

void JoinRequestHandler::onLobbyInvite(const void* data)
{
    SteamLobbyInviteAccepted invite;
    std::memcpy(&invite, data, sizeof(invite));
    pending = JoinRequest{1, invite.lobbySteamID, std::string()};
    logger.debug("Received join request for lobby {}", invite.lobbySteamID);
}

void JoinRequestHandler::onRichPresenceJoin(const void* data)
{
    // Reads the field in place through its offset instead of copying the whole structure.
    const char* connect = static_cast<const char*>(data) + offsetof(SteamRichPresenceJoin, connect);
    // The string fills the whole field when it has no room for its terminating zero.
    const std::size_t length = ::strnlen(connect, sizeof(SteamRichPresenceJoin::connect));
    pending = JoinRequest{2, 0, std::string(connect, length)};
    logger.debug("Received join request with connect string '{}'", pending.connectString);
}

} // namespace kvn::steam
