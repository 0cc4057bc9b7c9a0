#pragma once

// What the `steam` table asks of the platform about the signed-in user, friends, the overlay,
// the device and cloud files. Each call needs a live Steam API object; callers test for it first.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ffi/kvn_array.h"

namespace kvn::steam
{

// Ids as scripts write them: the unsigned decimal number at the start of the text; text that is
// no number, does not fit 64 bits or is a Lua number's printed form ("7.6561197960266e+16", see
// readDecimalId) is id 0.
std::uint64_t parseSteamID(const std::string& text);

std::string getUserName();
// Asks for the user's name first (name only), then reads it; "" when the platform has none.
std::string getFriendUserName(std::uint64_t user);
// At most 2048 bytes, without the terminating zero.
std::string getLaunchCommandLine();
bool isFriend(std::uint64_t user);
bool inviteToLobby(std::uint64_t user, std::uint64_t lobby);
std::string getLanguage();
bool isSteamDeck();

struct Avatar
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 0 without avatar, -1 while it loads.
    std::int32_t image = 0;
};
Avatar getAvatar(std::uint64_t user);
// Copies the image's RGBA pixels into the array.
bool copyImage(std::int32_t image, const ArrayInfo& array);

struct FriendInfo
{
    std::uint64_t id = 0;
    std::optional<std::string> userName;
    // The friend's value of the rich-presence key the engine uses.
    std::optional<std::string> richPresence;
    std::int32_t status = 0;
    // 0 not in a game, 1 in this app, -1 in another.
    std::int32_t inGame = 0;
    // The lobby of the friend's game, 0 for none.
    std::uint64_t lobby = 0;
};
// The immediate friends in the platform's order; none when the platform gives no count.
std::optional<std::vector<FriendInfo>> listFriends();

// Overlay page `dialog` ("steamid", "friendadd") for the user.
void openOverlayToUser(const char* dialog, std::uint64_t user);
// The store page of the app: in the overlay when Steam is there with its overlay enabled (true),
// else the web store page opened with the system's handler (whether that worked).
bool openStore(bool steamAvailable, std::uint32_t appID, bool addToCart);
// The web store page of the app.
std::string getStorePageAddress(std::uint32_t appID);

bool isCloudEnabled();
bool cloudFileExists(const std::string& name);
std::int64_t getCloudFileTimestamp(const std::string& name);
// The bytes the platform read; none for an empty or missing file, or when nothing was read.
std::optional<std::string> readCloudFile(const std::string& name);
// Deletes an existing file.
bool deleteCloudFile(const std::string& name);

} // namespace kvn::steam
