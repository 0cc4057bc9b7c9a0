/*
 * Each function fetches the Galaxy interface it needs on every call and passes the request
 * through, answering a neutral value when the interface is missing. Persona names go through
 * copyName, which bounds them to a 256-byte buffer. listFriends walks the friend indices once and
 * appends one value to each of the four columns per friend, so the columns stay the same length.
 * openStore builds a page address from the build settings and hands it to the system's handler.
 */
#include "platform/gog/GogUser.hpp"

#include <array>
#include <cstring>

#include "core/Process.hpp"
#include "platform/gog/BuildSettings.hpp"
#include "platform/gog/sdk/GalaxyApi.hpp"

namespace kvn::gog::user
{
    namespace
    {
        // Persona names arrive in 256-byte buffers and end at their first zero byte.
        template <class Copy> std::string copyName(Copy copy)
        {
            // The buffer starts zeroed, so a copy that writes nothing yields an empty name.
            std::array<char, 256> buffer{};
            copy(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
            // strnlen stops at the buffer's end, so a name without a zero byte gives all 256
            // bytes.
            return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
        }
    }

    bool isAvailable()
    {
        galaxy::api::IUser* user = galaxy::api::User();
        // SignedIn is only called when the interface exists.
        return user && user->SignedIn();
    }

    std::string getUserName()
    {
        galaxy::api::IFriends* friends = galaxy::api::Friends();
        if (!friends)
            return std::string();
        return copyName([&](char* buffer, std::uint32_t size) { friends->GetPersonaNameCopy(buffer, size); });
    }

    std::string getFriendUserName(std::uint64_t userID)
    {
        galaxy::api::IFriends* friends = galaxy::api::Friends();
        if (!friends)
            return std::string();
        // The name is copied only when Galaxy already holds this user's information.
        if (friends->IsUserInformationAvailable(userID))
            return copyName([&](char* buffer, std::uint32_t size)
                            { friends->GetFriendPersonaNameCopy(userID, buffer, size); });
        // The request is not awaited: this call answers empty, and a later call can find the name
        // once Galaxy has it.
        friends->RequestUserInformation(userID, 0);
        return std::string();
    }

    bool addFriend(std::uint64_t userID)
    {
        galaxy::api::IFriends* friends = galaxy::api::Friends();
        if (!friends)
            return false;
        friends->SendFriendInvitation(userID);
        // True means the invitation was handed to Galaxy, not that it was delivered or accepted.
        return true;
    }

    bool isFriend(std::uint64_t userID)
    {
        galaxy::api::IFriends* friends = galaxy::api::Friends();
        return friends && friends->IsFriend(userID);
    }

    bool inviteFriendToLobby(std::uint64_t userID, const std::string& lobbyText)
    {
        galaxy::api::IFriends* friends = galaxy::api::Friends();
        if (!friends)
            return false;
        // The temporary string lives until the call returns, so its c_str stays valid for the
        // call.
        friends->SendInvitation(userID, ("-connect-lobby-" + lobbyText).c_str());
        return true;
    }

    std::optional<FriendList> listFriends()
    {
        galaxy::api::IFriends* friends = galaxy::api::Friends();
        if (!friends)
            return std::nullopt;
        FriendList list;
        const std::uint32_t count = friends->GetFriendCount();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const galaxy::api::GalaxyID id = friends->GetFriendByIndex(i);
            // Identities leave as decimal text, the form the script bridge reads back with
            // readIdentity.
            list.ids.push_back(std::to_string(id));
            list.names.push_back(
                copyName([&](char* buffer, std::uint32_t size) { friends->GetFriendPersonaNameCopy(id, buffer, size); }));
            // The persona state crosses as its raw enum value.
            list.states.push_back(static_cast<int>(friends->GetFriendPersonaState(id)));
            list.inGame.push_back(friends->IsUserInTheSameGame(id) ? 1 : 0);
        }
        return list;
    }

    // For example page "abc" opens storeAddress() followed by "/en/game/abc".
    bool openStore(const std::string& page) { return openWithSystemHandler(build::storeAddress() + "/en/game/" + page); }
}
