#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The signed-in Galaxy user and the friends list, as the `gog` table offers them. Each function
// answers a neutral value (false, "", none) when the interface it needs is missing.
namespace kvn::gog::user
{
    // The friends list by columns: friend i is ids[i], names[i], states[i], inGame[i].
    struct FriendList
    {
        std::vector<std::string> ids;
        std::vector<std::string> names;
        std::vector<int> states;
        std::vector<int> inGame; // 1 when the friend plays the same game, else 0
    };

    // The user interface exists and reports the user signed in.
    bool isAvailable();
    // The signed-in user's persona name.
    std::string getUserName();
    // The user's persona name when Galaxy knows it; otherwise asks for it and answers "".
    std::string getFriendUserName(std::uint64_t userID);
    // Sends a friend invitation; false without the friends interface.
    bool addFriend(std::uint64_t userID);
    bool isFriend(std::uint64_t userID);
    // Invites the user to the lobby with the connection text "-connect-lobby-" + lobbyText.
    bool inviteFriendToLobby(std::uint64_t userID, const std::string& lobbyText);
    // None without the friends interface.
    std::optional<FriendList> listFriends();
    // Opens the store page of `page` with the system's handler; true when it was accepted.
    bool openStore(const std::string& page);
}
