#pragma once

#include <cstdint>
#include <string>

#include "core/Logger.hpp"
#include "platform/steam/CallbackHandle.hpp"

namespace kvn::steam
{

struct JoinRequest
{
    // 0 none, 1 lobby invitation accepted, 2 join through the friends list (connect string).
    std::int32_t type = 0;
    std::uint64_t lobby = 0;
    std::string connectString;
};

// Listens for join requests from the platform (an accepted lobby invitation, or a join through
// the friends list) from its construction on and keeps the latest one until it is polled; a
// newer request replaces one not yet fetched. Main thread only.
class JoinRequestHandler
{
public:
    JoinRequestHandler();
    JoinRequestHandler(const JoinRequestHandler&) = delete;
    JoinRequestHandler& operator=(const JoinRequestHandler&) = delete;

    // False when nothing is pending (out untouched); otherwise hands the request over.
    bool poll(JoinRequest& out);

private:
    void onLobbyInvite(const void* data);
    void onRichPresenceJoin(const void* data);

    priv::CallbackHandlePtr lobbyInviteCallback;
    priv::CallbackHandlePtr richPresenceCallback;
    JoinRequest pending;
    Logger logger{"JoinRequestHandler"};
};

} // namespace kvn::steam
