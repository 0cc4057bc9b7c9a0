#pragma once

// The stand-in's matchmaking lobbies, the friends of the signed-in user with the game each one
// plays, and the two join-request callbacks. Lobbies are shared by every simulated process of
// the test process: they start as the world's lobbies (see WorldMatchmaking.hpp).

#include <cstdint>
#include <string_view>

#include "platform/steam/sdk/SteamSdk.hpp"

struct ISteamMatchmaking;
struct ISteamFriends;

inline ISteamMatchmaking* SteamAPI_SteamMatchmaking()
{
    return static_cast<ISteamMatchmaking*>(
        SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), SteamMatchmakingVersion));
}
inline ISteamFriends* SteamAPI_SteamFriends()
{
    return static_cast<ISteamFriends*>(SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), SteamFriendsVersion));
}

// What GetFriendGamePlayed fills in.
struct SteamFriendGameInfo
{
    std::uint64_t gameID;     // the app is its low 24 bits
    std::uint32_t gameIP;
    std::uint16_t gamePort;
    std::uint16_t queryPort;
    std::uint64_t lobbySteamID;
};

// Callback and call-result structures, as the library lays them out.
inline constexpr int SteamLobbyInviteAcceptedCallback = 333; // SteamLobbyInviteAccepted
inline constexpr int SteamRichPresenceJoinCallback = 337;    // SteamRichPresenceJoin
inline constexpr int SteamLobbyDataUpdateCallback = 505;     // SteamLobbyDataUpdate
inline constexpr int SteamLobbyListCallResult = 510;         // SteamLobbyList
inline constexpr int SteamLobbyEnterCallResult = 504;        // SteamLobbyEnter
inline constexpr int SteamLobbyChatUpdateCallback = 506;     // SteamLobbyChatUpdate
inline constexpr int SteamLobbyCreatedCallResult = 513;      // SteamLobbyCreated

// Lobby enter responses.
inline constexpr std::uint32_t SteamLobbyEnterSuccess = 1;
inline constexpr std::uint32_t SteamLobbyEnterDoesntExist = 2;
inline constexpr std::uint32_t SteamLobbyEnterNotAllowed = 3;
inline constexpr std::uint32_t SteamLobbyEnterFull = 4;
// Member change flags.
inline constexpr std::uint32_t SteamLobbyMemberEntered = 0x1;
inline constexpr std::uint32_t SteamLobbyMemberLeft = 0x2;

struct SteamLobbyInviteAccepted
{
    std::uint64_t lobbySteamID;
    std::uint64_t friendSteamID;
};
static_assert(sizeof(SteamLobbyInviteAccepted) == 16);

struct SteamRichPresenceJoin
{
    std::uint64_t friendSteamID;
    char connect[256]; // zero-terminated unless all 256 bytes are used
};
static_assert(sizeof(SteamRichPresenceJoin) == 264);

struct SteamLobbyDataUpdate
{
    std::uint64_t lobbySteamID;
    std::uint64_t memberSteamID; // the lobby itself for the lobby's own data
    std::uint8_t success;
};
static_assert(sizeof(SteamLobbyDataUpdate) == 24);

struct SteamLobbyList
{
    std::uint32_t lobbiesMatching;
};

struct SteamLobbyEnter
{
    std::uint64_t lobbySteamID;
    std::uint32_t chatPermissions;
    bool locked;
    std::uint32_t response;
};
static_assert(sizeof(SteamLobbyEnter) == 24);

struct SteamLobbyChatUpdate
{
    std::uint64_t lobbySteamID;
    std::uint64_t changedSteamID;
    std::uint64_t makingChangeSteamID;
    std::uint32_t stateChange;
};
static_assert(sizeof(SteamLobbyChatUpdate) == 32);

struct SteamLobbyCreated
{
    std::int32_t result;
    std::uint64_t lobbySteamID;
};
static_assert(sizeof(SteamLobbyCreated) == 16);

// Matchmaking: lobby lists and lobby data. The filters apply to the next RequestLobbyList only.
void SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter(ISteamMatchmaking* self, int maxResults);
void SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter(ISteamMatchmaking* self, int distance);
// Answers with call result 510; the lobbies are then read with GetLobbyByIndex.
SteamCallHandle SteamAPI_ISteamMatchmaking_RequestLobbyList(ISteamMatchmaking* self);
std::uint64_t SteamAPI_ISteamMatchmaking_GetLobbyByIndex(ISteamMatchmaking* self, int index);
int SteamAPI_ISteamMatchmaking_GetNumLobbyMembers(ISteamMatchmaking* self, std::uint64_t lobby);
int SteamAPI_ISteamMatchmaking_GetLobbyMemberLimit(ISteamMatchmaking* self, std::uint64_t lobby);
int SteamAPI_ISteamMatchmaking_GetLobbyDataCount(ISteamMatchmaking* self, std::uint64_t lobby);
// Copies key and value, each cut to its buffer and zero-terminated only when it fits.
bool SteamAPI_ISteamMatchmaking_GetLobbyDataByIndex(ISteamMatchmaking* self, std::uint64_t lobby, int index, char* key,
                                                   int keySize, char* value, int valueSize);
