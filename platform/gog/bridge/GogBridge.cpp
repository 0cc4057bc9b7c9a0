/*
 * Registers the gog table's functions, each a lambda that turns its text identities into numbers
 * with readIdentity and forwards to the user functions or to the Galaxy API object. Numeric
 * identities go back to scripts as decimal text. listFriends turns the column lists into four Lua
 * arrays gathered under one table.
 */
#include "platform/gog/bridge/GogBridge.hpp"

#include <exception>
#include <string>

#include "platform/gog/GogAPI.hpp"
#include "platform/gog/GogUser.hpp"
#include "platform/gog/Identity.hpp"

namespace lua
{
    namespace
    {
        // Leading blanks are not skipped here, so " 123" reads as 0; lobby identities in the
        // network bridge do skip them.
        std::uint64_t id(std::string_view text) { return kvn::gog::readIdentity(text); }
    }

    GogBridge::GogBridge(kvn::gog::GogAPI* api) : api(api) {}

    void GogBridge::registerFunctions(StateHandle& state)
    {
        using namespace kvn::gog;
        registerFunction(state, "gog.isAvailable", []() { return user::isAvailable(); });
        // Lambdas capturing this need the bridge to stay alive as long as scripts can call them.
        registerFunction(state, "gog.signInGalaxy", [this]() { return api->signInGalaxy(); });
        registerFunction(state, "gog.signInSteam", [this](std::string ticket, std::string personaName)
                         { return api->signInSteam(ticket, personaName); });
        registerFunction(state, "gog.signInToken", [this](std::string token) { return api->signInToken(token); });
        registerFunction(state, "gog.hasSignInFailed", [this]() { return api->hasSignInFailed(); });
        registerFunction(state, "gog.getSessionToken", [this]() { return api->getSessionToken(); });
        registerFunction(state, "gog.getUserName", []() { return user::getUserName(); });
        registerFunction(state, "gog.getFriendUserName", [](std::string_view userID)
                         { return user::getFriendUserName(id(userID)); });
        // The user ID goes out as decimal text, the same form the functions here read.
        registerFunction(state, "gog.getUserID", [this]() { return std::to_string(api->getUserID()); });
        registerFunction(state, "gog.addFriend", [](std::string_view userID) { return user::addFriend(id(userID)); });
        registerFunction(state, "gog.isFriend", [](std::string_view userID) { return user::isFriend(id(userID)); });
        // Only the user ID is parsed; the lobby text is passed through unchanged into the
        // connection text.
        registerFunction(state, "gog.inviteFriendToLobby", [](std::string_view userID, std::string lobbyID)
                         { return user::inviteFriendToLobby(id(userID), lobbyID); });
        registerFunction(state, "gog.listFriends", [this](ThisState L) { return listFriends(L); });
        registerFunction(state, "gog.openStore", [](std::string page) { return user::openStore(page); });
    }

    Object GogBridge::listFriends(lua_State* L)
    {
        try
        {
            const std::optional<kvn::gog::user::FriendList> list = kvn::gog::user::listFriends();
            if (!list)
                return Object();
            // All four columns have this length, because user::listFriends fills them together.
            const int n = static_cast<int>(list->ids.size());
            // Each array part is sized for n entries so filling it needs no growth.
            Table ids = Table::create(L, n, 0), names = Table::create(L, n, 0);
            Table states = Table::create(L, n, 0), inGame = Table::create(L, n, 0);
            for (int i = 0; i < n; ++i)
            {
                // Lua arrays start at 1: friend 0 goes to index 1.
                ids.rawSet(i + 1, list->ids[i]);
                names.rawSet(i + 1, list->names[i]);
                states.rawSet(i + 1, list->states[i]);
                inGame.rawSet(i + 1, list->inGame[i]);
            }
            // Four hash slots, one for each named column.
            Table result = Table::create(L, 0, 4);
            result.rawSet("id", ids);
            result.rawSet("userName", names);
            result.rawSet("status", states);
            result.rawSet("inGame", inGame);
            return result;
        }
        catch (const std::exception& e)
        {
            // Any exception is logged and turned into nil, the same result a script gets without
            // the friends interface.
            logger.error("{}", e.what());
            return Object();
        }
    }
}
