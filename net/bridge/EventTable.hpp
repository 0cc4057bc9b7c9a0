#pragma once

#include "net/Event.hpp"
#include "script/lua/Reference.hpp"

namespace lua
{

// The table scripts get for a polled network event: "type", "disconnectType", "message" (bytes
// as a string), "timestamp" (seconds on the process clock) and "clientID" (left out when
// alwaysWithClientID is false and the event's client ID is -1).
Table makeEventTable(lua_State* L, const kvn::net::Event& event, bool alwaysWithClientID);

} // namespace lua