// Answers with callback 505 (success 0 for a lobby that does not exist); false when not sent.
bool SteamAPI_ISteamMatchmaking_RequestLobbyData(ISteamMatchmaking* self, std::uint64_t lobby);

// Lobby membership. CreateLobby answers with call result 513 (result 1 and the new lobby, whose
// owner and only member is the user); JoinLobby with call result 504 (its response). Members of
// a lobby get callback 506 when someone enters or leaves and callback 505 (the lobby as member)
// when its data or owner changes. A lobby left by its last member is gone.
SteamCallHandle SteamAPI_ISteamMatchmaking_CreateLobby(ISteamMatchmaking* self, int type, int maxMembers);
SteamCallHandle SteamAPI_ISteamMatchmaking_JoinLobby(ISteamMatchmaking* self, std::uint64_t lobby);
void SteamAPI_ISteamMatchmaking_LeaveLobby(ISteamMatchmaking* self, std::uint64_t lobby);
std::uint64_t SteamAPI_ISteamMatchmaking_GetLobbyOwner(ISteamMatchmaking* self, std::uint64_t lobby);
// Only the owner hands the lobby to another member.
bool SteamAPI_ISteamMatchmaking_SetLobbyOwner(ISteamMatchmaking* self, std::uint64_t lobby, std::uint64_t newOwner);
std::uint64_t SteamAPI_ISteamMatchmaking_GetLobbyMemberByIndex(ISteamMatchmaking* self, std::uint64_t lobby, int index);
// "" for a key the lobby does not have; null for a lobby that does not exist.
const char* SteamAPI_ISteamMatchmaking_GetLobbyData(ISteamMatchmaking* self, std::uint64_t lobby, const char* key);
// Only the owner changes the data, the joinable flag and the type.
bool SteamAPI_ISteamMatchmaking_SetLobbyData(ISteamMatchmaking* self, std::uint64_t lobby, const char* key, const char* value);
bool SteamAPI_ISteamMatchmaking_DeleteLobbyData(ISteamMatchmaking* self, std::uint64_t lobby, const char* key);
bool SteamAPI_ISteamMatchmaking_SetLobbyJoinable(ISteamMatchmaking* self, std::uint64_t lobby, bool joinable);
bool SteamAPI_ISteamMatchmaking_SetLobbyType(ISteamMatchmaking* self, std::uint64_t lobby, int type);

// Friends of the signed-in user (flag 4: immediate friends); -1 when the list is not available.
int SteamAPI_ISteamFriends_GetFriendCount(ISteamFriends* self, int flags);
std::uint64_t SteamAPI_ISteamFriends_GetFriendByIndex(ISteamFriends* self, int index, int flags);
// True when the user plays a game; `info` then holds the game and its lobby.
bool SteamAPI_ISteamFriends_GetFriendGamePlayed(ISteamFriends* self, std::uint64_t user, SteamFriendGameInfo* info);

// The overlay's dialog inviting friends to the lobby (recorded in the journal only).
void SteamAPI_ISteamFriends_ActivateGameOverlayInviteDialog(ISteamFriends* self, std::uint64_t lobby);

// Relay authentication: 100 when it is available now (the stand-in's answer unless the
// "InitAuthentication" outcome is Refuse, which gives -1).
struct ISteamNetworkingSockets;
int SteamAPI_ISteamNetworkingSockets_InitAuthentication(ISteamNetworkingSockets* self);

// Ping locations. The stand-in places every user on a plane by its SteamID; a location's text
// is "kvnping:<x>:<y>" and the estimated ping is the distance in milliseconds plus 5.
struct SteamNetworkPingLocation
{
    std::uint8_t data[512];
};
// The age of the local location in seconds; -1 while it is not known.
float SteamAPI_ISteamNetworkingUtils_GetLocalPingLocation(ISteamNetworkingUtils* self, SteamNetworkPingLocation* location);
void SteamAPI_ISteamNetworkingUtils_ConvertPingLocationToString(ISteamNetworkingUtils* self,
                                                               const SteamNetworkPingLocation* location, char* buffer,
                                                               int size);
bool SteamAPI_ISteamNetworkingUtils_ParsePingLocationString(ISteamNetworkingUtils* self, const char* text,
                                                           SteamNetworkPingLocation* location);
// Milliseconds; -1 when the location cannot be compared.
int SteamAPI_ISteamNetworkingUtils_EstimatePingTimeFromLocalHost(ISteamNetworkingUtils* self,
                                                                const SteamNetworkPingLocation* location);

namespace kvn::steam::sdk
{

class Context;
struct LobbyInfo;

// The lobby as every simulated process sees it now, for tests to change; null when there is
// none. Valid until the lobby is gone or the world changes.
LobbyInfo* findLobby(Context& context, std::uint64_t lobby);

// The platform raising a join request in the context's process: the user accepted an
// invitation to `lobby` from `from` (callback 333), or joined `from` through the friends list
// with a connect string (callback 337; cut to 256 bytes, zero-terminated only when shorter).
void raiseLobbyInviteAccepted(Context& context, std::uint64_t lobby, std::uint64_t from);
void raiseRichPresenceJoin(Context& context, std::uint64_t from, std::string_view connect);

} // namespace kvn::steam::sdk
