#pragma once

#include <cstdint>
#include <memory>

#include "platform/steam/AbstractLobbyConnection.hpp"

namespace kvn::net::steam
{

// The connection a lobby client of the given method opens to a remote user: peer-to-peer for 1,
// relayed to virtual port 1 for 2 and 4 (4 aims at the user's own SteamID, which makes it a
// loopback connection), relayed to virtual port 3 for 8; none for any other number. Only
// constructs: the caller calls connect().
std::unique_ptr<AbstractLobbyConnection> createLobbyConnection(kvn::steam::SteamAPI* core, std::int32_t method,
                                                               std::uint64_t remoteSteamID);

} // namespace kvn::net::steam
