#pragma once

// The engine's own stand-in for the Steam client library's flat interface. It runs a small world
// of Steam users and apps inside the process (see World.hpp); the engine's Steam code calls only
// what is declared here. Every callback and call result is delivered from inside
// SteamAPI_RunCallbacks of the simulated process that raised it, on the calling thread.
//
// Before SteamAPI_Init succeeded and after SteamAPI_Shutdown every function is a harmless no-op
// that answers a neutral value (null, 0, false), so objects destroyed after the shutdown can
// still unregister and close.

#include <cstdint>

// The value an asynchronous request returns; 0 means the request was not sent.
using SteamCallHandle = std::uint64_t;
// The signed-in user of the simulated process; 0 means none.
using SteamUserHandle = std::int32_t;
using SteamWarningHook = void (*)(int severity, const char* text);

// Interface version strings.
inline constexpr const char* SteamUserVersion = "SteamUser021";
inline constexpr const char* SteamUtilsVersion = "SteamUtils010";
inline constexpr const char* SteamFriendsVersion = "SteamFriends017";
inline constexpr const char* SteamMatchmakingVersion = "SteamMatchMaking009";
inline constexpr const char* SteamRemoteStorageVersion = "STEAMREMOTESTORAGE_INTERFACE_VERSION016";
inline constexpr const char* SteamUserStatsVersion = "STEAMUSERSTATS_INTERFACE_VERSION012";
inline constexpr const char* SteamUGCVersion = "STEAMUGC_INTERFACE_VERSION016";
inline constexpr const char* SteamAppsVersion = "STEAMAPPS_INTERFACE_VERSION008";
inline constexpr const char* SteamInputVersion = "SteamInput006";
inline constexpr const char* SteamNetworkingVersion = "SteamNetworking006";
inline constexpr const char* SteamNetworkingSocketsVersion = "SteamNetworkingSockets012";
inline constexpr const char* SteamNetworkingUtilsVersion = "SteamNetworkingUtils004";

// Opaque interface objects; each belongs to one simulated process.
struct ISteamUser;
struct ISteamUtils;
struct ISteamApps;
struct ISteamInput;
struct ISteamNetworking;
struct ISteamNetworkingUtils;
struct ISteamRemoteStorage;

// What every registered callback or call result derives from. The library keeps the objects in
// its own tables and calls the three operations below; it only reads the id and keeps its
// registration bit in the flags.
class CCallbackBase
{
public:
    enum Flags : std::uint8_t
    {
        Registered = 0x01
    };

    CCallbackBase() = default;
    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;

    // A call result arrives: `data` points to the answer structure (not valid when ioFailure).
    virtual void deliverResult(void* data, bool ioFailure, SteamCallHandle call) = 0;
    // A plain callback arrives.
    virtual void deliverCallback(void* data) = 0;
    // Size in bytes of the structure this object expects.
    virtual int getCallbackSize() = 0;

    std::uint8_t callbackFlags = 0;
    std::int32_t callbackId = 0;

protected:
    ~CCallbackBase() = default;
};

bool SteamAPI_Init();
void SteamAPI_Shutdown();
void SteamAPI_RunCallbacks();

void SteamAPI_RegisterCallback(CCallbackBase* object, int callbackId);
void SteamAPI_UnregisterCallback(CCallbackBase* object);
void SteamAPI_RegisterCallResult(CCallbackBase* object, SteamCallHandle call);
void SteamAPI_UnregisterCallResult(CCallbackBase* object, SteamCallHandle call);

// The signed-in user; 0 before SteamAPI_Init or after SteamAPI_Shutdown.
SteamUserHandle SteamAPI_GetHSteamUser();
// The interface of the given version for the user; the utilities interfaces are asked for with
// user 0. Null for an unknown version, a user that is not signed in, before SteamAPI_Init and
// after SteamAPI_Shutdown.
void* SteamInternal_FindOrCreateUserInterface(SteamUserHandle user, const char* version);

inline ISteamUser* SteamAPI_SteamUser()
{
    return static_cast<ISteamUser*>(SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), SteamUserVersion));
}
inline ISteamApps* SteamAPI_SteamApps()
{
    return static_cast<ISteamApps*>(SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), SteamAppsVersion));
}
inline ISteamInput* SteamAPI_SteamInput()
{
    return static_cast<ISteamInput*>(SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), SteamInputVersion));
}
inline ISteamNetworking* SteamAPI_SteamNetworking()
{
    return static_cast<ISteamNetworking*>(
        SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), SteamNetworkingVersion));
}
inline ISteamRemoteStorage* SteamAPI_SteamRemoteStorage()
{
    return static_cast<ISteamRemoteStorage*>(
        SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), SteamRemoteStorageVersion));
}
inline ISteamUtils* SteamAPI_SteamUtils()
{
    return static_cast<ISteamUtils*>(SteamInternal_FindOrCreateUserInterface(0, SteamUtilsVersion));
}
inline ISteamNetworkingUtils* SteamAPI_SteamNetworkingUtils()
{
    return static_cast<ISteamNetworkingUtils*>(SteamInternal_FindOrCreateUserInterface(0, SteamNetworkingUtilsVersion));
}

// Utilities.
void SteamAPI_ISteamUtils_SetWarningMessageHook(ISteamUtils* self, SteamWarningHook hook);
std::uint32_t SteamAPI_ISteamUtils_GetAppID(ISteamUtils* self);

// The signed-in user.
std::uint64_t SteamAPI_ISteamUser_GetSteamID(ISteamUser* self);
// Answers with call result 154 (structure: 32-bit result code).
SteamCallHandle SteamAPI_ISteamUser_RequestEncryptedAppTicket(ISteamUser* self, const void* data, int size);
// Copies the ticket of the last answered request; false when there is none or it does not fit.
bool SteamAPI_ISteamUser_GetEncryptedAppTicket(ISteamUser* self, void* ticket, int maxSize, std::uint32_t* size);

// Writes the install folder (at most `size` bytes, NUL-terminated when it fits) and answers the
// number of bytes written; 0 for an app without a folder.
std::uint32_t SteamAPI_ISteamApps_GetAppInstallDir(ISteamApps* self, std::uint32_t appID, char* folder, std::uint32_t size);

// Steam Input.
bool SteamAPI_ISteamInput_Init(ISteamInput* self, bool explicitlyCallRunFrame);
void SteamAPI_ISteamInput_RunFrame(ISteamInput* self, bool reservedValue);

// Networking utilities.
void SteamAPI_ISteamNetworkingUtils_InitRelayNetworkAccess(ISteamNetworkingUtils* self);

#include "platform/steam/sdk/SteamMatchmaking.hpp"
#include "platform/steam/sdk/SteamNetworking.hpp"
// The user, friends, overlay, cloud files and session tickets.
#include "platform/steam/sdk/SteamSocial.hpp"
#include "platform/steam/sdk/SteamInput.hpp"
#include "platform/steam/sdk/SteamUserStats.hpp"
#include "platform/steam/sdk/SteamUGC.hpp"
