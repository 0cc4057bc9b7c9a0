/*
 * Copies a polled network event into a new Lua table sized for five fields. The timestamp's
 * microseconds become seconds, so 2500000 gives 2.5.
 */
#include "net/bridge/EventTable.hpp"

#include <string_view>

namespace lua
{

Table makeEventTable(lua_State* L, const kvn::net::Event& event, bool alwaysWithClientID)
{
    Table table = Table::create(L, 0, 5);
    table.rawSet("type", event.type);
    table.rawSet("disconnectType", event.disconnectType);
    table.rawSet("message", std::string_view(event.message.data(), event.message.size()));
    table.rawSet("timestamp", static_cast<double>(event.timestamp.asMicroseconds()) / 1000000.0);
    if (alwaysWithClientID || event.clientID != -1)
        table.rawSet("clientID", event.clientID);
    return table;
}

} // namespace lua
