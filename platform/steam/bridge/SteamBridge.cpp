/*
 * Exposes Steam features to Lua scripts as functions under the names steam., steam.cloud.,
 * steam.appTicket. and steam.authTicket. Most functions first check whether the holder currently
 * has a Steam API object, and otherwise return an empty string, false, zero or nothing. Steam IDs
 * cross into and out of scripts as decimal strings and are parsed with parseSteamID. Both ticket
 * polls share a three-way answer: nil while waiting, false on failure or without Steam, and the
 * ticket bytes as a string when ready.
 */
#include "platform/steam/bridge/SteamBridge.hpp"

#include <optional>
#include <string.h>
#include <vector>

#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamAuthTicketProvider.hpp"
#include "platform/steam/SteamGame.hpp"
#include "platform/steam/SteamUserServices.hpp"
#include "script/ffi/ArrayContext.hpp"

namespace lua
{
    namespace s = kvn::steam;

    namespace
    {
        // Ticket bytes leave C++ only as the script's string; the copy made on the way is wiped.
        std::string takeSecret(std::vector<std::uint8_t> bytes)
        {
            // The vector arrives by value, so the buffer zeroed here is this function's own copy,
            // and the returned string is the only copy left. The empty check keeps explicit_bzero
            // from being handed the data pointer of an empty vector.
            std::string text(bytes.begin(), bytes.end());
            if (!bytes.empty())
                ::explicit_bzero(bytes.data(), bytes.size());
            return text;
        }
    }

    // Every registered function dereferences the holder, so it must stay valid for as long as
    // scripts can call them.
    SteamBridge::SteamBridge(kvn::steam::SteamHolder* holder) : holder(holder) {}

    void SteamBridge::registerFunctions(StateHandle& state)
    {
        // Availability is checked on each call rather than once at registration, so the same
        // functions follow Steam appearing or disappearing later.
        registerFunction(state, "steam.isAvailable", [this]() { return available(); });
        registerFunction(state, "steam.getUserName", [this]() { return available() ? s::getUserName() : ""; });
        registerFunction(state, "steam.getFriendUserName", [this](std::string user) {
            return available() ? s::getFriendUserName(s::parseSteamID(user)) : "";
        });
        registerFunction(state, "steam.getUserID", [this]() {
            // The 64-bit ID goes out as a string because Lua numbers are doubles, which are exact
            // only up to 2^53.
            return available() ? std::to_string(s::SteamAPI::getSteamID()) : "";
        });
        registerFunction(state, "steam.getLaunchCommandLine", [this]() { return available() ? s::getLaunchCommandLine() : ""; });
        registerFunction(state, "steam.isFriend", [this](std::string user) {
            return available() && s::isFriend(s::parseSteamID(user));
        });
        registerFunction(state, "steam.inviteFriendToLobby", [this](std::string user, std::string lobby) {
            return available() && s::inviteToLobby(s::parseSteamID(user), s::parseSteamID(lobby));
        });
        registerFunction(state, "steam.getAvatar", [this](std::string user) { return getAvatar(user); });
        registerFunction(state, "steam.getAvatarData", [this](std::int32_t image, std::int32_t context, std::int32_t array) {
            return getAvatarData(image, context, array);
        });
        registerFunction(state, "steam.listFriends", [this](ThisState L) { return listFriends(L); });
        registerFunction(state, "steam.getLanguage", [this]() { return available() ? s::getLanguage() : ""; });
        registerFunction(state, "steam.openUserProfile", [this](std::string user) { return openOverlayToUser("steamid", user); });
        registerFunction(state, "steam.addFriend", [this](std::string user) { return openOverlayToUser("friendadd", user); });
        // openStore is called even without Steam, with availability passed along. addToCart
        // defaults to false when the script omits it.
        registerFunction(state, "steam.openStore", [this](std::uint32_t appID, std::optional<bool> addToCart) {
            return s::openStore(available(), appID, addToCart.value_or(false));
        });
        registerFunction(state, "steam.isDeck", [this]() { return available() && s::isSteamDeck(); });

        registerFunction(state, "steam.cloud.isEnabled", [this]() { return available() && s::isCloudEnabled(); });
        registerFunction(state, "steam.cloud.exists", [this](std::string name) { return available() && s::cloudFileExists(name); });
        registerFunction(state, "steam.cloud.getTimestamp", [this](std::string name) {
            // The timestamp becomes a double so that it reaches the script as a Lua number.
            return available() ? static_cast<double>(s::getCloudFileTimestamp(name)) : 0.0;
        });
        registerFunction(state, "steam.cloud.read", [this](std::string name) {
            return available() ? s::readCloudFile(name) : std::nullopt;
        });
        registerFunction(state, "steam.cloud.write", [this](std::string name, std::string data, std::optional<bool> asynchronous) {
            // Unlike the other cloud calls, write goes through the holder without the availability
            // check. A missing asynchronous argument means a synchronous write.
            return holder->writeCloudFile(name, std::move(data), asynchronous.value_or(false));
        });
        registerFunction(state, "steam.cloud.delete", [this](std::string name) { return available() && s::deleteCloudFile(name); });

        registerFunction(state, "steam.appTicket.request", [this](std::string data) { return requestAppTicket(data); });
        registerFunction(state, "steam.appTicket.poll", [this]() { return pollAppTicket(); });
        registerFunction(state, "steam.authTicket.request", [this]() {
            // 0 is returned in place of a ticket handle when Steam is absent.
            return available() ? holder->getSteamAPI().getAuthTicketProvider().requestTicket() : 0u;
        });
        registerFunction(state, "steam.authTicket.poll", [this](std::uint32_t handle) { return pollAuthTicket(handle); });
        registerFunction(state, "steam.authTicket.release", [this](std::uint32_t handle) {
            return available() && holder->getSteamAPI().getAuthTicketProvider().cancelTicket(handle);
        });
    }

