#pragma once

// The stand-in's user, friends, overlay, cloud files and session tickets. Persona states, rich
// presence, avatars and the rest come from the "social" part of the world description
// (WorldSocial.hpp); friendships and the games users play from its matchmaking part.

#include <cstdint>

#include "platform/steam/sdk/SteamSdk.hpp"

// Friend list filter: the user's immediate friends.
inline constexpr int SteamFriendFlagImmediate = 4;
// Store overlay flags.
inline constexpr int SteamOverlayToStoreNone = 0;
inline constexpr int SteamOverlayToStoreAddToCartAndShow = 2;

// Friends and the overlay.
const char* SteamAPI_ISteamFriends_GetPersonaName(ISteamFriends* self);
// True when the information is not known yet and will be announced; the stand-in knows every
// user of its world at once and answers false.
bool SteamAPI_ISteamFriends_RequestUserInformation(ISteamFriends* self, std::uint64_t user, bool requireNameOnly);
// Null for a user the platform does not know.
const char* SteamAPI_ISteamFriends_GetFriendPersonaName(ISteamFriends* self, std::uint64_t user);
bool SteamAPI_ISteamFriends_HasFriend(ISteamFriends* self, std::uint64_t user, int flags);
int SteamAPI_ISteamFriends_GetFriendPersonaState(ISteamFriends* self, std::uint64_t user);
// Null when the friend has no value for the key.
const char* SteamAPI_ISteamFriends_GetFriendRichPresence(ISteamFriends* self, std::uint64_t user, const char* key);
// An image handle: 0 for no avatar, -1 while it is still loading.
int SteamAPI_ISteamFriends_GetLargeFriendAvatar(ISteamFriends* self, std::uint64_t user);
// Overlay pages, recorded (see sdk::getOverlayPages) instead of shown.
void SteamAPI_ISteamFriends_ActivateGameOverlayToUser(ISteamFriends* self, const char* dialog, std::uint64_t user);
void SteamAPI_ISteamFriends_ActivateGameOverlayToStore(ISteamFriends* self, std::uint32_t appID, int flag);

// Images, the overlay and the device.
bool SteamAPI_ISteamUtils_GetImageSize(ISteamUtils* self, int image, std::uint32_t* width, std::uint32_t* height);
// Copies width * height * 4 bytes; false when the image is unknown or `size` is too small.
bool SteamAPI_ISteamUtils_GetImageRGBA(ISteamUtils* self, int image, std::uint8_t* destination, int size);
bool SteamAPI_ISteamUtils_IsOverlayEnabled(ISteamUtils* self);
bool SteamAPI_ISteamUtils_IsSteamRunningOnSteamDeck(ISteamUtils* self);

// The running app.
// Copies the launch command line with its terminating zero (cut to fit `size`); answers the
// number of bytes written, the zero included.
int SteamAPI_ISteamApps_GetLaunchCommandLine(ISteamApps* self, char* commandLine, int size);
const char* SteamAPI_ISteamApps_GetCurrentGameLanguage(ISteamApps* self);

// Lobby invitations (recorded).
bool SteamAPI_ISteamMatchmaking_InviteUserToLobby(ISteamMatchmaking* self, std::uint64_t lobby, std::uint64_t user);

// Cloud files of the signed-in user. Names are keys of the user's own store, never paths.
bool SteamAPI_ISteamRemoteStorage_IsCloudEnabledForAccount(ISteamRemoteStorage* self);
bool SteamAPI_ISteamRemoteStorage_IsCloudEnabledForApp(ISteamRemoteStorage* self);
bool SteamAPI_ISteamRemoteStorage_FileExists(ISteamRemoteStorage* self, const char* name);
// Seconds since 1970 of the last write; 0 for a missing file.
std::int64_t SteamAPI_ISteamRemoteStorage_GetFileTimestamp(ISteamRemoteStorage* self, const char* name);
// 0 for a missing file.
std::int32_t SteamAPI_ISteamRemoteStorage_GetFileSize(ISteamRemoteStorage* self, const char* name);
// Copies at most `size` bytes; answers how many.
std::int32_t SteamAPI_ISteamRemoteStorage_FileRead(ISteamRemoteStorage* self, const char* name, void* data, std::int32_t size);
bool SteamAPI_ISteamRemoteStorage_FileWrite(ISteamRemoteStorage* self, const char* name, const void* data, std::int32_t size);
// Reads the bytes when the answer is delivered (call result 1331, structure: 32-bit result
// code), so they must stay valid until then.
SteamCallHandle SteamAPI_ISteamRemoteStorage_FileWriteAsync(ISteamRemoteStorage* self, const char* name, const void* data,
                                                            std::uint32_t size);
bool SteamAPI_ISteamRemoteStorage_FileDelete(ISteamRemoteStorage* self, const char* name);

// Session tickets. The ticket handle is never 0; the answer is plain callback 163 (structure:
// unsigned 32-bit ticket handle, 32-bit result code).
std::uint32_t SteamAPI_ISteamUser_GetAuthSessionTicket(ISteamUser* self, void* ticket, int maxSize, std::uint32_t* size);
void SteamAPI_ISteamUser_CancelAuthTicket(ISteamUser* self, std::uint32_t ticket);
