/*
 * Thin calls from the script side to Steam matchmaking, the friends overlay and the networking
 * utilities; each call fetches its interface anew and keeps no state.
 */
#include "platform/steam/SteamLobbyServices.hpp"

#include <vector>

#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::net::steam
{

std::int32_t toSteamLobbyType(std::int32_t type)
{
    // Values 0 to 3 pass through unchanged; any other, for example 5 or -1, becomes 0.
    return type >= 0 && type <= 3 ? type : 0;
}

} // namespace kvn::net::steam

namespace kvn::steam
{

namespace
{

constexpr std::int32_t NoPingLocation = -1000;
// Room for the ping location text; the last byte is forced to zero after conversion.
constexpr std::size_t PingLocationTextSize = 1024;

} // namespace

void openLobbyInvitationOverlay(std::uint64_t lobby)
{
    SteamAPI_ISteamFriends_ActivateGameOverlayInviteDialog(SteamAPI_SteamFriends(), lobby);
}

void setLobbyJoinable(std::uint64_t lobby, bool joinable)
{
    SteamAPI_ISteamMatchmaking_SetLobbyJoinable(SteamAPI_SteamMatchmaking(), lobby, joinable);
}

void setLobbyVisibility(std::uint64_t lobby, bool visible)
{
    // true maps to engine type 1 and false to 0, both inside toSteamLobbyType's pass-through
    // range.
    SteamAPI_ISteamMatchmaking_SetLobbyType(SteamAPI_SteamMatchmaking(), lobby, net::steam::toSteamLobbyType(visible ? 1 : 0));
}

void setLobbyData(std::uint64_t lobby, const std::string& key, const std::string& value)
{
    SteamAPI_ISteamMatchmaking_SetLobbyData(SteamAPI_SteamMatchmaking(), lobby, key.c_str(), value.c_str());
}

void deleteLobbyData(std::uint64_t lobby, const std::string& key)
{
    SteamAPI_ISteamMatchmaking_DeleteLobbyData(SteamAPI_SteamMatchmaking(), lobby, key.c_str());
}

std::optional<std::string> getLobbyData(std::uint64_t lobby, const std::string& key)
{
    const char* value = SteamAPI_ISteamMatchmaking_GetLobbyData(SteamAPI_SteamMatchmaking(), lobby, key.c_str());
    // A null answer becomes none, while empty text stays an empty value, so callers can tell the
    // two apart.
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool isLobbyMember(std::uint64_t lobby, std::uint64_t user)
{
    // Id 0 is turned away before Steam is asked, so it never matches a member list.
    if (lobby == 0 || user == 0)
        return false;
    ISteamMatchmaking* matchmaking = SteamAPI_SteamMatchmaking();
    const int count = SteamAPI_ISteamMatchmaking_GetNumLobbyMembers(matchmaking, lobby);
    // A linear scan over the current members; a count of 0 or less gives false.
    for (int i = 0; i < count; ++i)
        if (SteamAPI_ISteamMatchmaking_GetLobbyMemberByIndex(matchmaking, lobby, i) == user)
            return true;
    return false;
}

std::string getPingLocation()
{
    SteamNetworkPingLocation location{};
    ISteamNetworkingUtils* utils = SteamAPI_SteamNetworkingUtils();
    // A negative age means there is no local location yet, which is reported as empty text.
    if (SteamAPI_ISteamNetworkingUtils_GetLocalPingLocation(utils, &location) < 0.f)
        return std::string();
    std::vector<char> text(PingLocationTextSize, '\0');
    SteamAPI_ISteamNetworkingUtils_ConvertPingLocationToString(utils, &location, text.data(), static_cast<int>(text.size()));
    // The last byte stays zero whatever the platform wrote before it.
    text.back() = '\0';
    return std::string(text.data());
}

std::int32_t estimatePingTo(const std::string& locationText)
{
    SteamNetworkPingLocation location{};
    ISteamNetworkingUtils* utils = SteamAPI_SteamNetworkingUtils();
    if (!SteamAPI_ISteamNetworkingUtils_ParsePingLocationString(utils, locationText.c_str(), &location))
        return NoPingLocation;
    return SteamAPI_ISteamNetworkingUtils_EstimatePingTimeFromLocalHost(utils, &location);
}

bool initAuthentication()
{
    constexpr int AuthenticationAvailable = 100;
    // Any other status, including one still in progress, counts as unavailable.
    return SteamAPI_ISteamNetworkingSockets_InitAuthentication(SteamAPI_SteamNetworkingSockets()) == AuthenticationAvailable;
}

} // namespace kvn::steam
