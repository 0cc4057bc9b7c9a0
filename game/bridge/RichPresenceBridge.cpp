/*
 * Turns script tables into presence records for the manager, and turns queued platform requests
 * back into tables. Each field is read with its own kind check, so one wrong value only zeroes
 * that field instead of failing the call.
 */
#include "game/bridge/RichPresenceBridge.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "game/Numbers.hpp"
#include "game/RichPresenceManager.hpp"
#include "script/lua/Lua.hpp"

namespace lua
{
    namespace
    {
        template <class Integer> Integer readNumber(const Table& table, const char* key)
        {
            // A key that is absent or cannot be read as a number gives 0; otherwise -2.7 becomes
            // -2, and 1e12 becomes the largest 32-bit value for an int32 field.
            const std::optional<double> value = table.get<std::optional<double>>(key);
            return value ? kvn::saturatingCast<Integer>(*value) : 0;
        }

        bool readBool(const Table& table, const char* key)
        {
            const Object value = table.get(key);
            // Only a real boolean true counts; 1 or "true" reads as false.
            return value.getType() == LUA_TBOOLEAN && value.as<bool>();
        }

        std::string readText(const Table& table, const char* key)
        {
            const Object value = table.get(key);
            // Only strings are taken; a number in a text field reads as empty.
            return value.getType() == LUA_TSTRING ? value.as<std::string>() : std::string();
        }
    }

    RichPresenceBridge::RichPresenceBridge(RichPresenceManager* manager) : manager(manager) {}

    void RichPresenceBridge::registerFunctions(StateHandle& state)
    {
        // Each update replaces the whole record, so a field left out of the table is reset to its
        // zero value.
        registerFunction(state, "richPresence.update", [this](Object table) { manager->update(readState(table)); });
        registerFunction(state, "richPresence.clear", [this]() { manager->clear(); });
        registerFunction(state, "richPresence.pollEvent", [this](ThisState L) -> Object {
            RichPresenceEvent event;
            // An empty queue returns nil to the script.
            if (!manager->pollEvent(event))
                return Object();
            // Event fields use the same names as the event record; type is the numeric event kind.
            Table table = Table::create(L, 0, 5);
            table.rawSet("type", event.type);
            table.rawSet("spectate", event.spectate);
            table.rawSet("connectString", event.connectString);
            table.rawSet("userName", event.userName);
            table.rawSet("platformID", event.platformID);
            return table;
        });
    }

    RichPresenceState RichPresenceBridge::readState(const Object& value)
    {
        RichPresenceState state;
        // Set before the kind check, so a non-table value also gives privacy 0, not the record's
        // default of 2.
        state.privacy = 0;
        if (value.getType() != LUA_TTABLE)
            return state;
        const Table table(value);
        state.playerCount = readNumber<std::int32_t>(table, "playerCount");
        state.playerLimit = readNumber<std::int32_t>(table, "playerLimit");
        state.startTimestamp = readNumber<std::int64_t>(table, "startTimestamp");
        state.endTimestamp = readNumber<std::int64_t>(table, "endTimestamp");
        state.inGame = readBool(table, "inGame");
        state.spectating = readBool(table, "spectating");
        state.privacy = readNumber<std::int32_t>(table, "privacy");
        state.sessionID = readText(table, "sessionID");
        state.matchID = readText(table, "matchID");
        state.connectString = readText(table, "connectString");
        state.connectSpectatorString = readText(table, "connectSpectatorString");
        state.statusMessage = readText(table, "statusMessage");
        state.detailMessage = readText(table, "detailMessage");
        state.largeImage = readText(table, "largeImage");
        state.largeText = readText(table, "largeText");
        state.smallImage = readText(table, "smallImage");
        state.smallText = readText(table, "smallText");
        return state;
    }
}