    bool SteamBridge::available() const { return holder->hasSteamAPI(); }

    std::tuple<double, double, std::int32_t> SteamBridge::getAvatar(const std::string& user) const
    {
        if (!available())
            return {0.0, 0.0, 0};
        const s::Avatar avatar = s::getAvatar(s::parseSteamID(user));
        return {avatar.width, avatar.height, avatar.image};
    }

    bool SteamBridge::getAvatarData(std::int32_t image, std::int32_t context, std::int32_t array) const
    {
        // The array is looked up first: a wrong context is the script's error, Steam or not.
        const ArrayInfo info = ArrayContext::get(context).getArray(array);
        return info.data && available() && s::copyImage(image, info);
    }

    Object SteamBridge::listFriends(lua_State* L) const
    {
        if (!available())
            return Object();
        const std::optional<std::vector<s::FriendInfo>> friends = s::listFriends();
        if (!friends)
            return Object();
        // The result is column-oriented: six parallel arrays share one index, so the third friend
        // sits at index 3 in every column. Each column is preallocated with count array slots, and
        // the outer table with six named slots.
        const int count = static_cast<int>(friends->size());
        Table ids = Table::create(L, count), names = Table::create(L, count), presence = Table::create(L, count),
              status = Table::create(L, count), inGame = Table::create(L, count), lobbies = Table::create(L, count);
        for (int i = 0; i < count; ++i)
        {
            const s::FriendInfo& entry = (*friends)[static_cast<std::size_t>(i)];
            // Keys are i + 1 because Lua arrays start at 1. IDs and lobbies are stored as strings
            // for the same 64-bit reason as getUserID.
            ids.rawSet(i + 1, std::to_string(entry.id));
            names.rawSet(i + 1, entry.userName);
            presence.rawSet(i + 1, entry.richPresence);
            status.rawSet(i + 1, entry.status);
            inGame.rawSet(i + 1, entry.inGame);
            lobbies.rawSet(i + 1, std::to_string(entry.lobby));
        }
        Table result = Table::create(L, 0, 6);
        result.rawSet("id", ids);
        result.rawSet("userName", names);
        result.rawSet("richPresence", presence);
        result.rawSet("status", status);
        result.rawSet("inGame", inGame);
        result.rawSet("lobby", lobbies);
        return result;
    }

    bool SteamBridge::openOverlayToUser(const char* dialog, const std::string& user) const
    {
        if (!available())
            return false;
        // The overlay call gives back no result, so true only means Steam was present.
        s::openOverlayToUser(dialog, s::parseSteamID(user));
        return true;
    }

    bool SteamBridge::requestAppTicket(const std::string& data) const
    {
        // The script's string is copied byte for byte into the request payload.
        return available() && holder->getSteamAPI().requestAppTicket(std::vector<std::uint8_t>(data.begin(), data.end()));
    }

    SteamBridge::TicketPoll SteamBridge::pollAppTicket() const
    {
        if (!available())
            return false;
        s::SteamAPI& steam = holder->getSteamAPI();
        // The received check must come before the failed check: until an answer arrives, the call
        // returns nil meaning "keep polling", not false.
        if (!steam.isAppTicketReceived())
            return Nil;
        if (steam.isAppTicketFailed())
            return false;
        return takeSecret(steam.getAppTicket());
    }

    SteamBridge::TicketPoll SteamBridge::pollAuthTicket(std::uint32_t handle) const
    {
        if (!available())
            return false;
        const s::SteamAuthTicketProvider& tickets = holder->getSteamAPI().getAuthTicketProvider();
        // Pending is checked first, so a handle still waiting yields nil. A handle that is neither
        // pending nor valid yields false. Only a valid one yields its bytes, through the wiping
        // copy in takeSecret.
        if (tickets.isPending(handle))
            return Nil;
        if (!tickets.isValid(handle))
            return false;
        return takeSecret(tickets.getTicket(handle));
    }
}
