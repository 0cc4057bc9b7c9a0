/*
 * Short wrappers the script's steam table uses for the signed-in user, friends, the overlay, the
 * store, the device and cloud files; each fetches its Steam interface per call, turns null text
 * into empty text or none, and keeps no state of its own.
 */
#include "platform/steam/SteamUserServices.hpp"

#include <algorithm>
#include <cstring>

#include "core/Process.hpp"
#include "core/Strings.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

#ifndef KVN_STEAM_STORE_ADDRESS
// Can be set at build time; getStorePageAddress appends the app path to it.
#define KVN_STEAM_STORE_ADDRESS "https://store.steampowered.com"
#endif

namespace kvn::steam
{

namespace
{

constexpr int LaunchCommandLineSize = 2048;
// The rich-presence key the engine's own presence is published under.
constexpr const char* RichPresenceKey = "lantern";

std::optional<std::string> textOrNone(const char* text)
{
    // Keeps null apart from empty text, so FriendInfo fields stay none when Steam gives no text.
    return text ? std::optional<std::string>(text) : std::nullopt;
}

} // namespace

std::uint64_t parseSteamID(const std::string& text)
{
    return readDecimalId(text, {});
}

std::string getUserName()
{
    const char* name = SteamAPI_ISteamFriends_GetPersonaName(SteamAPI_SteamFriends());
    return name ? name : "";
}

std::string getFriendUserName(std::uint64_t user)
{
    ISteamFriends* friends = SteamAPI_SteamFriends();
    // The request is not waited for; the name is read at once.
    SteamAPI_ISteamFriends_RequestUserInformation(friends, user, true);
    const char* name = SteamAPI_ISteamFriends_GetFriendPersonaName(friends, user);
    return name ? name : "";
}

std::string getLaunchCommandLine()
{
    char buffer[LaunchCommandLineSize] = {};
    const int count = SteamAPI_ISteamApps_GetLaunchCommandLine(SteamAPI_SteamApps(), buffer, LaunchCommandLineSize);
    // Steam's count includes the terminating zero, so one byte less is kept: 12 gives 11 bytes,
    // and 0 or a negative count gives empty text.
    return std::string(buffer, static_cast<std::size_t>(std::clamp(count - 1, 0, LaunchCommandLineSize)));
}

bool isFriend(std::uint64_t user)
{
    return SteamAPI_ISteamFriends_HasFriend(SteamAPI_SteamFriends(), user, SteamFriendFlagImmediate);
}

bool inviteToLobby(std::uint64_t user, std::uint64_t lobby)
{
    return SteamAPI_ISteamMatchmaking_InviteUserToLobby(SteamAPI_SteamMatchmaking(), lobby, user);
}

std::string getLanguage()
{
    const char* language = SteamAPI_ISteamApps_GetCurrentGameLanguage(SteamAPI_SteamApps());
    return language ? language : "";
}

bool isSteamDeck()
{
    return SteamAPI_ISteamUtils_IsSteamRunningOnSteamDeck(SteamAPI_SteamUtils());
}

Avatar getAvatar(std::uint64_t user)
{
    Avatar avatar;
    avatar.image = SteamAPI_ISteamFriends_GetLargeFriendAvatar(SteamAPI_SteamFriends(), user);
    // When the size can't be read, both dimensions are zero, whatever Steam left in them.
    if (!SteamAPI_ISteamUtils_GetImageSize(SteamAPI_SteamUtils(), avatar.image, &avatar.width, &avatar.height))
        avatar.width = avatar.height = 0;
    return avatar;
}

bool copyImage(std::int32_t image, const ArrayInfo& array)
{
    return SteamAPI_ISteamUtils_GetImageRGBA(SteamAPI_SteamUtils(), image, static_cast<std::uint8_t*>(array.data),
                                             array.size);
}

std::optional<std::vector<FriendInfo>> listFriends()
{
    ISteamFriends* friends = SteamAPI_SteamFriends();
    const int count = SteamAPI_ISteamFriends_GetFriendCount(friends, SteamFriendFlagImmediate);
    // A negative count means Steam gave no list, reported as none rather than as an empty list.
    if (count < 0)
        return std::nullopt;
    const std::uint32_t appID = SteamAPI::getAppID();
    std::vector<FriendInfo> list;
    for (int index = 0; index < count; ++index)
    {
        FriendInfo info;
        info.id = SteamAPI_ISteamFriends_GetFriendByIndex(friends, index, SteamFriendFlagImmediate);
        info.userName = textOrNone(SteamAPI_ISteamFriends_GetFriendPersonaName(friends, info.id));
        info.richPresence = textOrNone(SteamAPI_ISteamFriends_GetFriendRichPresence(friends, info.id, RichPresenceKey));
        info.status = SteamAPI_ISteamFriends_GetFriendPersonaState(friends, info.id);
        SteamFriendGameInfo game;
        // Friends who are not in a game keep inGame 0 and lobby 0.
        if (SteamAPI_ISteamFriends_GetFriendGamePlayed(friends, info.id, &game))
        {
            // The app id is the low 24 bits of the game id.
            info.inGame = (game.gameID & 0xFFFFFFu) == appID ? 1 : -1;
            info.lobby = game.lobbySteamID;
        }
        list.push_back(std::move(info));
    }
    return list;
}

void openOverlayToUser(const char* dialog, std::uint64_t user)
{
    SteamAPI_ISteamFriends_ActivateGameOverlayToUser(SteamAPI_SteamFriends(), dialog, user);
}

bool openStore(bool steamAvailable, std::uint32_t appID, bool addToCart)
{
    // steamAvailable is tested first, so the Steam utilities are never asked when Steam is absent.
    if (steamAvailable && SteamAPI_ISteamUtils_IsOverlayEnabled(SteamAPI_SteamUtils()))
    {
        SteamAPI_ISteamFriends_ActivateGameOverlayToStore(
            SteamAPI_SteamFriends(), appID, addToCart ? SteamOverlayToStoreAddToCartAndShow : SteamOverlayToStoreNone);
        return true;
    }
    return openWithSystemHandler(getStorePageAddress(appID));
}

std::string getStorePageAddress(std::uint32_t appID)
{
    // For app 480 this is the store address followed by /app/480.
    return std::string(KVN_STEAM_STORE_ADDRESS) + "/app/" + std::to_string(appID);
}

bool isCloudEnabled()
{
    ISteamRemoteStorage* storage = SteamAPI_SteamRemoteStorage();
    // Cloud use needs both the account setting and the app setting; if either is off, the answer
    // is false.
    return SteamAPI_ISteamRemoteStorage_IsCloudEnabledForAccount(storage) &&
           SteamAPI_ISteamRemoteStorage_IsCloudEnabledForApp(storage);
}

bool cloudFileExists(const std::string& name)
{
    return SteamAPI_ISteamRemoteStorage_FileExists(SteamAPI_SteamRemoteStorage(), name.c_str());
}

std::int64_t getCloudFileTimestamp(const std::string& name)
{
    return SteamAPI_ISteamRemoteStorage_GetFileTimestamp(SteamAPI_SteamRemoteStorage(), name.c_str());
}

std::optional<std::string> readCloudFile(const std::string& name)
{
    ISteamRemoteStorage* storage = SteamAPI_SteamRemoteStorage();
    const std::int32_t size = SteamAPI_ISteamRemoteStorage_GetFileSize(storage, name.c_str());
    // A size below 1 gives none without any read.
    if (size < 1)
        return std::nullopt;
    std::string data(static_cast<std::size_t>(size), '\0');
    const std::int32_t count = SteamAPI_ISteamRemoteStorage_FileRead(storage, name.c_str(), data.data(), size);
    // Only what was read: a failed or short read must not pass zeros off as the file's bytes.
    if (count < 1)
        return std::nullopt;
    // Only the bytes read are kept: size 100 with count 60 leaves 60 bytes, and a count above the
    // size is held to the size.
    data.resize(static_cast<std::size_t>(std::min(count, size)));
    return data;
}

bool deleteCloudFile(const std::string& name)
{
    ISteamRemoteStorage* storage = SteamAPI_SteamRemoteStorage();
    // The existence check comes first, so a missing file gives false without a delete request.
    return SteamAPI_ISteamRemoteStorage_FileExists(storage, name.c_str()) &&
           SteamAPI_ISteamRemoteStorage_FileDelete(storage, name.c_str());
}

} // namespace kvn::steam
