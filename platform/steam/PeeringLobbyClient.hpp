#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Logger.hpp"
#include "platform/steam/LobbyClient.hpp"
#include "platform/steam/RelayListener.hpp"

namespace kvn::net::steam
{

// A relay lobby client that also links the members of its lobby with each other: besides the
// connection to the host, one relayed connection (virtual port 2) per other member. Members
// already in the lobby connect to each newcomer and the newcomer only accepts, so every pair of
// non-host members shares exactly one connection, opened by the older member. Peer events come
// out of poll() with the peer's ID as client ID (the host's keep -1); a peer's connected event
// carries its SteamID in decimal as bytes. Mode 4 goes to every peer. Only current members of
// the lobby are accepted as peers. Game thread only.
class PeeringLobbyClient : public LobbyClient
{
public:
    PeeringLobbyClient(kvn::steam::SteamAPI* core, std::uint64_t lobbyID);
    ~PeeringLobbyClient() override;

    void update() override;
    void flush() override;
    bool poll(Event& event) override;
    // Mode 4: a copy to every peer, unreliably; anything else to the host.
    void send(std::vector<char> message, int mode) override;
    bool isMessageModeSupported(int mode) override;
    std::string getDebugInfo(int level) override;

    std::size_t getPeerCount() const { return peers.size(); }

private:
    struct Peer
    {
        std::unique_ptr<AbstractLobbyConnection> connection;
        int id = -1;
    };

    void onMemberChanged(const void* data);
    void onPeerRequest(RelayListener::PendingConnection& pending);
    // The peer's ID, or -1 without a connection. A second connection to a known peer is dropped
    // (its ID used up all the same).
    int addPeer(std::uint64_t steamID, std::unique_ptr<AbstractLobbyConnection> connection);

    int nextPeerID = 0;
    std::unique_ptr<RelayListener> listener;
    std::unordered_map<std::uint64_t, Peer> peers;
    std::deque<Event> peerEvents;
    kvn::steam::priv::CallbackHandlePtr listenerRegistration;
    kvn::steam::priv::CallbackHandlePtr chatHandle;
    Logger logger{"PeeringLobbyClient"};
};

} // namespace kvn::net::steam
